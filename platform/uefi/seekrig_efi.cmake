# SPDX-License-Identifier: MIT
# seekrig.efi, the UEFI application, built beside the host program into
# ${CMAKE_BINARY_DIR}/seekrig.efi by the project in this folder, with Clang
# and lld-link over gnu-efi's headers, when this machine has all three.
# -DSEEKRIG_UEFI=OFF leaves it out.
include(ExternalProject)
include(GNUInstallDirs)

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

# Whether `compiler` makes UEFI code over gnu-efi's headers.
function(seekrig_makes_uefi_code compiler result)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/seekrig_uefi_probe)
  file(WRITE ${probe}.cc "extern \"C\" {\n#include <efi.h>\n}\nEFI_STATUS probe(EFI_SYSTEM_TABLE* s) { return s->Hdr.Revision; }\n")
  execute_process(
    COMMAND ${compiler} --target=x86_64-unknown-windows-gnu -ffreestanding -DGNU_EFI_USE_MS_ABI
      -isystem ${SEEKRIG_EFI_INCLUDE} -isystem ${SEEKRIG_EFI_INCLUDE}/x86_64 -c ${probe}.cc -o ${probe}.o
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(uefi_cxx "")
if(SEEKRIG_UEFI_LINKER AND SEEKRIG_EFI_INCLUDE AND EXISTS ${SEEKRIG_EFI_INCLUDE}/x86_64/efibind.h)
  foreach(candidate IN LISTS uefi_cxx_candidates)
    seekrig_makes_uefi_code(${candidate} usable)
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

set(SEEKRIG_EFI ${CMAKE_BINARY_DIR}/seekrig.efi)
ExternalProject_Add(seekrig_efi
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/uefi
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
    -DSEEKRIG_UEFI_CXX=${uefi_cxx}
    -DSEEKRIG_UEFI_LINKER=${SEEKRIG_UEFI_LINKER}
    -DSEEKRIG_EFI_INCLUDE=${SEEKRIG_EFI_INCLUDE}
    -DSEEKRIG_EFI=${SEEKRIG_EFI}
    -DSEEKRIG_VERSION=${PROJECT_VERSION}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SEEKRIG_EFI})

install(FILES ${SEEKRIG_EFI} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
