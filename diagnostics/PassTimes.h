// Developer profiling of where a frame's GPU time goes: with FX_PASS_TIMES in
// the environment when the library is loaded, eight consecutive spans of the
// frame are bracketed with elapsed-time queries and every 30 collections the
// averages are printed on standard error. Collecting waits for the GPU, so
// this is for profiling only.
#pragma once

#include <cstdint>
#include <cstdio>

namespace diagnostics {

constexpr int kPassSlots = 8;
constexpr int kPassPrintInterval = 30;

// Process-wide, shared by all instances, unsynchronised (render thread only).
// Query names belong to one GL context: the record holds the set of the
// context that drew last; every context that draws gets a set of its own.
struct PassTimes {
    bool enabled = false;  // decided once at load
    bool queriesCreated = false;
    void* queryContext = nullptr;  // the context the queries below belong to
    uint32_t queries[kPassSlots] = {};
    bool pending[kPassSlots] = {};
    double sums[kPassSlots] = {};  // milliseconds since the last print
    int openSlot = -1;
    int frameCounter = 0;
};

// Slots in frame order: 0 stab, 1 fields, 2 hist, 3 pre, 4 state, 5 main,
// 6 blit, 7 debris. Ends the running span and starts the slot's.
void PassTimerBegin(int slot);

// Once at the end of every frame that ran the pass sequence: ends the running
// span, reads every result begun this frame and prints every 30 calls.
void PassTimesCollect();

const PassTimes& PassTimesRecord();

// An instance's hold on the query set of the current context, taken when it
// gets its GL resources and given back in its clean-up: the last holder on a
// context deletes that context's queries. Giving back a hold that was never
// taken does nothing.
void PassTimesAttach(const void* owner);
void PassTimesDetach(const void* owner);

// For tests only: replaces the record by a fresh one with the given enable
// state (query names of earlier contexts are forgotten, not deleted), and
// redirects the printed lines (null restores standard error).
void ResetPassTimesForTesting(bool enabled);
void SetPassTimesStreamForTesting(std::FILE* stream);

}  // namespace diagnostics
