// SPDX-License-Identifier: MIT
// What one move costs inside seekrig, apart from the drive: the
// choreography's arithmetic, the mapping of a position to a column and a
// sector address, and the host's emulated BIOS answering a read of a
// simulated drive. Figures for a person to read (Google Benchmark).
#include <benchmark/benchmark.h>

#include <vector>

#include "choreography.h"
#include "map_bios.h"
#include "seekrig.h"

namespace {

struct recorder {
    std::vector<double> positions;
    void move_head(double position) { positions.push_back(position); }
    void phase(const char*) {}
};

// The whole sequence of positions; the counter gives the cost per move.
void choreography(benchmark::State& state)
{
    recorder r;
    r.positions.reserve(5409);
    for (auto _ : state) {
        r.positions.clear();
        play_choreography(r);
        benchmark::DoNotOptimize(r.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * 5409);
}
BENCHMARK(choreography);

// The column and the sector address of one move, on a 1 TB drive.
void position_mapping(benchmark::State& state)
{
    recorder r;
    play_choreography(r);
    std::size_t i = 0;
    for (auto _ : state) {
        const double p = r.positions[i];
        i = i + 1 == r.positions.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(extended_scale(p, 79));
        benchmark::DoNotOptimize(extended_scale(p, 1953525167));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(position_mapping);

// A flat real-mode memory for the emulated BIOS.
class arena final : public real_memory {
public:
    std::vector<unsigned char> bytes = std::vector<unsigned char>(0x30000);
    unsigned char* reach(uint16_t segment, uint16_t offset, std::size_t length) override
    {
        const std::size_t at = segment * std::size_t{16} + offset;
        return at + length <= bytes.size() ? bytes.data() + at : nullptr;
    }
};

// One extended read of one sector of a simulated drive that answers at once.
void emulated_read(benchmark::State& state)
{
    std::vector<drive_entry> entries;
    std::string error;
    parse_device_map("(hd0) sim\n", entries, error);
    map_bios bios(open_drives(entries));
    arena memory;
    unsigned char* packet = memory.bytes.data() + 0x10000;  // 1000:0000
    packet[0] = 16;
    packet[2] = 1;     // one block
    packet[7] = 0x20;  // into 2000:0000
    uint32_t sector = 0;
    for (auto _ : state) {
        sector = sector * 1664525u + 1013904223u;
        for (int b = 0; b < 4; ++b) packet[8 + b] = static_cast<unsigned char>(sector >> (8 * b));
        biosregs r = init_regs();
        r.set_ah(0x42);
        r.set_dl(0x80);
        r.ds = 0x1000;
        bios.interrupt(r, memory);
        benchmark::DoNotOptimize(r.carry);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(emulated_read);

}  // namespace

BENCHMARK_MAIN();
