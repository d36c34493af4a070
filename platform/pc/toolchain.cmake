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

# The 16-bit code's flags are its projects' own and nothing else: the flags
# that a distribution's build puts in the environment (CXXFLAGS=-fcf-protection,
# LDFLAGS=-pie, -flto, ...) are for the host's programs, and would break
# this build or change its bytes. CMake reads them while it sets up the
# languages, after this file, so they go here; as do a build type (and its
# -O2 -g -DNDEBUG) and any initial flags.
foreach(variable CFLAGS CXXFLAGS CPPFLAGS ASMFLAGS ASFLAGS LDFLAGS CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES)
  unset(ENV{${variable}})
endforeach()
set(CMAKE_BUILD_TYPE "" CACHE STRING "None: the 16-bit projects set every flag themselves" FORCE)
foreach(language CXX ASM)
  set(CMAKE_${language}_FLAGS_INIT "")
endforeach()
foreach(kind EXE SHARED MODULE STATIC)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "")
endforeach()
