# SPDX-License-Identifier: MIT
# seekrig.efi: Clang's code for x86-64 in the Microsoft calling convention
# of UEFI (the x86_64-unknown-windows-gnu target, whose objects are COFF),
# freestanding, linked by lld-link straight into a PE32+ EFI application;
# for IA-32 (SEEKRIG_UEFI_ARCH ia32) the same with i686-unknown-windows-gnu
# into a PE32 one.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_CXX_COMPILER ${SEEKRIG_UEFI_CXX})
if(SEEKRIG_UEFI_ARCH STREQUAL "ia32")
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(CMAKE_CXX_COMPILER_TARGET i686-unknown-windows-gnu)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_CXX_COMPILER_TARGET x86_64-unknown-windows-gnu)
endif()
set(CMAKE_LINKER ${SEEKRIG_UEFI_LINKER})
# Nothing links but through lld-link, with the project's own options.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

include(${CMAKE_CURRENT_LIST_DIR}/../no_host_flags.cmake)
