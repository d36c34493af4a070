// SPDX-License-Identifier: MIT
// A PC with DOS, in an x86 emulator (libunicorn), for running SEEKRIG.COM:
// the program is loaded as DOS loads a .COM, the INT 21h functions that it
// uses are serviced here, and INT 13h is answered by the host's emulated
// EDD BIOS over a device map. Any other interrupt or function, and any
// fault, ends the run with an error.
#ifndef SEEKRIG_TESTS_DOS_MACHINE_H
#define SEEKRIG_TESTS_DOS_MACHINE_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bios.h"

// What stands in the machine instead of a 386 with a 387.
enum class processor { i386_with_387, i8086, i286, i386_alone };

struct dos_run {
    std::string command_tail;  // as typed after the name, e.g. " 0x80"
    // The device map's text; without it SEEKRIG_DEVICE_MAP, else the
    // built-in map, as on the host.
    std::optional<std::string> device_map;
    // Standard input: redirected from a file holding these bytes. A 03h
    // that INT 21h 0Bh meets is Ctrl-C, as DOS takes it: INT 23h.
    std::string keys;
    bool output_to_console = false;   // standard output a character device, else a file
    bool refuse_allocation = false;   // INT 21h 48h fails for want of memory
    // The memory that DOS has for the program, in paragraphs from its PSP:
    // 0 for all up to 640 KiB; under 1000h (64 KiB), DOS starts the program
    // with SP at the top of it, as DOS does where the segment does not fit.
    uint16_t memory_paragraphs = 0;
    processor cpu = processor::i386_with_387;
    uint64_t time_limit_us = 120'000'000;  // after which a run counts as hung
    // Counts the instructions that the processor runs of the program, DOS
    // and the BIOS being serviced outside it; a repeated string instruction
    // counts once, as a processor retires it.
    bool count_instructions = false;
};

struct disk_request {
    biosregs in;
    std::array<unsigned char, 16> packet{};  // at DS:SI, for 42h and 43h
    biosregs out;
    uint64_t instructions_before = 0;  // with count_instructions
};

// One INT 21h write, with the count of disk requests made before it.
struct dos_write {
    uint16_t handle;
    std::string bytes;
    std::size_t disk_requests_before;
};

struct allocation {
    uint16_t segment;
    uint16_t paragraphs;
};

struct dos_outcome {
    std::optional<int> exit_status;  // the return code of INT 21h 4Ch
    bool ended_by_break = false;     // DOS ended the program on Ctrl-C
    std::string error;               // why the machine stopped otherwise; empty when it did not
    std::string out;                 // bytes written to handle 1
    std::string err;                 // bytes written to handle 2
    std::vector<dos_write> writes;
    std::vector<disk_request> disk_requests;
    std::vector<uint16_t> dos_functions;  // AX of each INT 21h (AH:AL)
    std::optional<uint16_t> block_paragraphs;  // the program's block after 4Ah
    std::vector<allocation> allocations;
    std::vector<uint16_t> released;  // segments freed with 49h
    std::size_t keys_taken = 0;
    uint16_t program_segment = 0;
    uint32_t stack_depth = 0;        // bytes below the block's top that the run changed, stack and all
    uint64_t instructions = 0;       // with count_instructions: the whole run's
};

// Loads the .COM file's bytes and runs them to the end.
dos_outcome run_dos_program(const std::vector<unsigned char>& com, const dos_run& run);

std::vector<unsigned char> read_file(const std::string& path);

#endif
