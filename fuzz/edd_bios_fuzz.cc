// SPDX-License-Identifier: MIT
// The emulated EDD BIOS on arbitrary registers, drives and caller memory.
//
// Every block that the BIOS reaches is handed to it as a copy of exactly
// the length it asked for, in its own heap block, so that AddressSanitizer
// stops any access outside what real_memory granted; a reach outside the
// caller's memory is refused. The extended write must always be refused.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "map_bios.h"

namespace {

struct segment_block {
    uint16_t segment;
    std::vector<unsigned char> bytes;
};

class checked_memory final : public real_memory {
public:
    std::vector<segment_block> blocks;

    unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t length) override
    {
        for (segment_block& b : blocks) {
            if (b.segment != segment) continue;
            if (offset > b.bytes.size() || length > b.bytes.size() - offset) return nullptr;
            lent_.push_back({&b, offset, length, std::make_unique<unsigned char[]>(length)});
            std::copy_n(b.bytes.begin() + offset, length, lent_.back().copy.get());
            return lent_.back().copy.get();
        }
        return nullptr;
    }

    // Puts what the BIOS wrote back into the caller's memory.
    void take_back()
    {
        for (loan& l : lent_) std::copy_n(l.copy.get(), l.length, l.block->bytes.begin() + l.offset);
        lent_.clear();
    }

private:
    struct loan {
        segment_block* block;
        std::size_t offset;
        std::size_t length;
        std::unique_ptr<unsigned char[]> copy;
    };
    std::vector<loan> lent_;
};

// A small image behind one drive, so that reads reach a real file too: a
// temporary file, removed at once and reached through its descriptor, on
// a file system that takes direct reads where the temporary folder does.
std::string image_path;

void make_image()
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/seekrig-fuzz-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    unlink(name.c_str());
    std::vector<unsigned char> bytes(8 * 4096 + 100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
    image_path = "/proc/self/fd/" + std::to_string(fd);
}

drive_entry fuzzed_drive(FuzzedDataProvider& in)
{
    drive_entry entry;
    entry.number = in.ConsumeIntegral<uint8_t>();
    entry.simulated = image_path.empty() || in.ConsumeBool();
    if (!entry.simulated) entry.path = image_path;
    entry.sectors = in.ConsumeBool() ? in.ConsumeIntegral<uint64_t>() : in.ConsumeIntegralInRange<uint64_t>(0, 4096);
    entry.sector_size = in.ConsumeBool() ? in.ConsumeIntegral<uint16_t>() : 512;
    if (!entry.simulated && entry.sector_size == 0) entry.sector_size = 1;
    const int bad = in.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < bad; ++i) {
        bad_range b{};
        b.first = in.ConsumeIntegralInRange<uint64_t>(0, 8192);
        b.last = b.first + in.ConsumeIntegralInRange<uint64_t>(0, 8192);
        b.status = in.ConsumeIntegral<uint8_t>();
        entry.bad.push_back(b);
    }
    if (in.ConsumeBool()) entry.params_status = in.ConsumeIntegral<uint8_t>();
    entry.extensions = static_cast<extensions_answer>(in.ConsumeIntegralInRange(0, 3));
    return entry;  // no delay and no pace: a fuzzer must not sleep
}

biosregs fuzzed_registers(FuzzedDataProvider& in, const checked_memory& memory)
{
    biosregs r{};
    static const uint8_t functions[] = {0x41, 0x42, 0x43, 0x48};
    r.ax = in.ConsumeIntegral<uint16_t>();
    if (in.ConsumeBool()) r.set_ah(in.PickValueInArray(functions));
    r.bx = in.ConsumeBool() ? 0x55AA : in.ConsumeIntegral<uint16_t>();
    r.cx = in.ConsumeIntegral<uint16_t>();
    r.dx = in.ConsumeIntegral<uint16_t>();
    r.si = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 48) : in.ConsumeIntegral<uint16_t>();
    r.ds = in.ConsumeIntegral<uint16_t>();
    if (!memory.blocks.empty() && in.ConsumeBool()) r.ds = memory.blocks[in.ConsumeIntegralInRange<std::size_t>(0, memory.blocks.size() - 1)].segment;
    r.carry = in.ConsumeBool();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    make_image();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);

    std::vector<drive_entry> entries;
    const int drive_count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < drive_count; ++i) entries.push_back(fuzzed_drive(in));

    checked_memory memory;
    const int block_count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < block_count; ++i) {
        segment_block b;
        b.segment = in.ConsumeIntegral<uint16_t>();
        b.bytes.resize(in.ConsumeIntegralInRange<std::size_t>(0, 0x10000));
        const std::vector<unsigned char> given = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange(0, 64));
        std::copy_n(given.begin(), std::min(given.size(), b.bytes.size()), b.bytes.begin());
        memory.blocks.push_back(std::move(b));
    }

    map_bios bios(open_drives(entries));
    const int requests = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < requests; ++i) {
        biosregs r = fuzzed_registers(in, memory);
        const uint8_t function = r.ah();
        bios.interrupt(r, memory);
        memory.take_back();
        if (function == 0x43 && (!r.carry || r.ah() != 0x03)) {
            std::fprintf(stderr, "extended write not refused as write protected: carry %d, AH %02x\n", r.carry, r.ah());
            std::abort();
        }
    }
    return 0;
}
