# SPDX-License-Identifier: MIT
# For the toolchain files of the targets that are not the host (the
# real-mode targets, the UEFI application): their code's flags are their
# projects' own and nothing else. The flags that a distribution's build
# puts in the environment (CXXFLAGS=-fcf-protection, LDFLAGS=-pie, -flto,
# ...) are for the host's programs, and would break these builds or change
# their bytes. CMake reads them while it sets up the languages, after the
# toolchain file, so they go there; as do a build type (and its -O2 -g
# -DNDEBUG) and any initial flags.
foreach(variable CFLAGS CXXFLAGS CPPFLAGS ASMFLAGS ASFLAGS LDFLAGS CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES)
  unset(ENV{${variable}})
endforeach()
set(CMAKE_BUILD_TYPE "" CACHE STRING "None: the project sets every flag itself" FORCE)
foreach(language C CXX ASM)
  set(CMAKE_${language}_FLAGS_INIT "")
endforeach()
foreach(kind EXE SHARED MODULE STATIC)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "")
endforeach()
