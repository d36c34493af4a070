// SPDX-License-Identifier: MIT
// A PC's processor and first megabyte in an x86 emulator (libunicorn), in
// real mode, for the tests that run the real-mode targets' own code: the
// memory, the registers, and the software interrupts handed to whoever
// plays the BIOS (and DOS) around the code. Any other interrupt, a
// processor exception, stops the run with an error.
#ifndef SEEKRIG_TESTS_SUPPORT_REAL_MODE_PC_H
#define SEEKRIG_TESTS_SUPPORT_REAL_MODE_PC_H

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// VALUE in hexadecimal, upper case, DIGITS wide at least: the form of the
// machines' messages and of the traced host program's requests.
std::string hex(unsigned value, int digits);

class real_mode_pc {
public:
    static constexpr uint32_t memory_size = 0x100000;  // the first megabyte

    // Why the machine stopped goes into ERROR, the first reason only.
    explicit real_mode_pc(std::string& error);
    virtual ~real_mode_pc();
    real_mode_pc(const real_mode_pc&) = delete;
    real_mode_pc& operator=(const real_mode_pc&) = delete;

protected:
    // Runs from the linear address BEGIN until the code stops the run or
    // TIME_LIMIT_US passes; the emulator's result.
    uc_err run_from(uint64_t begin, uint64_t time_limit_us);
    // instruction() is called before each instruction from FIRST to LAST.
    void watch_code(uint64_t first, uint64_t last);

    // A software interrupt NUMBER (INT nn), IP already after it.
    virtual void software_interrupt(uint32_t number) = 0;
    virtual void instruction(uint32_t /*at*/) {}

    // The LENGTH bytes at SEGMENT:OFFSET, or null past the megabyte.
    unsigned char* bytes(uint16_t segment, uint16_t offset, std::size_t length);
    void put16(uint32_t at, uint16_t v);
    uint16_t get16(uint32_t at) const;

    uint32_t read32(int reg);
    uint16_t read16(int reg) { return static_cast<uint16_t>(read32(reg)); }
    void write32(int reg, uint32_t v);
    // Sets the low 16 bits of a register and leaves its high half.
    void write16(int reg, uint16_t v) { write32(reg, (read32(reg) & 0xFFFF0000u) | v); }
    void set_carry(bool carry);
    // CS:IP, as "SSSS:OOOO".
    std::string where();
    // Ends the run, WHY (with where it stood) the error unless one was given.
    void stop(const std::string& why);
    // Ends the run with no error.
    void finish() { uc_emu_stop(uc_); }

    std::vector<unsigned char> ram_;
    uc_engine* uc_ = nullptr;

private:
    static void check(uc_err result, const char* what);
    static void on_interrupt(uc_engine*, uint32_t number, void* self);
    static void on_instruction(uc_engine*, uint64_t address, uint32_t, void* self);

    std::string& error_;
};

#endif
