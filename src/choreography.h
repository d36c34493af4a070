// SPDX-License-Identifier: MIT
// The seek choreography: nine phases, 5409 head positions, the same on
// every run.
#ifndef SEEKRIG_CHOREOGRAPHY_H
#define SEEKRIG_CHOREOGRAPHY_H

#include <cmath>
#include <cstdint>

// The scatter's own 32-bit linear congruential generator, so that the
// scatter is the same whatever the platform's rand() does.
class scatter_generator {
public:
    // Bits 16 to 30 of the next state: 0 to 32767.
    int16_t draw()
    {
        state = state * 22695477u + 1u;
        return static_cast<int16_t>((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state = 1;
};

// The phases in the order they play: the short name by which a phase is
// announced and its number of moves, fixed like the rest of the
// choreography.
struct choreography_phase {
    const char* name;
    int moves;
};

inline constexpr choreography_phase choreography_phases[] = {
    {"widen", 504},          // widening sweeps
    {"converge", 168},       // converging sweeps
    {"grow", 650},           // growing waves
    {"shrink", 715},         // shrinking waves
    {"mirror-grow", 640},    // growing mirrored waves
    {"mirror-shrink", 704},  // shrinking mirrored waves
    {"chord-rise", 795},     // rising chords
    {"chord-fall", 633},     // falling chords
    {"scatter", 600},        // random scatter
};

// Every move of the choreography: 5409.
inline constexpr int choreography_moves = [] {
    int moves = 0;
    for (const choreography_phase& p : choreography_phases) moves += p.moves;
    return moves;
}();

// Plays the choreography as calls of heads.move_head(position), each
// position a double in [0.0, 1.0], and announces each phase before its
// first move with heads.phase(name), the name from choreography_phases.
// Every value is a double and rounded to double when stored; the rounding
// drift is part of the sequence.
template <class Heads>
void play_choreography(Heads& heads)
{
    constexpr double full_turn = 6.283185307179586;           // 2π
    constexpr double wave_step = 0.09817477042468103;         // π/32
    constexpr double mirrored_wave_step = 0.19634954084936207;  // π/16

    // Widening sweeps: five passes up and down, the step growing each pass.
    heads.phase(choreography_phases[0].name);
    double sweep = 0.0;
    double step = 0.01;
    for (int16_t pass = 0; pass < 5; ++pass) {
        sweep = 0.0;
        while (sweep < 1.0) {
            heads.move_head(sweep);
            sweep = sweep + step;
        }
        for (;;) {
            sweep = sweep - step;
            if (!(sweep > 0.0)) break;
            heads.move_head(sweep);
        }
        step = step + 0.0075;
    }

    // Converging sweeps: one zig-zag between bounds closing in on the middle.
    heads.phase(choreography_phases[1].name);
    sweep = sweep + step;
    double upper = 0.9;
    double lower = 0.1;
    while (lower < upper) {
        while (sweep < upper) {
            heads.move_head(sweep);
            sweep = sweep + step;
        }
        while (sweep > lower) {
            heads.move_head(sweep);
            sweep = sweep - step;
        }
        upper = upper - 0.05;
        lower = lower + 0.05;
    }

    // Sine waves about the middle: growing, then shrinking.
    auto wave = [&heads](double amplitude) {
        for (double angle = 0.0; angle < full_turn; angle = angle + wave_step) {
            heads.move_head(0.5 + amplitude * std::sin(angle));
        }
    };
    heads.phase(choreography_phases[2].name);
    for (double amplitude = 0.05; amplitude <= 0.5; amplitude = amplitude + 0.05) wave(amplitude);
    heads.phase(choreography_phases[3].name);
    for (double amplitude = 0.5; amplitude > 0.0; amplitude = amplitude - 0.05) wave(amplitude);

    // Mirrored waves: each point followed by its mirror about the middle.
    auto mirrored_wave = [&heads](double amplitude) {
        for (double angle = 0.0; angle < full_turn; angle = angle + mirrored_wave_step) {
            const double x = 0.5 + amplitude * std::sin(angle);
            heads.move_head(x);
            heads.move_head(1.0 - x);
        }
    };
    heads.phase(choreography_phases[4].name);
    for (double amplitude = 0.05; amplitude <= 0.5; amplitude = amplitude + 0.05) mirrored_wave(amplitude);
    heads.phase(choreography_phases[5].name);
    for (double amplitude = 0.5; amplitude > 0.0; amplitude = amplitude - 0.05) mirrored_wave(amplitude);

    // Chords: n evenly spaced positions, repeated to a budget of 160 moves.
    auto chord = [&heads](int16_t n) {
        const int16_t repeats = static_cast<int16_t>(160 / n);
        for (int16_t r = 0; r < repeats; ++r) {
            for (int16_t m = 1; m <= n; ++m) heads.move_head(static_cast<double>(m) / static_cast<double>(n + 1));
        }
    };
    int16_t n = 2;
    heads.phase(choreography_phases[6].name);
    for (; n <= 6; ++n) chord(n);        // rising: 2 to 6, leaving n at 7
    heads.phase(choreography_phases[7].name);
    for (; n > 0; n = static_cast<int16_t>(n - 2)) chord(n);  // falling: 7, 5, 3, 1

    // Random scatter.
    heads.phase(choreography_phases[8].name);
    scatter_generator scatter;
    for (int16_t d = 0; d < 600; ++d) heads.move_head(static_cast<double>(scatter.draw()) / 32767.0);
}

#endif
