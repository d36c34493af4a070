# SPDX-License-Identifier: MIT
# The real-mode targets (DOS, boot): GCC's -m16 real-mode code for a 386,
# freestanding, with no library of the host's. Every 16-bit build uses this
# file.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER ${SEEKRIG_DOS_CXX})
set(CMAKE_ASM_COMPILER ${SEEKRIG_DOS_CXX})
# Nothing links without the project's linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

include(${CMAKE_CURRENT_LIST_DIR}/../no_host_flags.cmake)
