// SPDX-License-Identifier: MIT
// Packs the program's image for SEEKRIG.COM: the image at 100h takes more
// than the 4096 bytes of the file, and the operand- and address-size
// prefixes of 386 code in real mode make it compress well.
//
// pack IMAGE PACKED: PACKED is the image's length (16 bits) followed by its
// LZ77 stream, which unpack.S reads. The stream begins with the first byte
// as it is; then every token begins with one flag bit:
//   0: a literal byte follows;
//   1: a match: gamma(length - 1), gamma(((distance - 1) >> 8) + 1), then
//      the byte (distance - 1) & FFh; the match repeats `length` bytes from
//      `distance` bytes back, overlapping allowed.
// gamma(v) writes the bits of v after its leading 1, each after a 1 bit,
// then a 0 bit. Flag and gamma bits come eight to a byte, most significant
// first, each byte of them taken from the stream where the first of its
// bits is needed. The parse is optimal for this coding.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace {

int bit_length(uint32_t v)
{
    int n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

int gamma_bits(uint32_t v)
{
    return 2 * bit_length(v) - 1;
}

int match_bits(uint32_t length, uint32_t distance)
{
    return 1 + gamma_bits(length - 1) + gamma_bits(((distance - 1) >> 8) + 1) + 8;
}

class bit_writer {
public:
    void bit(int b)
    {
        if (left_ == 0) {
            at_ = out.size();
            out.push_back(0);
            left_ = 8;
        }
        --left_;
        if (b) out[at_] = static_cast<unsigned char>(out[at_] | (1u << left_));
    }
    void gamma(uint32_t v)
    {
        for (int i = bit_length(v) - 2; i >= 0; --i) {
            bit(1);
            bit((v >> i) & 1);
        }
        bit(0);
    }
    void byte(unsigned char b) { out.push_back(b); }

    std::vector<unsigned char> out;

private:
    std::size_t at_ = 0;
    int left_ = 0;
};

struct step {
    uint64_t cost = std::numeric_limits<uint64_t>::max();  // bits from here to the end
    uint32_t length = 1;  // 1: a literal
    uint32_t distance = 0;
};

std::vector<unsigned char> pack(const std::vector<unsigned char>& image)
{
    const std::size_t n = image.size();
    std::vector<step> best(n + 1);
    best[n].cost = 0;
    for (std::size_t i = n; i-- > 1;) {
        best[i] = {9 + best[i + 1].cost, 1, 0};
        for (std::size_t distance = 1; distance <= i && distance < 0x10000; ++distance) {
            std::size_t longest = 0;
            while (i + longest < n && image[i + longest] == image[i + longest - distance]) ++longest;
            for (std::size_t length = 2; length <= longest; ++length) {
                const uint64_t cost = match_bits(length, distance) + best[i + length].cost;
                if (cost < best[i].cost) best[i] = {cost, static_cast<uint32_t>(length), static_cast<uint32_t>(distance)};
            }
        }
    }

    bit_writer w;
    w.byte(static_cast<unsigned char>(n));
    w.byte(static_cast<unsigned char>(n >> 8));
    w.byte(image[0]);
    for (std::size_t i = 1; i < n; i += best[i].length) {
        const step& s = best[i];
        if (s.length == 1) {
            w.bit(0);
            w.byte(image[i]);
        } else {
            w.bit(1);
            w.gamma(s.length - 1);
            w.gamma(((s.distance - 1) >> 8) + 1);
            w.byte(static_cast<unsigned char>(s.distance - 1));
        }
    }
    return w.out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: pack IMAGE PACKED\n", stderr);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || image.empty() || image.size() > 0xFE00) {
        std::fprintf(stderr, "pack: %s: cannot read an image of 1 to 65024 bytes\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> packed = pack(image);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "pack: %s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
