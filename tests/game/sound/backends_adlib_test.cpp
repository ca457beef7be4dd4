// The AdLib device's handlers: channel events to FM driver calls and
// voice velocities, meta events (end of track, tempo, the FM commands of
// sequencer-specific events) and system exclusive, each leaving the read
// position after its event.
#include <gtest/gtest.h>

#include "backends_support.h"

namespace {

using namespace backends_test;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

class AdlibBackend : public BackendsTest {
protected:
    int channel_event(const Bytes& e) { return dispatch(ADLIB_CHANNEL, e); }
};

TEST_F(AdlibBackend, ChannelEventsDriveTheVoices) {
    struct Case {
        const char* what;
        // The voice whose velocity is preset and checked. Rows for ignored channels use voice 0,
        // since voices exist only for channels 0 to 10.
        int ch;
        uint16_t velocity_before;
        std::vector<Bytes> events;  // the calls and the length checked are the last event's
        Strings calls;
        // Data bytes consumed after the status byte: one for program and channel pressure, two for
        // the other kinds. Ignored events must still be consumed, or the track would lose its
        // place.
        int length;
        // The stored velocity decides whether a note on writes the level: 0x64 over a stored 100
        // plays the note alone. A real note off leaves the value, while a note on with velocity 0
        // stores 0, so the next note writes its level again.
        uint16_t velocity_after;
        // Rows that leave this out get 1. With 0, pressure neither reaches the driver nor changes
        // the velocity.
        uint16_t pressure_volume = 1;
    } const cases[] = {
        {"note off keeps the velocity", 0, 100, {{0x80, 0x3C, 0x40}}, {"0A02> f_1265_04DF(0)"}, 2, 100},
        {"note on with a new velocity",
         3,
         0,
         {{0x93, 0x3C, 0x64}},
         {"0A02> f_030C_07C4(3,3C,64)", "07C4> f_1265_02FF(3,64)", "07C4> f_1265_0400(3,3C)"},
         2,
         100},
        {"same velocity again: no volume",
         3,
         100,
         {{0x93, 0x40, 0x64}},
         {"0A02> f_030C_07C4(3,40,64)", "07C4> f_1265_0400(3,40)"},
         2,
         100},
        {"velocity 0 is a note off",
         3,
         100,
         {{0x93, 0x3C, 0x00}},
         {"0A02> f_030C_07C4(3,3C,0)", "07C4> f_1265_04DF(3)"},
         2,
         0},
        {"after a velocity-0 off the level is written again",
         3,
         0,
         {{0x93, 0x3C, 0x64}, {0x93, 0x3C, 0x00}, {0x93, 0x3C, 0x64}},
         {"0A02> f_030C_07C4(3,3C,64)", "07C4> f_1265_02FF(3,64)", "07C4> f_1265_0400(3,3C)"},
         2,
         100},
        {"key pressure sets the whole voice", 2, 100, {{0xA2, 0x11, 0x50}}, {"0A02> f_1265_02FF(2,50)"}, 2, 0x50},
        {"key pressure equal to the velocity", 2, 0x50, {{0xA2, 0x11, 0x50}}, {}, 2, 0x50},
        {"channel pressure", 4, 100, {{0xD4, 0x50}}, {"0A02> f_1265_02FF(4,50)"}, 1, 0x50},
        {"pressure without pressure volume", 4, 100, {{0xD4, 0x50}}, {}, 1, 0x50, 0},
        {"pitch bend", 1, 7, {{0xE1, 0x00, 0x60}}, {"0A02> f_1265_03A3(1,3000)"}, 2, 7},
        {"pitch bend full up", 1, 7, {{0xE1, 0x7F, 0x7F}}, {"0A02> f_1265_03A3(1,3FFF)"}, 2, 7},
        {"controller", 0, 7, {{0xB0, 0x07, 0x7F}}, {}, 2, 7},
        {"program", 5, 7, {{0xC5, 0x10}}, {}, 1, 7},
        {"channel 10 plays",
         10,
         0,
         {{0x9A, 0x24, 0x7F}},
         {"0A02> f_030C_07C4(A,24,7F)", "07C4> f_1265_02FF(A,7F)", "07C4> f_1265_0400(A,24)"},
         2,
         0x7F},
        {"channel 11 is ignored", 0, 0, {{0x9B, 0x3C, 0x64}}, {}, 2, 0},
        {"channel 12 note on is ignored", 0, 0, {{0x9C, 0x3C, 0x64}}, {}, 2, 0},
        {"channel 15 pressure is ignored", 0, 0, {{0xDF, 0x3C}}, {}, 1, 0},
        {"channel 15 bend is ignored", 0, 0, {{0xEF, 0x00, 0x40}}, {}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Has to follow SetUp, which prepares the machine afresh for each row.
        mem_write16(dg(), gd::dg::pressure_volume, c.pressure_volume);
        set_velocity(c.ch, c.velocity_before);
        int length = 0;
        for (const Bytes& e : c.events) {
            // Keeps only the last event's calls; earlier events in a row just build up the
            // velocity state.
            calls.clear();
            length = channel_event(e);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(velocity(c.ch), c.velocity_after);
    }
}

TEST_F(AdlibBackend, ChannelEventsTouchOnlyTheirOwnVoice) {
    // Different values per voice, so a write to the wrong one shows. Voice 5 takes 0x10 from the
    // note and then 0x20 from the key pressure.
    for (int ch = 0; ch < 11; ++ch) set_velocity(ch, uint16_t(0x40 + ch));
    channel_event({0x95, 0x3C, 0x10});
    channel_event({0xA5, 0x3C, 0x20});
    for (int ch = 0; ch < 11; ++ch) EXPECT_EQ(velocity(ch), ch == 5 ? 0x20 : 0x40 + ch) << ch;
}

TEST_F(AdlibBackend, MetaEventsAndSystemExclusive) {
    struct Case {
        const char* what;
        uint16_t handler;
        Bytes event;
        Strings calls;
        // Counted from the byte after the status: type, length byte and data, so tempo gives 1 + 1
        // + 3 = 5. System exclusive has no type byte, and its empty form advances by the length
        // byte alone.
        int length;
    } const cases[] = {
        {"tempo with the song's division",
         META,
         {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
         {"0D5D> f_030C_0552(C0,A120,7)"},
         5},
        {"bend range",
         META,
         {0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x03, 0x05},
         {"0D5D> f_030C_0245()", "0D5D> f_030C_0CBE(3,108,5000)", "0CBE> f_1265_01C7(5)"},
         8},
        {"percussive mode",
         META,
         {0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x02, 0x01},
         {"0D5D> f_030C_0245()", "0D5D> f_030C_0CBE(2,108,5000)", "0CBE> f_1265_00EE(1)"},
         8},
        {"unknown FM sub-type",
         META,
         {0xFF, 0x7F, 0x06, 0x00, 0x00, 0x3F, 0x01, 0x03, 0x05},
         {"0D5D> f_030C_0245()", "0D5D> f_030C_0CBE(103,108,5000)"},
         8},
        {"other maker's sequencer event", META, {0xFF, 0x7F, 0x04, 0x00, 0x00, 0x41, 0x01}, {"0D5D> f_030C_0245()"}, 6},
        {"text event", META, {0xFF, 0x01, 0x03, 'a', 'b', 'c'}, {"0D5D> f_030C_0245()"}, 5},
        {"system exclusive", SYSEX, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {"0F69> f_030C_0245()"}, 6},
        {"empty system exclusive", SYSEX, {0xF7, 0x00}, {"0F69> f_030C_0245()"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tempo bytes 07 A1 20 reach the driver call as low word A120 and high word 7. In the FM
        // events, the two bytes after 00 00 3F form the command, high byte first: 00 03 is 3, and
        // 01 03 is 103, which is passed on but leads to no driver call.
        SetUp();
        // Appears as C0, the first argument of the tempo call.
        mem_write16(fs(), gd::fd::ticks_per_quarter, 0xC0);
        const int length = dispatch(c.handler, c.event);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(mem_read8(fs(), gd::fd::track_status), 0) << "only end of track marks the track";
    }
}

TEST_F(AdlibBackend, EndOfTrackMarksTheTrackAndStaysOnItsEvent) {
    // The third track is current.
    const uint16_t elem = gd::fd::track_ptr + 8;
    // The pointer stands on the 0x2F type byte, as it does once the status byte has been read.
    mem_write16(fs(), elem, SONG_OFF + 1);
    mem_write16(fs(), elem + 2, SONG_SEG);
    mem_write16(fs(), gd::fd::cur_track_ptr, elem);
    mem_write16(fs(), gd::fd::cur_track_status, gd::fd::track_status + 2);
    mem_write8(fs(), gd::fd::track_status + 2, 0xFF);
    mem_write8(SONG_SEG, SONG_OFF, 0xFF);
    mem_write8(SONG_SEG, SONG_OFF + 1, 0x2F);
    call_music(META, {0xFF});
    EXPECT_TRUE(calls.empty());
    // The handler steps back one byte onto the 0xFF, so the position rests on the event itself,
    // while the track's status changes from 0xFF to 0x2F.
    EXPECT_EQ(mem_read16(fs(), elem), SONG_OFF);
    EXPECT_EQ(mem_read16(fs(), elem + 2), SONG_SEG);
    EXPECT_EQ(mem_read8(fs(), gd::fd::track_status + 2), 0x2F);
    EXPECT_EQ(mem_read8(fs(), gd::fd::track_status), 0);
    EXPECT_EQ(read_offset(), SONG_OFF) << "the first track stays where it was";
}

TEST_F(AdlibBackend, LongSequencerEventIsSkippedWhole) {
    // A two-byte length (0x81 0x10 = 144): an instrument for voice 6 and
    // 115 trailing bytes that go nowhere.
    Bytes e = {0xFF, 0x7F, 0x81, 0x10, 0x00, 0x00, 0x3F, 0x00, 0x01, 0x06};
    for (int i = 0; i < 28; ++i) e.push_back(uint8_t(i * 9 + 0x80));  // high bytes too: widened, not sign-extended
    while (e.size() < 4 + 144u) e.push_back(0x55);
    // One type byte, two length bytes and 144 data bytes.
    EXPECT_EQ(dispatch(META, e), 3 + 144);
    // Stops here on a wrong count, because the checks below index into calls.
    ASSERT_EQ(calls.size(), 3u);
    // The offset is 109, one more than for the short events, because the length takes two bytes.
    EXPECT_EQ(calls[1], "0D5D> f_030C_0CBE(1,109,5000)");
    // The timbre lies on the guest stack, in the FM command's frame: below
    // the status argument, two return addresses, the three arguments and
    // the saved BP.
    char want[48];
    // The final 56 is the timbre itself, 28 parameters widened to words. This address depends on
    // the exact stack layout, so a change to the frames above it moves the expected value.
    std::snprintf(want, sizeof want, "0CBE> f_1265_022C(6,%X,%X)", TEST_STACK_TOP - 2 - 4 - 6 - 4 - 2 - 56,
                  TEST_DGROUP);
    EXPECT_EQ(calls[2], want);
    // The first byte, 0x80, must arrive as 0x0080 and not 0xFF80.
    for (int i = 0; i < 28; ++i) EXPECT_EQ(last_timbre[i], uint16_t((i * 9 + 0x80) & 0xFF)) << i;
}

TEST_F(AdlibBackend, NoteRoutineCalledDirectly) {
    // The host's sound cues call it too: velocity 0 silences, the volume
    // follows the velocity.
    call_music(ADLIB_NOTE, {8, 60, 0x7F});
    call_music(ADLIB_NOTE, {8, 62, 0x7F});
    call_music(ADLIB_NOTE, {8, 62, 0});
    // Three calls give four driver calls: the first sets the level and plays, the second finds
    // 0x7F already stored and only plays, and the third releases the voice.
    EXPECT_EQ(calls, (Strings{"07C4> f_1265_02FF(8,7F)", "07C4> f_1265_0400(8,3C)", "07C4> f_1265_0400(8,3E)",
                              "07C4> f_1265_04DF(8)"}));
    EXPECT_EQ(velocity(8), 0);
}

}  // namespace
