// SPDX-License-Identifier: MIT
// A simulated drive: no storage behind it, every read a success of zeros.
#include <cstring>

#include "disk_store.h"

namespace {

class sim_store final : public disk_store {
public:
    sim_store(uint64_t sectors, uint16_t size) : sectors_(sectors), size_(size) {}
    uint64_t sector_count() const override { return sectors_; }
    uint16_t sector_size() const override { return size_; }
    uint8_t read(uint64_t, uint16_t count, unsigned char* into) override
    {
        std::memset(into, 0, static_cast<std::size_t>(count) * size_);
        return 0;
    }
    bool direct() const override { return false; }

private:
    uint64_t sectors_;
    uint16_t size_;
};

}  // namespace

std::unique_ptr<disk_store> make_sim_store(uint64_t sectors, uint16_t sector_size)
{
    return std::make_unique<sim_store>(sectors, sector_size);
}
