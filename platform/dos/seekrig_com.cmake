# SPDX-License-Identifier: MIT
# SEEKRIG.COM, the DOS program, built beside the host program into
# ${CMAKE_BINARY_DIR}/SEEKRIG.COM by the project in this folder, with GCC,
# when a GCC here makes 16-bit x86 code: the host's own on x86, a cross
# compiler for i686 elsewhere. -DSEEKRIG_DOS=OFF leaves the 16-bit side out.
include(ExternalProject)
include(GNUInstallDirs)

option(SEEKRIG_DOS "Build SEEKRIG.COM, the 16-bit DOS program (needs a GCC that takes -m16)" ON)
set(SEEKRIG_DOS_CXX "" CACHE STRING "GCC for the 16-bit build, a path or a name; found when empty")

# Whether `compiler` makes the 16-bit code: GCC's -m16 with the target's
# own options (Clang lacks -malign-data, and a compiler for another
# processor lacks -m16).
function(seekrig_makes_16_bit_code compiler result)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/seekrig_16_bit_probe)
  file(WRITE ${probe}.cc "int probe(int x) { return x + 1; }\n")
  execute_process(
    COMMAND ${compiler} -m16 -march=i386 -malign-data=abi -ffreestanding -fno-pic -c ${probe}.cc -o ${probe}.o
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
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

if(SEEKRIG_DOS AND SEEKRIG_DOS_CXX)
  # The packer runs on the build machine, so the host's compiler makes it.
  add_executable(seekrig_pack ${CMAKE_CURRENT_LIST_DIR}/pack.cc)

  set(SEEKRIG_COM ${CMAKE_BINARY_DIR}/SEEKRIG.COM)
  ExternalProject_Add(seekrig_com
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/dos
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/../pc/toolchain.cmake
      -DSEEKRIG_DOS_CXX=${SEEKRIG_DOS_CXX}
      -DSEEKRIG_PACK=$<TARGET_FILE:seekrig_pack>
      -DSEEKRIG_COM=${SEEKRIG_COM}
    DEPENDS seekrig_pack
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${SEEKRIG_COM})

  install(FILES ${SEEKRIG_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
endif()
