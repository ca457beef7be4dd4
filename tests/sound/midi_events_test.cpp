// The MIDI synthesiser's event handlers and DT1 sender: the bytes that
// reach the MPU-401's data port for each kind of event, and where each
// leaves the current track's read position. The interface is scripted as
// always ready, except where the host's silent ports are the point.
#include <gtest/gtest.h>

#include "game/routines.h"
#include "game/services/game_data.h"
#include "runtime/calls/recomp.h"
#include "midi_port_log.h"

namespace {

using namespace gd;

constexpr uint16_t TRACK_SEG = 0x5000, TRACK_OFF = 0x0100;
constexpr int TRACK = 2;

uint16_t fs() { return uint16_t(load_segment + FAR_DATA_REL); }
// Each entry is a four-byte far pointer, so the entry of track 2 starts 8 bytes into the table.
uint16_t entry_off() { return uint16_t(fd::track_ptr + 4 * TRACK); }
uint16_t read_pos() { return mem_read16(fs(), entry_off()); }

// The sequencer's variable-length quantity reader, as the handlers use it.
int length_reads = 0;
// Seven bits per byte, highest group first, with bit 7 set on all but the last: 0x81 0x00 gives 1,
// then (1 << 7) + 0 = 128. The value returns in DX:AX, and the advanced position goes back to the
// track's entry, where the handler picks it up.
void vlq_double(CpuState* cpu) {
    ++length_reads;
    uint16_t pos = read_pos();
    uint32_t v = mem_read8(TRACK_SEG, pos++);
    if (v & 0x80) {
        v &= 0x7F;
        uint8_t b;
        do {
            b = mem_read8(TRACK_SEG, pos++);
            v = (v << 7) + (b & 0x7F);
        } while (b & 0x80);
    }
    mem_write16(fs(), entry_off(), pos);
    cpu->AX = uint16_t(v);
    cpu->DX = uint16_t(v >> 16);
    cpu->SP = uint16_t(cpu->SP + 4);
}

std::vector<std::vector<uint16_t>> retimes;  // (division, tempo low, tempo high)
// Records the arguments and changes nothing else, so a tempo test sees just what the handler asked
// for.
void retime_double(CpuState* cpu) {
    retimes.push_back({recomp::arg(cpu, 0), recomp::arg(cpu, 1), recomp::arg(cpu, 2)});
    cpu->SP = uint16_t(cpu->SP + 4);
}

class MidiEvents : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_port_doubles();
        mpu.status_default = 0x80;  // ready for a byte, nothing to read
        // Both records are shared by the whole file and would otherwise carry over from the test
        // before.
        length_reads = 0;
        retimes.clear();
        register_double(0x030C, 0x0245, vlq_double, "f_030C_0245");
        register_double(0x030C, 0x0552, retime_double, "f_030C_0552");
        register_recompiled();
        // Points at the track's entry in the pointer table, not at its bytes, so the handlers
        // reach the event through two far pointers and the new read position lands in the entry.
        mem_write16(fs(), fd::cur_track_ptr, entry_off());
        mem_write16(fs(), fd::cur_track_ptr + 2, fs());
        mem_write16(fs(), fd::cur_track_status, uint16_t(fd::track_status + TRACK));
        mem_write16(fs(), fd::cur_track_status + 2, fs());
        mem_write16(fs(), fd::ticks_per_quarter, 96);
    }
    // The event's bytes at the read position, followed by a byte that must
    // never be sent.
    void track(std::vector<uint8_t> bytes) {
        bytes.push_back(0xEE);
        for (size_t i = 0; i < bytes.size(); ++i) mem_write8(TRACK_SEG, uint16_t(TRACK_OFF + i), bytes[i]);
        mem_write16(fs(), entry_off(), TRACK_OFF);
        mem_write16(fs(), entry_off() + 2, TRACK_SEG);
        // Cleared for each event, so a loop over cases compares only the bytes of its own case.
        // length_reads is left alone and adds up over the loop.
        port_log.clear();
    }
    // Signed, so a step back from 0x0100 to 0x00FF reads as -1 and not 65,535.
    int advanced() const { return int16_t(read_pos() - TRACK_OFF); }
    uint8_t track_status() const { return mem_read8(fs(), uint16_t(fd::track_status + TRACK)); }
};

// The status byte goes to the handler as an argument and is not stored in the track. It therefore
// appears in sent but does not count in advance.
struct EventCase {
    const char* what;
    uint8_t status;
    std::vector<uint8_t> stored;  // at the read position
    std::vector<uint8_t> sent;
    int advance;
};

// The one-data-byte events store an extra 0x55, which must neither be sent nor be stepped over.
TEST_F(MidiEvents, ChannelEventsGoOutWithTheirStatusByte) {
    const EventCase cases[] = {
        {"note off", 0x80, {0x3C, 0x40}, {0x80, 0x3C, 0x40}, 2},
        {"note on (also under running status)", 0x9F, {0x3C, 0x64}, {0x9F, 0x3C, 0x64}, 2},
        {"key pressure", 0xA5, {0x40, 0x10}, {0xA5, 0x40, 0x10}, 2},
        {"controller", 0xB9, {0x07, 0x7F}, {0xB9, 0x07, 0x7F}, 2},
        {"program change", 0xC3, {0x30, 0x55}, {0xC3, 0x30}, 1},
        {"channel pressure", 0xDA, {0x22, 0x55}, {0xDA, 0x22}, 1},
        {"pitch bend", 0xE0, {0x00, 0x40}, {0xE0, 0x00, 0x40}, 2},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        track(c.stored);
        call_routine(&cpu, 0x030C, 0x10F3, {c.status});
        EXPECT_EQ(midi_bytes_sent(), c.sent);
        EXPECT_EQ(advanced(), c.advance);
    }
}

// The channel is the low four bits of the status byte, so 0x90 to 0x9F must all go out unchanged.
TEST_F(MidiEvents, EveryChannelPasses) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        track({0x3C, 0x64});
        call_routine(&cpu, 0x030C, 0x10F3, {uint16_t(0x90 | ch)});
        EXPECT_EQ(midi_bytes_sent(), (std::vector<uint8_t>{uint8_t(0x90 | ch), 0x3C, 0x64})) << int(ch);
    }
}

TEST_F(MidiEvents, MetaEventsOtherThanEndAndTempoPassWithoutTheirLength) {
    std::vector<uint8_t> long_text{0x01, 0x81, 0x00};  // length 128 in two bytes
    std::vector<uint8_t> long_sent{0xFF, 0x01};
    for (int i = 0; i < 128; ++i) {
        // The remainder keeps the text between 0x20 and 0x79, below the range of status bytes. The
        // expected advance of 131 is one type byte, two length bytes and 128 of text.
        long_text.push_back(uint8_t(0x20 + i % 90));
        long_sent.push_back(uint8_t(0x20 + i % 90));
    }
    const EventCase cases[] = {
        {"track name", 0xFF, {0x03, 0x05, 'I', 'n', 't', 'r', 'o'}, {0xFF, 0x03, 'I', 'n', 't', 'r', 'o'}, 7},
        {"text of 128 bytes", 0xFF, long_text, long_sent, 131},
        {"sequencer-specific", 0xFF, {0x7F, 0x03, 0x41, 0x10, 0x42}, {0xFF, 0x7F, 0x41, 0x10, 0x42}, 5},
        {"empty marker", 0xFF, {0x06, 0x00}, {0xFF, 0x06}, 2},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        track(c.stored);
        call_routine(&cpu, 0x030C, 0x11B8, {c.status});
        EXPECT_EQ(midi_bytes_sent(), c.sent);
        EXPECT_EQ(advanced(), c.advance);
    }
    // One length read for each of the four cases, none of which touches the tempo or the track's
    // status.
    EXPECT_EQ(length_reads, 4);
    EXPECT_TRUE(retimes.empty());
    EXPECT_EQ(track_status(), 0);
}

TEST_F(MidiEvents, EndOfTrackMarksTheTrackAndStepsBackOntoTheMetaByte) {
    track({0x2F, 0x00});
    call_routine(&cpu, 0x030C, 0x11B8, {0xFF});
    EXPECT_TRUE(port_log.empty());
    EXPECT_EQ(track_status(), 0x2F);
    // One before the type byte, which is where the 0xFF sits in a real track, so a later read
    // would meet the same event again.
    EXPECT_EQ(advanced(), -1);
    EXPECT_EQ(length_reads, 0);
}

TEST_F(MidiEvents, TempoRetimesTheSchedulerAndSendsNothing) {
    // 0x07A120 = 500,000 us per quarter; the length byte is not looked at.
    track({0x51, 0x09, 0x07, 0xA1, 0x20});
    call_routine(&cpu, 0x030C, 0x11B8, {0xFF});
    EXPECT_TRUE(port_log.empty());
    // Type byte, length byte and three tempo bytes.
    EXPECT_EQ(advanced(), 5);
    // The three bytes are stored highest first: 07 becomes the high word and A1 20 the low word,
    // 0xA120. The 96 is the division set in SetUp.
    EXPECT_EQ(retimes, (std::vector<std::vector<uint16_t>>{{96, 0xA120, 0x0007}}));
    EXPECT_EQ(length_reads, 0);
}

// The advance covers the length byte and the data: 1 + 4 = 5 in the first case. The handler adds
// no closing F7 of its own, as the second and third cases show.
TEST_F(MidiEvents, SystemExclusiveGoesOutAsStoredWithoutTheLength) {
    const EventCase cases[] = {
        {"F0 with its closing F7 stored", 0xF0, {0x04, 0x41, 0x10, 0x42, 0xF7}, {0xF0, 0x41, 0x10, 0x42, 0xF7}, 5},
        {"F7 escape", 0xF7, {0x02, 0x43, 0x12}, {0xF7, 0x43, 0x12}, 3},
        {"empty", 0xF0, {0x00}, {0xF0}, 1},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        track(c.stored);
        call_routine(&cpu, 0x030C, 0x1388, {c.status});
        EXPECT_EQ(midi_bytes_sent(), c.sent);
        EXPECT_EQ(advanced(), c.advance);
    }
}

TEST_F(MidiEvents, EachByteWaitsForTheInterfaceAndTheHostsPortsStillGetEveryByte) {
    mpu.status_default = -1;  // the host's ports: always busy
    track({0x3C, 0x64});
    call_routine(&cpu, 0x030C, 0x10F3, {0x90});
    EXPECT_EQ(midi_bytes_sent(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    // Port 0x331 is the status port. Each of the three bytes is preceded by 256 polls and then
    // sent although the port never became ready, so a missing interface delays the music but
    // cannot hang it.
    EXPECT_EQ(count_reads(0x331), 3 * 256);
    EXPECT_EQ(advanced(), 2);
}

// The checksum brings the body's sum up to a multiple of 128. For 40 00 7F 00 the sum is 191,
// which leaves 63, so the checksum is 128 - 63 = 65, or 0x41. A zero or negative count sends no
// body and a checksum of 0.
TEST_F(MidiEvents, RolandDataSetMessagesCarryTheirChecksum) {
    struct Case {
        std::vector<uint8_t> body;
        std::vector<uint8_t> sent;
        int16_t count;  // the count argument; -1: the body's size
    };
    const Case cases[] = {
        {{0x40, 0x00, 0x7F, 0x00}, {0xF0, 0x41, 0x10, 0x45, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, -1},
        {{0x10, 0x00, 0x00, 0x41, 0x42}, {0xF0, 0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 0x41, 0x42, 0x6D, 0xF7}, -1},
        {{0x40, 0x01}, {0xF0, 0x41, 0x10, 0x45, 0x12, 0x00, 0xF7}, 0},
        {{0x40, 0x01}, {0xF0, 0x41, 0x10, 0x45, 0x12, 0x00, 0xF7}, -5},
    };
    constexpr uint16_t BODY_SEG = 0x6000, BODY_OFF = 0xFFFE;  // the body crosses the offset wrap
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.body.size(); ++i) mem_write8(BODY_SEG, uint16_t(BODY_OFF + i), c.body[i]);
        port_log.clear();
        // -1 stands for the body's size, so the table cannot express a real count of -1; -5 covers
        // the negative case.
        const int16_t count = c.count == -1 ? int16_t(c.body.size()) : c.count;
        call_routine(&cpu, 0x030C, 0x18E6, {BODY_OFF, BODY_SEG, uint16_t(count)});
        const std::vector<uint8_t> sent = midi_bytes_sent();
        EXPECT_EQ(sent, c.sent) << "count " << count;
        // Address, data and checksum add up to a multiple of 128.
        unsigned sum = 0;
        // Starts after the five header bytes and stops before the closing F7, so exactly body and
        // checksum are added.
        for (size_t i = 5; i + 1 < sent.size(); ++i) sum += sent[i];
        EXPECT_EQ(sum % 128, 0u);
    }
}

}  // namespace
