# SPDX-License-Identifier: MIT
# SEEKRIG.COM, the DOS program, built beside the host program into
# ${CMAKE_BINARY_DIR}/SEEKRIG.COM by the project in this folder, with GCC.
include(ExternalProject)
include(GNUInstallDirs)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(SEEKRIG_DOS_CXX ${CMAKE_CXX_COMPILER} CACHE FILEPATH "GCC for the DOS build")
else()
  find_program(SEEKRIG_DOS_CXX NAMES g++ REQUIRED)
endif()

set(SEEKRIG_COM ${CMAKE_BINARY_DIR}/SEEKRIG.COM)
ExternalProject_Add(seekrig_com
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/../pc/toolchain.cmake
    -DSEEKRIG_DOS_CXX=${SEEKRIG_DOS_CXX}
    -DSEEKRIG_COM=${SEEKRIG_COM}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${SEEKRIG_COM})

install(FILES ${SEEKRIG_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/seekrig)
