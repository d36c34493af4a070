# SPDX-License-Identifier: MIT
# The real-mode targets, built beside the host program by the project in
# this folder (CMakeLists.txt) with GCC, when a GCC here makes 16-bit x86
# code: the host's own on x86, a cross compiler for i686 elsewhere.
#   ${CMAKE_BINARY_DIR}/SEEKRIG.COM        the DOS program (target seekrig_com)
#   ${CMAKE_BINARY_DIR}/seekrig-boot.img   the boot image (target seekrig_boot)
#   ${CMAKE_BINARY_DIR}/seekrig.lnx        its program for a Linux loader (target seekrig_boot)
#   ${CMAKE_BINARY_DIR}/seekrig.pxe        its program as a PXE boot file (target seekrig_boot)
# -DSEEKRIG_DOS=OFF leaves the 16-bit side out.
include(ExternalProject)
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/../compiler_probe.cmake)

option(SEEKRIG_DOS "Build SEEKRIG.COM, the 16-bit DOS program (needs a GCC that takes -m16)" ON)
set(SEEKRIG_DOS_CXX "" CACHE STRING "GCC for the 16-bit build, a path or a name; found when empty")

# Whether `compiler` makes the 16-bit code: GCC's -m16 with the target's
# own options (Clang lacks -malign-data, and a compiler for another
# processor lacks -m16).
function(seekrig_makes_16_bit_code compiler result)
  seekrig_compiles(usable seekrig_16_bit_probe "int probe(int x) { return x + 1; }\n"
    ${compiler} -m16 -march=i386 -malign-data=abi -ffreestanding -fno-pic)
  set(${result} ${usable} PARENT_SCOPE)
endfunction()

if(SEEKRIG_DOS AND SEEKRIG_DOS_CXX)
  if(NOT IS_ABSOLUTE ${SEEKRIG_DOS_CXX})
    find_program(named NAMES ${SEEKRIG_DOS_CXX} NO_CACHE)
    if(named)
      set(SEEKRIG_DOS_CXX ${named} CACHE STRING "GCC for the 16-bit build, a path or a name; found when empty" FORCE)
    endif()
  endif()
  seekrig_makes_16_bit_code(${SEEKRIG_DOS_CXX} usable)
  if(NOT usable)
    message(FATAL_ERROR "SEEKRIG_DOS_CXX=${SEEKRIG_DOS_CXX} makes no 16-bit x86 code (GCC's -m16)")
  endif()
elseif(SEEKRIG_DOS)
  set(candidates)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND candidates ${CMAKE_CXX_COMPILER})
  endif()
  foreach(name g++ i686-linux-gnu-g++ x86_64-linux-gnu-g++)
    find_program(found_${name} NAMES ${name} NO_CACHE)
    if(found_${name})
      list(APPEND candidates ${found_${name}})
    endif()
  endforeach()
  foreach(candidate IN LISTS candidates)
    seekrig_makes_16_bit_code(${candidate} usable)
    if(usable)
      set(SEEKRIG_DOS_CXX ${candidate} CACHE STRING "GCC for the 16-bit build, a path or a name; found when empty" FORCE)
      break()
    endif()
  endforeach()
  if(NOT SEEKRIG_DOS_CXX)
    message(WARNING "SEEKRIG.COM is left out: no compiler here makes 16-bit x86 code "
      "(GCC with -m16: g++ on x86, g++-i686-linux-gnu elsewhere). "
      "Name one with -DSEEKRIG_DOS_CXX=..., or leave the DOS program out with -DSEEKRIG_DOS=OFF.")
  endif()
else()
  message(STATUS "SEEKRIG.COM is left out (SEEKRIG_DOS=OFF)")
endif()

if(NOT SEEKRIG_DOS OR NOT SEEKRIG_DOS_CXX)
  return()
endif()

# The packer and the image maker, which the project runs.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/build ${PROJECT_BINARY_DIR}/tools/build)

set(SEEKRIG_COM ${CMAKE_BINARY_DIR}/SEEKRIG.COM)
set(SEEKRIG_BOOT_IMAGE ${CMAKE_BINARY_DIR}/seekrig-boot.img)
set(SEEKRIG_LINUX_IMAGE ${CMAKE_BINARY_DIR}/seekrig.lnx)
set(SEEKRIG_PXE_IMAGE ${CMAKE_BINARY_DIR}/seekrig.pxe)
ExternalProject_Add(seekrig_real_mode
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/real_mode
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/toolchain.cmake
    -DSEEKRIG_DOS_CXX=${SEEKRIG_DOS_CXX}
    -DSEEKRIG_PACK=$<TARGET_FILE:seekrig_pack>
    -DSEEKRIG_MAKE_IMAGE=$<TARGET_FILE:seekrig_make_image>
    -DSEEKRIG_COM=${SEEKRIG_COM}
    -DSEEKRIG_BOOT_IMAGE=${SEEKRIG_BOOT_IMAGE}
    -DSEEKRIG_LINUX_IMAGE=${SEEKRIG_LINUX_IMAGE}
    -DSEEKRIG_PXE_IMAGE=${SEEKRIG_PXE_IMAGE}
    -DSEEKRIG_VERSION=${PROJECT_VERSION}
  DEPENDS seekrig_pack seekrig_make_image
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SEEKRIG_COM} ${SEEKRIG_BOOT_IMAGE} ${SEEKRIG_LINUX_IMAGE} ${SEEKRIG_PXE_IMAGE}
    ${CMAKE_BINARY_DIR}/real_mode/boot/boot_sector.bin ${CMAKE_BINARY_DIR}/real_mode/boot/program.bin)

# Each file by its own name; the project makes both.
add_custom_target(seekrig_com DEPENDS seekrig_real_mode)
add_custom_target(seekrig_boot DEPENDS seekrig_real_mode)

install(FILES ${SEEKRIG_COM} ${SEEKRIG_BOOT_IMAGE} ${SEEKRIG_LINUX_IMAGE} ${SEEKRIG_PXE_IMAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
