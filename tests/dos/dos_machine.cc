// SPDX-License-Identifier: MIT
#include "dos_machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "device_map.h"
#include "map_bios.h"
#include "real_memory.h"
#include "real_mode_pc.h"

namespace {

constexpr uint16_t environment_segment = 0x0700;
constexpr uint16_t psp_segment = 0x0800;
constexpr uint16_t memory_top = 0xA000;  // 640 KiB
constexpr unsigned char untouched = 0xA5;  // fills the program's segment, to find how deep the stack went

constexpr uint16_t carry_flag = 0x0001;
constexpr char ctrl_c = 0x03;
// Where an INT 23h handler returns to: an INT FEh of the machine's own, in
// memory that DOS would hold.
constexpr uint16_t break_return_segment = 0x0060;
constexpr unsigned char break_return_interrupt = 0xFE;
constexpr uint16_t dos_insufficient_memory = 0x0008;
constexpr uint16_t dos_invalid_block = 0x0009;

class machine final : public real_mode_pc, public real_memory {
public:
    machine(const dos_run& run, dos_outcome& outcome) : real_mode_pc(outcome.error), run_(run), outcome_(outcome) {}

    void start(const std::vector<unsigned char>& com)
    {
        if (!open_bios()) return;
        if (com.size() > 0xFF00 - 0x100) {
            outcome_.error = "the .COM file does not fit a segment";
            return;
        }
        load(com);
        if (run_.cpu != processor::i386_with_387 || run_.count_instructions) {
            const uint64_t segment = uint64_t{psp_segment} * 16;
            watch_code(segment, segment + 0xFFFF);
        }
        // An instruction that the older processor runs otherwise stops the
        // emulator before it; it is played here, and the run goes on after it.
        uint64_t begin = uint64_t{psp_segment} * 16 + 0x100;
        uc_err result;
        for (;;) {
            result = run_from(begin, run_.time_limit_us);
            if (result != UC_ERR_OK || !held_) break;
            begin = play_held_instruction();
        }
        if (result != UC_ERR_OK && outcome_.error.empty()) {
            outcome_.error = std::string("the processor stopped: ") + uc_strerror(result) + " at " + where();
        }
        if (!outcome_.exit_status && !outcome_.ended_by_break && outcome_.error.empty()) {
            outcome_.error = "the program neither ended with INT 21h 4Ch nor failed within the time limit, at " + where();
        }
        measure_stack();
        check_control_block();
    }

    unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t length) override
    {
        return bytes(segment, offset, length);
    }

private:
    bool open_bios()
    {
        std::vector<drive_entry> entries;
        std::string error;
        bool loaded;
        const char* path = named_device_map();
        if (run_.device_map) loaded = parse_device_map(*run_.device_map, entries, error);
        else if (path) loaded = load_device_map(path, entries, error);
        else loaded = parse_device_map(built_in_device_map, entries, error);
        if (!loaded) {
            outcome_.error = "device map: " + error;
            return false;
        }
        bios_.emplace(open_drives(entries));
        return true;
    }

    // As DOS loads a .COM: the PSP, the file at 100h, CS = DS = ES = SS,
    // SP at the top of the segment (or of the memory there is, when it is
    // less) on a zero word, so that a return goes to the INT 20h at PSP:0. The high halves of the 32-bit registers are
    // left as garbage, as DOS may leave them.
    void load(const std::vector<unsigned char>& com)
    {
        const uint32_t psp = uint32_t{psp_segment} * 16;
        const bool short_segment = run_.memory_paragraphs != 0 && run_.memory_paragraphs < 0x1000;
        if (run_.memory_paragraphs != 0) top_ = static_cast<uint16_t>(psp_segment + run_.memory_paragraphs);
        const uint16_t stack_top = short_segment ? static_cast<uint16_t>(run_.memory_paragraphs * 16 - 2) : 0xFFFE;
        std::memset(ram_.data() + psp, untouched, 0x10000);
        std::memset(ram_.data() + psp, 0, 0x100);
        const char environment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\1\0C:\\SEEKRIG.COM";
        std::memcpy(ram_.data() + environment_segment * 16, environment, sizeof environment);
        ram_[psp + 0] = 0xCD;  // INT 20h
        ram_[psp + 1] = 0x20;
        put16(psp + 2, top_);
        put16(psp + 0x2C, environment_segment);
        const std::string tail = run_.command_tail.substr(0, 126);
        ram_[psp + 0x80] = static_cast<unsigned char>(tail.size());
        std::memcpy(ram_.data() + psp + 0x81, tail.data(), tail.size());
        ram_[psp + 0x81 + tail.size()] = '\r';
        ram_[break_return_segment * 16] = 0xCD;
        ram_[break_return_segment * 16 + 1] = break_return_interrupt;
        std::memcpy(ram_.data() + psp + 0x100, com.data(), com.size());
        put16(psp + stack_top, 0);

        const int segments[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS};
        for (int reg : segments) write32(reg, psp_segment);
        const uint32_t garbage = 0x5EE00000;
        write32(UC_X86_REG_EAX, garbage);
        write32(UC_X86_REG_EBX, garbage);
        write32(UC_X86_REG_ECX, garbage | 0x00FF);
        write32(UC_X86_REG_EDX, garbage | psp_segment);
        write32(UC_X86_REG_ESI, garbage | 0x0100);
        write32(UC_X86_REG_EDI, garbage | 0xFFFE);
        write32(UC_X86_REG_EBP, garbage | 0x091C);
        write32(UC_X86_REG_ESP, garbage | stack_top);
        write32(UC_X86_REG_EFLAGS, 0x0202);
        outcome_.program_segment = psp_segment;
        block_paragraphs_ = top_ - psp_segment;
    }

    void software_interrupt(uint32_t number) override
    {
        const uint32_t at = uint32_t{read16(UC_X86_REG_CS)} * 16 + read16(UC_X86_REG_IP);
        if (number == 0x21) dos();
        else if (number == 0x13) disk();
        else if (number == break_return_interrupt && at == break_return_segment * 16u + 2) break_returned();
        else stop("INT " + hex(number, 2) + "h is not serviced");
    }

    void dos()
    {
        const uint16_t ax = read16(UC_X86_REG_AX);
        const uint16_t bx = read16(UC_X86_REG_BX);
        const uint16_t cx = read16(UC_X86_REG_CX);
        const uint16_t dx = read16(UC_X86_REG_DX);
        const uint16_t es = read16(UC_X86_REG_ES);
        outcome_.dos_functions.push_back(ax);
        switch (ax >> 8) {
        case 0x0B:  // check standard input status; Ctrl-C ends it
            if (keys_left() && run_.keys[outcome_.keys_taken] == ctrl_c) {
                ++outcome_.keys_taken;
                control_break();
                return;
            }
            write16(UC_X86_REG_AX, static_cast<uint16_t>((ax & 0xFF00) | (keys_left() ? 0xFF : 0x00)));
            return;
        case 0x07:  // direct character input without echo
            if (!keys_left()) {
                stop("INT 21h 07h with no key waiting would wait for ever");
                return;
            }
            write16(UC_X86_REG_AX,
                    static_cast<uint16_t>((ax & 0xFF00) | static_cast<unsigned char>(run_.keys[outcome_.keys_taken++])));
            return;
        case 0x40: {  // write to a file or device
            if (bx != 1 && bx != 2) {
                stop("INT 21h 40h to handle " + std::to_string(bx));
                return;
            }
            const unsigned char* bytes = reach(read16(UC_X86_REG_DS), dx, cx);
            if (!bytes || dx + cx > 0x10000) {
                stop("INT 21h 40h from outside the segment");
                return;
            }
            const std::string text(reinterpret_cast<const char*>(bytes), cx);
            (bx == 1 ? outcome_.out : outcome_.err) += text;
            outcome_.writes.push_back({bx, text, outcome_.disk_requests.size()});
            write16(UC_X86_REG_AX, cx);
            set_carry(false);
            return;
        }
        case 0x44:  // IOCTL
            if ((ax & 0xFF) != 0x00 || bx > 2) {
                stop("INT 21h " + hex(ax, 4) + "h for handle " + std::to_string(bx) + " is not serviced");
                return;
            }
            {
                // A character device (bit 7) for the console; for a file, its
                // drive (C: is 2) with bit 7 clear.
                const bool console = bx == 2 || (bx == 1 && run_.output_to_console);
                const uint16_t info = console ? 0x80D3 : 0x0002;
                write16(UC_X86_REG_DX, info);
                write16(UC_X86_REG_AX, info);
                set_carry(false);
            }
            return;
        case 0x25:  // set interrupt vector
            if ((ax & 0xFF) != 0x23) {
                stop("INT 21h 25h for vector " + hex(ax & 0xFF, 2) + "h");
                return;
            }
            break_handler_ = {read16(UC_X86_REG_DS), dx};
            return;
        case 0x48: allocate(bx); return;
        case 0x49: release(es); return;
        case 0x4A: resize(es, bx); return;
        case 0x4C:  // terminate with a return code
            outcome_.exit_status = ax & 0xFF;
            finish();
            return;
        default: stop("INT 21h function " + hex(ax >> 8, 2) + "h is not serviced"); return;
        }
    }

    // DOS on Ctrl-C: INT 23h with the registers of the DOS call. Without a
    // handler of the program's, DOS's own ends it at once; a handler returns
    // with IRET to go on or with RETF and the carry flag set to end it.
    void control_break()
    {
        if (!break_handler_) {
            outcome_.ended_by_break = true;
            finish();
            return;
        }
        const uint16_t sp = static_cast<uint16_t>(read16(UC_X86_REG_SP) - 6);
        const uint32_t stack = uint32_t{read16(UC_X86_REG_SS)} * 16;
        put16(stack + sp, 0);  // IP of the return
        put16(stack + static_cast<uint16_t>(sp + 2), break_return_segment);
        put16(stack + static_cast<uint16_t>(sp + 4), read16(UC_X86_REG_EFLAGS));
        write16(UC_X86_REG_SP, sp);
        break_stack_ = sp;
        write32(UC_X86_REG_CS, break_handler_->first);
        write32(UC_X86_REG_EIP, break_handler_->second);
    }

    void break_returned()
    {
        const uint16_t sp = read16(UC_X86_REG_SP);
        const bool far_return = sp == static_cast<uint16_t>(break_stack_ + 4);
        if (!far_return && sp != static_cast<uint16_t>(break_stack_ + 6)) {
            stop("the INT 23h handler returned with its stack moved");
            return;
        }
        if (far_return && (read16(UC_X86_REG_EFLAGS) & carry_flag)) {
            outcome_.ended_by_break = true;
            finish();
            return;
        }
        stop("the INT 23h handler asked DOS to go on, which this machine does not play");
    }

    bool keys_left() const { return outcome_.keys_taken < run_.keys.size(); }

    void refuse_memory(uint16_t error, uint16_t largest)
    {
        write16(UC_X86_REG_AX, error);
        write16(UC_X86_REG_BX, largest);
        set_carry(true);
    }

    // Blocks follow the program's block upwards, each after a paragraph
    // for its memory control block.
    uint16_t next_free() const
    {
        uint32_t next = uint32_t{psp_segment} + block_paragraphs_ + 1;
        for (const allocation& a : live_) next = std::max<uint32_t>(next, uint32_t{a.segment} + a.paragraphs + 1);
        return static_cast<uint16_t>(std::min<uint32_t>(next, top_));
    }

    void allocate(uint16_t paragraphs)
    {
        const uint16_t segment = next_free();
        const uint16_t largest = top_ - segment;
        if (run_.refuse_allocation || paragraphs > largest) {
            refuse_memory(dos_insufficient_memory, run_.refuse_allocation ? 0 : largest);
            return;
        }
        live_.push_back({segment, paragraphs});
        if (segment - 1 == psp_segment + block_paragraphs_) write_control_block(paragraphs);
        outcome_.allocations.push_back({segment, paragraphs});
        write16(UC_X86_REG_AX, segment);
        set_carry(false);
    }

    void release(uint16_t segment)
    {
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (it->segment == segment) {
                live_.erase(it);
                outcome_.released.push_back(segment);
                set_carry(false);
                return;
            }
        }
        stop("INT 21h 49h for segment " + hex(segment, 4) + "h, which holds no allocated block");
        refuse_memory(dos_invalid_block, 0);
    }

    void resize(uint16_t segment, uint16_t paragraphs)
    {
        if (segment != psp_segment || !live_.empty()) {
            stop("INT 21h 4Ah on a block other than the program's, or with blocks after it");
            return;
        }
        if (paragraphs > top_ - psp_segment) {
            refuse_memory(dos_insufficient_memory, top_ - psp_segment);
            return;
        }
        block_paragraphs_ = paragraphs;
        write_control_block(static_cast<uint16_t>(top_ - psp_segment - paragraphs - 1));
        outcome_.block_paragraphs = paragraphs;
        set_carry(false);
    }

    void disk()
    {
        disk_request request;
        biosregs r = init_regs();
        r.ax = read16(UC_X86_REG_AX);
        r.bx = read16(UC_X86_REG_BX);
        r.cx = read16(UC_X86_REG_CX);
        r.dx = read16(UC_X86_REG_DX);
        r.si = read16(UC_X86_REG_SI);
        r.ds = read16(UC_X86_REG_DS);
        request.in = r;
        request.instructions_before = outcome_.instructions;
        if (r.ah() == 0x42 || r.ah() == 0x43) {
            if (const unsigned char* packet = reach(r.ds, r.si, request.packet.size())) {
                std::memcpy(request.packet.data(), packet, request.packet.size());
            }
        }
        bios_->interrupt(r, *this);
        request.out = r;
        outcome_.disk_requests.push_back(request);
        write16(UC_X86_REG_AX, r.ax);
        write16(UC_X86_REG_BX, r.bx);
        write16(UC_X86_REG_CX, r.cx);
        write16(UC_X86_REG_DX, r.dx);
        write16(UC_X86_REG_SI, r.si);
        set_carry(r.carry);
    }

    // An older processor in place of the 386 with a 387: PUSHF shows the
    // flags bits 12 to 15 as an 8086 or a 286 keeps them, and without a
    // coprocessor its instructions do nothing.
    void instruction(uint32_t at) override
    {
        // The emulator comes back to a repeated string instruction for
        // each of its rounds.
        if (run_.count_instructions && at != last_instruction_) ++outcome_.instructions;
        last_instruction_ = at;
        if (held_) return;
        const bool older = run_.cpu == processor::i8086 || run_.cpu == processor::i286;
        if ((older && ram_[at] == 0x9C) || (run_.cpu == processor::i386_alone && coprocessor_instruction_length(at) > 0)) {
            held_ = at;
            finish();
        }
    }

    // Plays the held instruction; the linear address after it.
    uint64_t play_held_instruction()
    {
        const uint32_t at = *held_;
        held_.reset();
        if (ram_[at] != 0x9C) return at + coprocessor_instruction_length(at);
        uint16_t flags = read16(UC_X86_REG_EFLAGS);
        flags = run_.cpu == processor::i8086 ? flags | 0xF000 : flags & 0x0FFF;
        const uint16_t sp = static_cast<uint16_t>(read16(UC_X86_REG_SP) - 2);
        put16(uint32_t{read16(UC_X86_REG_SS)} * 16 + sp, flags);
        write16(UC_X86_REG_SP, sp);
        return at + 1;
    }

    // The length of a coprocessor instruction (WAIT, or D8h to DFh with
    // their ModRM operand) at `at`, else 0.
    int coprocessor_instruction_length(uint32_t at) const
    {
        int length = 0;
        bool address32 = false;
        for (;; ++length) {
            const unsigned char b = ram_[at + length];
            if (b == 0x66) continue;
            if (b == 0x67) {
                address32 = true;
                continue;
            }
            break;
        }
        const unsigned char opcode = ram_[at + length];
        if (opcode == 0x9B) return length + 1;
        if (opcode < 0xD8 || opcode > 0xDF) return 0;
        const unsigned char modrm = ram_[at + length + 1];
        length += 2;
        const int mod = modrm >> 6;
        const int rm = modrm & 7;
        if (mod == 3) return length;
        if (!address32) {
            if (mod == 1) return length + 1;
            if (mod == 2 || rm == 6) return length + 2;
            return length;
        }
        if (rm == 4) {
            const int base = ram_[at + length] & 7;
            ++length;
            if (mod == 0 && base == 5) return length + 4;
        }
        if (mod == 1) return length + 1;
        if (mod == 2 || (mod == 0 && rm == 5)) return length + 4;
        return length;
    }

    // DOS's memory control block of the memory after the program's block,
    // in the paragraph right after it: a program that writes past its
    // block destroys it, and DOS then halts.
    void write_control_block(uint16_t paragraphs)
    {
        unsigned char* at = ram_.data() + (uint32_t{psp_segment} + block_paragraphs_) * 16;
        std::memset(at, 0, 16);
        at[0] = 'Z';  // the last block
        at[3] = static_cast<unsigned char>(paragraphs);
        at[4] = static_cast<unsigned char>(paragraphs >> 8);
        std::memcpy(control_block_.data(), at, 16);
    }

    void check_control_block()
    {
        if (!outcome_.block_paragraphs || !outcome_.error.empty()) return;
        const unsigned char* at = ram_.data() + (uint32_t{psp_segment} + block_paragraphs_) * 16;
        if (std::memcmp(at, control_block_.data(), 16) != 0) {
            outcome_.error = "the memory control block after the program's block was overwritten";
        }
    }

    // How deep the stack went below the top of the program's block: the
    // lowest bytes under the top that no longer hold the fill.
    void measure_stack()
    {
        if (!outcome_.block_paragraphs) return;
        const uint32_t base = uint32_t{psp_segment} * 16;
        const uint32_t top = *outcome_.block_paragraphs * 16u;
        uint32_t lowest = top;
        int quiet = 0;
        for (uint32_t at = top; at-- > 0x100 && quiet < 32;) {
            if (ram_[base + at] == untouched) {
                ++quiet;
            } else {
                quiet = 0;
                lowest = at;
            }
        }
        outcome_.stack_depth = top - lowest;
    }

    const dos_run& run_;
    dos_outcome& outcome_;
    std::optional<map_bios> bios_;
    uint16_t block_paragraphs_ = 0;
    uint16_t top_ = memory_top;  // the paragraph past the memory DOS has for the program
    std::vector<allocation> live_;
    std::optional<uint32_t> held_;
    std::optional<std::pair<uint16_t, uint16_t>> break_handler_;  // INT 23h's vector, segment and offset
    uint16_t break_stack_ = 0;                                    // SP after INT 23h's frame
    uint32_t last_instruction_ = 0;
    std::array<unsigned char, 16> control_block_{};  // an instruction that the emulator stopped before
};

}  // namespace

dos_outcome run_dos_program(const std::vector<unsigned char>& com, const dos_run& run)
{
    dos_outcome outcome;
    machine m(run, outcome);
    m.start(com);
    return outcome;
}

std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
