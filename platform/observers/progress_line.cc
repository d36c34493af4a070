// SPDX-License-Identifier: MIT
#include "progress_line.h"

#include <cstdio>


namespace {

constexpr uint64_t redraw_ns = 100'000'000;  // at most ten drawings a second

}  // namespace


progress_line::progress_line(bool in_passes, uint32_t passes, int moves_per_pass)
    : in_passes_(in_passes), passes_(passes), moves_per_pass_(moves_per_pass)
{
    open_progress_terminal();
}

void progress_line::before_move(uint32_t move, const char* phase, double)
{
    move_ = move;
    // The pointer is kept, not the text, so the name must stay valid until the next move replaces
    // it.
    phase_ = phase;
}

void progress_line::read_answered(const read_report& read)
{
    if (!any_read_) {
        any_read_ = true;
        // Elapsed time counts from the start of the first read, even when that read failed.
        first_start_ns_ = read.start_ns;
    }
    // A failed read's status line follows at once: the line waits for it.
    if (read.failed) {
        ++failed_;
        return;
    }
    // The first successful read draws at once; later ones wait until 100 ms have passed between
    // read ends.
    if (drawn_ && read.end_ns - drawn_ns_ < redraw_ns) return;
    draw(read.end_ns);
}

void progress_line::draw(uint64_t now_ns)
{
    drawn_ = true;
    // The time is noted before the terminal is asked, so a refused drawing also waits its interval
    // before the next try.
    drawn_ns_ = now_ns;
    if (!progress_line_may_draw()) return;

    const uint64_t seconds = (now_ns - first_start_ns_) / 1'000'000'000u;
    char text[192];
    // Each piece is appended at length. snprintf returns the length it wanted, not what fitted, so
    // the whole text has to fit in 192 bytes for the offsets to hold.
    int length = std::snprintf(text, sizeof text, "seekrig: ");
    if (in_passes_ && passes_ != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "pass %u of %u, ", pass_, passes_);
    } else if (in_passes_) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "pass %u, ", pass_);
    }
    // 3725 seconds show as 1:02:05; the hours are not wrapped at 24.
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                            "move %u of %d (%s), %llu:%02llu:%02llu, %llu failed read%s", move_, moves_per_pass_, phase_,
                            static_cast<unsigned long long>(seconds / 3600), static_cast<unsigned long long>(seconds / 60 % 60),
                            static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(failed_),
                            failed_ == 1 ? "" : "s");
    show_progress_line(text, static_cast<std::size_t>(length));
}
