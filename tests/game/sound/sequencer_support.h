// Shared by the song-loader and sequencer tests: a machine with the
// built-in image, the C library over a temporary game folder, the
// recompiled routines, and doubles for the scheduler and the stop; the
// device handlers are doubles that record what the sequencer hands them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

// One event as a device handler received it: the music tick's clock (in
// MIDI ticks since the begin of playback), the track, the status and the
// body the handler consumed (a meta event's type first).
struct Dispatched {
    uint32_t clock;
    int track;
    uint8_t status;
    std::vector<uint8_t> body;
    bool operator==(const Dispatched&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Dispatched& d);

struct SequencerLog {
    std::vector<std::string> calls;  // every far call by name, natives included
    std::vector<Dispatched> events;
    std::vector<uint16_t> rates;       // the scheduler's rate setter
    std::vector<uint16_t> countdowns;  // the scheduler's countdown setter
    uint32_t clock = 0;
    int fmalloc_fail_at = -1;  // the n-th _fmalloc (from 0) returns null
};
extern SequencerLog seq_log;

class SequencerFixture : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }

    // Points the three handler slots at routines of one segment.
    void use_handlers(uint16_t rel_seg, uint16_t channel, uint16_t meta, uint16_t sysex);

    // Calls a routine of segment 030C with word arguments, removing them
    // afterwards.
    void call(uint16_t off, std::initializer_list<uint16_t> args = {});
    // The quit status when the call ends the program, else -1.
    int call_until_exit(uint16_t off);

    // Copies a song into a fresh far block and points song_data[n] at it.
    uint16_t place_song(int n, const std::vector<uint8_t>& smf);
    // Parses song_data[song_number], begins playback and runs music ticks
    // as the scheduler would, for at most `ticks` MIDI ticks or until the
    // song has ended.
    void play(uint32_t ticks);

    TempDir dir;
};

std::vector<uint8_t> seq_guest_bytes(uint16_t seg, uint16_t off, size_t n);
std::vector<uint8_t> read_file_bytes(const std::string& path);

// What midicsv reports for a Standard MIDI File, as the events a handler
// would receive, in the order the tracks merge (time, then track, then
// file order); the clock is the event's absolute time.
std::vector<Dispatched> midicsv_events(const std::vector<uint8_t>& smf, const std::string& folder,
                                       uint16_t* division = nullptr);
