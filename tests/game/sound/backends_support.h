// The fixture of the music back-end tests: the built-in image in guest
// memory, the C-library natives and the recompiled routines registered,
// recording doubles for the FM driver and the sequencer's routines, one
// track whose read position the handlers move, and a log of every far
// call with its arguments and the routine its return address lies in.
#pragma once
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

namespace backends_test {

constexpr uint16_t SONG_SEG = 0x5000, SONG_OFF = 0x0100;

// The status handlers and note routines, by entry offset in segment 030C.
constexpr uint16_t ADLIB_NOTE = 0x07C4, SPEAKER_NOTE = 0x0835, ADLIB_CHANNEL = 0x0A02, SPEAKER_CHANNEL = 0x0BD9,
                   FM_COMMAND = 0x0CBE, META = 0x0D5D, SYSEX = 0x0F69;

extern std::vector<std::string> calls;  // "caller> name(args in hex)"
extern std::array<uint16_t, 28> last_timbre;

class BackendsTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }

    // Lays an event (status byte first) at the song's start, puts the read
    // position after the status and calls the handler with the status;
    // returns how far the handler moved the position from there.
    int dispatch(uint16_t handler, const std::vector<uint8_t>& event);
    // Calls a routine of segment 030C with word arguments.
    void call_music(uint16_t off, std::initializer_list<uint16_t> args);

    uint16_t velocity(int ch) const { return mem_read16(fs(), uint16_t(gd::fd::voice_velocity + 2 * ch)); }
    void set_velocity(int ch, uint16_t v) { mem_write16(fs(), uint16_t(gd::fd::voice_velocity + 2 * ch), v); }
    uint16_t read_offset() const { return mem_read16(fs(), gd::fd::track_ptr); }
};

}  // namespace backends_test
