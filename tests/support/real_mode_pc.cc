// SPDX-License-Identifier: MIT
#include "real_mode_pc.h"

#include <cstdio>
#include <stdexcept>

// Drives a libunicorn engine whose memory is the byte array ram_ itself, so what the emulated code
// writes is seen here at once, and the other way round. The constructor opens the engine, maps the
// array and hooks interrupts; run_from() then executes code, and the static hooks turn the
// engine's callbacks into virtual calls on the object they get as self. stop() keeps the first
// error, with its CS:IP formatted by hex(), for whoever owns the string.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

real_mode_pc::real_mode_pc(std::string& error) : ram_(memory_size, 0), error_(error)
{
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    // The engine keeps this pointer, so ram_ must not be resized while uc_ is open.
    check(uc_mem_map_ptr(uc_, 0, memory_size, UC_PROT_ALL, ram_.data()), "uc_mem_map_ptr");
    uc_hook hook;
    // A range that begins above its end, here 1 to 0, makes the hook hold for every address.
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0), "interrupt hook");
}

real_mode_pc::~real_mode_pc()
{
    if (uc_) uc_close(uc_);
}

void real_mode_pc::check(uc_err result, const char* what)
{
    if (result != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(result));
}

uc_err real_mode_pc::run_from(uint64_t begin, uint64_t time_limit_us)
{
    // The end address lies past the mapped megabyte, so it does not cut a run short; the last 0
    // sets no limit on the number of instructions.
    return uc_emu_start(uc_, begin, memory_size + 1, time_limit_us, 0);
}

void real_mode_pc::watch_code(uint64_t first, uint64_t last)
{
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), this, first, last), "code hook");
}

unsigned char* real_mode_pc::bytes(uint16_t segment, uint16_t offset, std::size_t length)
{
    const uint32_t at = uint32_t{segment} * 16 + offset;
    // Addresses do not wrap: FFFF:FFFF is 0x10FFEF and gives null. Checking at first keeps the
    // subtraction from going below zero.
    if (at > memory_size || length > memory_size - at) return nullptr;
    return ram_.data() + at;
}

void real_mode_pc::put16(uint32_t at, uint16_t v)
{
    // Low byte first, as x86 stores words. There is no range check: at + 1 must lie inside ram_.
    ram_[at] = static_cast<unsigned char>(v);
    ram_[at + 1] = static_cast<unsigned char>(v >> 8);
}

uint16_t real_mode_pc::get16(uint32_t at) const
{
    return static_cast<uint16_t>(ram_[at] | ram_[at + 1] << 8);
}

uint32_t real_mode_pc::read32(int reg)
{
    // Zeroed first, because reading a 16-bit register fills only the low half.
    uint32_t v = 0;
    uc_reg_read(uc_, reg, &v);
    return v;
}

void real_mode_pc::write32(int reg, uint32_t v)
{
    uc_reg_write(uc_, reg, &v);
}

void real_mode_pc::set_carry(bool carry)
{
    constexpr uint32_t carry_flag = 0x0001;
    const uint32_t flags = read32(UC_X86_REG_EFLAGS);
    write32(UC_X86_REG_EFLAGS, carry ? flags | carry_flag : flags & ~carry_flag);
}

std::string real_mode_pc::where()
{
    return hex(read16(UC_X86_REG_CS), 4) + ":" + hex(read16(UC_X86_REG_IP), 4);
}

void real_mode_pc::stop(const std::string& why)
{
    if (error_.empty()) error_ = why + " at " + where();
    uc_emu_stop(uc_);
}

void real_mode_pc::on_interrupt(uc_engine*, uint32_t number, void* self)
{
    auto& pc = *static_cast<real_mode_pc*>(self);
    // A software interrupt leaves IP after its CD nn; a fault leaves IP on
    // the faulting instruction, whose number may be the same.
    const uint32_t at = uint32_t{pc.read16(UC_X86_REG_CS)} * 16 + pc.read16(UC_X86_REG_IP);
    // An INT 13h at 0x7C00 is the bytes CD 13 and leaves at as 0x7C02, so both match. The test for
    // at < 2 comes first to keep at - 2 from wrapping.
    if (at < 2 || pc.ram_[at - 2] != 0xCD || pc.ram_[at - 1] != number) {
        pc.stop("processor exception " + hex(number, 2) + "h");
        return;
    }
    pc.software_interrupt(number);
}

void real_mode_pc::on_instruction(uc_engine*, uint64_t address, uint32_t, void* self)
{
    static_cast<real_mode_pc*>(self)->instruction(static_cast<uint32_t>(address));
}

// libunicorn 2.0.1 keeps bitmaps of its code cache that uc_close() does
// not free; a sanitizer build's LeakSanitizer leaves them out, silently.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libunicorn.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
