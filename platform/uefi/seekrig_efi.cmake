# SPDX-License-Identifier: MIT
# seekrig.efi, the UEFI application, built beside the host program into
# ${CMAKE_BINARY_DIR}/seekrig.efi by the project in this folder, with Clang
# and lld-link over gnu-efi's headers, when this machine has all three;
# and, where gnu-efi's IA-32 headers are there too, seekrigia32.efi for
# 32-bit UEFI. -DSEEKRIG_UEFI=OFF leaves both out.
include(ExternalProject)
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/../compiler_probe.cmake)

option(SEEKRIG_UEFI "Build seekrig.efi, the UEFI application (needs clang, lld and gnu-efi)" ON)
if(NOT SEEKRIG_UEFI)
  message(STATUS "seekrig.efi is left out (SEEKRIG_UEFI=OFF)")
  return()
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(uefi_cxx_candidates ${CMAKE_CXX_COMPILER})
endif()
find_program(uefi_clang NAMES clang++ NO_CACHE)
find_program(SEEKRIG_UEFI_LINKER NAMES lld-link)
find_path(SEEKRIG_EFI_INCLUDE efi.h PATH_SUFFIXES efi)
list(APPEND uefi_cxx_candidates ${uefi_clang})

# Whether `compiler` makes UEFI code for `target` over gnu-efi's headers
# of `arch`.
function(seekrig_makes_uefi_code compiler target arch result)
  seekrig_compiles(usable seekrig_uefi_probe_${arch}
    "extern \"C\" {\n#include <efi.h>\n}\nEFI_STATUS probe(EFI_SYSTEM_TABLE* s) { return s->Hdr.Revision; }\n"
    ${compiler} --target=${target} -ffreestanding -DGNU_EFI_USE_MS_ABI
    -isystem ${SEEKRIG_EFI_INCLUDE} -isystem ${SEEKRIG_EFI_INCLUDE}/${arch})
  set(${result} ${usable} PARENT_SCOPE)
endfunction()

set(uefi_cxx "")
if(SEEKRIG_UEFI_LINKER AND SEEKRIG_EFI_INCLUDE AND EXISTS ${SEEKRIG_EFI_INCLUDE}/x86_64/efibind.h)
  foreach(candidate IN LISTS uefi_cxx_candidates)
    seekrig_makes_uefi_code(${candidate} x86_64-unknown-windows-gnu x86_64 usable)
    if(usable)
      set(uefi_cxx ${candidate})
      break()
    endif()
  endforeach()
endif()
if(NOT uefi_cxx)
  message(WARNING "seekrig.efi is left out: it needs clang, lld-link (lld) and gnu-efi's x86-64 headers "
    "(Debian: clang lld gnu-efi). Leave it out with -DSEEKRIG_UEFI=OFF.")
  return()
endif()

# The project in this folder for one processor, built in `folder` of the
# build into `output`.
function(seekrig_uefi_build name arch folder output)
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${folder}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/toolchain.cmake
      -DSEEKRIG_UEFI_ARCH=${arch}
      -DSEEKRIG_UEFI_CXX=${uefi_cxx}
      -DSEEKRIG_UEFI_LINKER=${SEEKRIG_UEFI_LINKER}
      -DSEEKRIG_EFI_INCLUDE=${SEEKRIG_EFI_INCLUDE}
      -DSEEKRIG_EFI=${output}
      -DSEEKRIG_VERSION=${PROJECT_VERSION}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
endfunction()

set(SEEKRIG_EFI ${CMAKE_BINARY_DIR}/seekrig.efi)
seekrig_uefi_build(seekrig_efi x86_64 uefi ${SEEKRIG_EFI})

if(EXISTS ${SEEKRIG_EFI_INCLUDE}/ia32/efibind.h)
  seekrig_makes_uefi_code(${uefi_cxx} i686-unknown-windows-gnu ia32 ia32_usable)
endif()
if(ia32_usable)
  set(SEEKRIG_EFI_IA32 ${CMAKE_BINARY_DIR}/seekrigia32.efi)
  seekrig_uefi_build(seekrig_efi_ia32 ia32 uefi-ia32 ${SEEKRIG_EFI_IA32})
else()
  message(STATUS "seekrigia32.efi is left out: ${uefi_cxx} does not make IA-32 UEFI code over gnu-efi's headers")
endif()
