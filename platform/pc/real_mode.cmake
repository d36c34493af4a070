# SPDX-License-Identifier: MIT
# What the real-mode targets (DOS, boot) share: the sources both use and
# the build flags of their 16-bit code, in one place.
set(SEEKRIG_PC_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SEEKRIG_PROGRAM_DIR ${CMAKE_CURRENT_LIST_DIR}/../../src)

# program.cc first: main, and the program's body with it, follows the
# target's own start-up and streams.
set(SEEKRIG_PC_SOURCES
  ${SEEKRIG_PC_DIR}/program.cc
  ${SEEKRIG_PC_DIR}/command_tail.cc
  ${SEEKRIG_PC_DIR}/format.cc
  ${SEEKRIG_PC_DIR}/int13.cc
  ${SEEKRIG_PC_DIR}/processor.S
  ${SEEKRIG_PC_DIR}/real_address.cc
  ${SEEKRIG_PC_DIR}/string.cc
  ${SEEKRIG_PROGRAM_DIR}/bios_disk.cc
  ${SEEKRIG_PROGRAM_DIR}/drive_number.cc
  ${SEEKRIG_PROGRAM_DIR}/seekrig.cc)

# Real-mode code with operand-size prefixes, for a 386 (no CMOV, no SSE),
# small; the standard headers are the freestanding ones in include/. The
# target is linked with the linker script given.
function(seekrig_real_mode_target target linker_script)
  target_include_directories(${target} PRIVATE
    ${SEEKRIG_PROGRAM_DIR} ${SEEKRIG_PC_DIR}/.. ${SEEKRIG_PC_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE
    -m16 -march=i386 -mregparm=3 -mpreferred-stack-boundary=2
    -Oz -malign-data=abi -ffreestanding -nostdinc -isystem ${SEEKRIG_PC_DIR}/include
    -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables
    -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
    $<$<COMPILE_LANGUAGE:ASM>:-Wa,--noexecstack>
    -ffp-contract=off -Wall -Wextra)
  target_link_options(${target} PRIVATE
    -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments
    -T ${linker_script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${linker_script})
endfunction()
