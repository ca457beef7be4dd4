// The MIDI synthesiser's event handlers and DT1 sender: the bytes that
// reach the MPU-401's data port for each kind of event, and where each
// leaves the current track's read position. The interface is scripted as
// always ready, except where the host's silent ports are the point.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "game/routines.h"
#include "image/game_data.h"
#include "midi_port_log.h"
#include "runtime/calls/recomp.h"
#include "support/processes.h"

namespace {

using namespace gd;

// The bytes under test sit at 5000:0100, so an end-of-track handler that steps back one byte lands
// on 00FF without wrapping the offset.
constexpr uint16_t TRACK_SEG = 0x5000, TRACK_OFF = 0x0100;
constexpr int TRACK = 2;

uint16_t fs() { return uint16_t(load_segment + FAR_DATA_REL); }
// A table entry is a far pointer, offset word first and segment word second, so track 2's entry
// starts 8 bytes into the table. read_pos looks at the offset word alone, because the segment
// stays put while a track is read.
uint16_t entry_off() { return uint16_t(fd::track_ptr + 4 * TRACK); }
uint16_t read_pos() { return mem_read16(fs(), entry_off()); }

// The sequencer's variable-length quantity reader, as the handlers use it.
int length_reads = 0;
// Takes seven bits from each byte, highest group first, until a byte has bit 7 clear: 81 00 gives
// 1, then (1 << 7) + 0 = 128. It ignores its arguments and works on the entry of the track under
// test. The result goes back in DX:AX.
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
    // The new position must go back into the table entry, since the handler goes on from there to
    // the payload. Without this store it would take the length bytes for data.
    mem_write16(fs(), entry_off(), pos);
    cpu->AX = uint16_t(v);
    cpu->DX = uint16_t(v >> 16);
    // A double stands in for a far routine and has to return for itself: adding 4 drops the return
    // offset and segment and leaves the arguments for the caller to remove.
    cpu->SP = uint16_t(cpu->SP + 4);
}

std::vector<std::vector<uint16_t>> retimes;  // (division, tempo low, tempo high)
// Records the three argument words and changes nothing else, so a test can tell whether the
// scheduler was retimed and with which values.
void retime_double(CpuState* cpu) {
    retimes.push_back({recomp::arg(cpu, 0), recomp::arg(cpu, 1), recomp::arg(cpu, 2)});
    cpu->SP = uint16_t(cpu->SP + 4);
}

struct EventCase {
    const char* what;
    uint8_t status;
    std::vector<uint8_t> stored;  // at the read position
    std::vector<uint8_t> sent;
    // Bytes consumed from the read position on, length bytes included even though they are not
    // sent. The status byte is not counted, because it lies before the position.
    int advance;
};

class MidiEvents : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        install_port_doubles();
        mpu.status_default = 0x80;  // ready for a byte, nothing to read
        length_reads = 0;
        retimes.clear();
        register_double(0x030C, 0x0245, vlq_double, "f_030C_0245");
        register_double(0x030C, 0x0552, retime_double, "f_030C_0552");
        register_recompiled();
        // The handlers reach the track through two far pointers. This one leads to the table entry
        // and not to the event bytes, so a moved position shows up in the entry itself; the next
        // one leads to the track's status byte in the same segment.
        mem_write16(fs(), fd::cur_track_ptr, entry_off());
        mem_write16(fs(), fd::cur_track_ptr + 2, fs());
        mem_write16(fs(), fd::cur_track_status, uint16_t(fd::track_status + TRACK));
        mem_write16(fs(), fd::cur_track_status + 2, fs());
        // This value comes back as the first word of the recorded retime call, so the tempo test
        // expects 96 there.
        mem_write16(fs(), fd::ticks_per_quarter, 96);
    }
    // The event's bytes at the read position, followed by a byte that must
    // never be sent.
    void track(std::vector<uint8_t> bytes) {
        bytes.push_back(0xEE);
        for (size_t i = 0; i < bytes.size(); ++i) mem_write8(TRACK_SEG, uint16_t(TRACK_OFF + i), bytes[i]);
        mem_write16(fs(), entry_off(), TRACK_OFF);
        mem_write16(fs(), entry_off() + 2, TRACK_SEG);
        // The port log starts afresh with each track, while length_reads, retimes and the track's
        // status byte carry on from case to case. That is why the meta event test can expect one
        // total for its whole table.
        port_log.clear();
    }
    int advanced() const { return int16_t(read_pos() - TRACK_OFF); }
    uint8_t track_status() const { return mem_read8(fs(), uint16_t(fd::track_status + TRACK)); }

    // Each case through the handler at 030C:off.
    void play(uint16_t off, const std::vector<EventCase>& cases) {
        for (const EventCase& c : cases) {
            SCOPED_TRACE(c.what);
            track(c.stored);
            // The status byte is the handler's sole argument; everything else it has to fetch from
            // the track.
            call_routine(&cpu, 0x030C, off, {c.status});
            EXPECT_EQ(midi_bytes_sent(), c.sent);
            EXPECT_EQ(advanced(), c.advance);
        }
    }
};

TEST_F(MidiEvents, ChannelEventsGoOutWithTheirStatusByte) {
    // The status decides how many data bytes follow: one for Cn and Dn, two for the rest. The two
    // short events have a 55 stored after their data byte, which must be neither sent nor skipped,
    // hence their advance of 1.
    const std::vector<EventCase> cases{
        {"note off", 0x80, {0x3C, 0x40}, {0x80, 0x3C, 0x40}, 2},
        {"note on (also under running status)", 0x9F, {0x3C, 0x64}, {0x9F, 0x3C, 0x64}, 2},
        {"key pressure", 0xA5, {0x40, 0x10}, {0xA5, 0x40, 0x10}, 2},
        {"controller", 0xB9, {0x07, 0x7F}, {0xB9, 0x07, 0x7F}, 2},
        {"program change", 0xC3, {0x30, 0x55}, {0xC3, 0x30}, 1},
        {"channel pressure", 0xDA, {0x22, 0x55}, {0xDA, 0x22}, 1},
        {"pitch bend", 0xE0, {0x00, 0x40}, {0xE0, 0x00, 0x40}, 2},
    };
    play(0x10F3, cases);
}

TEST_F(MidiEvents, EveryChannelPasses) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
        track({0x3C, 0x64});
        // The low four bits of the status are the channel, and the byte has to come out with them
        // unchanged, from 90 to 9F.
        call_routine(&cpu, 0x030C, 0x10F3, {uint16_t(0x90 | ch)});
        EXPECT_EQ(midi_bytes_sent(), (std::vector<uint8_t>{uint8_t(0x90 | ch), 0x3C, 0x64})) << int(ch);
    }
}

TEST_F(MidiEvents, MetaEventsOtherThanEndAndTempoPassWithoutTheirLength) {
    std::vector<uint8_t> long_text{0x01, 0x81, 0x00};  // length 128 in two bytes
    std::vector<uint8_t> long_sent{0xFF, 0x01};
    for (int i = 0; i < 128; ++i) {
        // The text runs from 20 to 79 and starts again, so a dropped or repeated byte shifts the
        // sequence and shows in the comparison. All values stay below 80.
        long_text.push_back(uint8_t(0x20 + i % 90));
        long_sent.push_back(uint8_t(0x20 + i % 90));
    }
    // The advance is the type byte, the length bytes and the payload together. For the long text
    // that is 1 + 2 + 128 = 131, while 2 + 128 = 130 bytes go out.
    const std::vector<EventCase> cases{
        {"track name", 0xFF, {0x03, 0x05, 'I', 'n', 't', 'r', 'o'}, {0xFF, 0x03, 'I', 'n', 't', 'r', 'o'}, 7},
        {"text of 128 bytes", 0xFF, long_text, long_sent, 131},
        {"sequencer-specific", 0xFF, {0x7F, 0x03, 0x41, 0x10, 0x42}, {0xFF, 0x7F, 0x41, 0x10, 0x42}, 5},
        {"empty marker", 0xFF, {0x06, 0x00}, {0xFF, 0x06}, 2},
    };
    play(0x11B8, cases);
    // One read for each of the four cases, the empty marker included: a length of zero still has
    // to be consumed.
    EXPECT_EQ(length_reads, 4);
    EXPECT_TRUE(retimes.empty());
    EXPECT_EQ(track_status(), 0);
}

TEST_F(MidiEvents, EndOfTrackMarksTheTrackAndStepsBackOntoTheMetaByte) {
    track({0x2F, 0x00});
    call_routine(&cpu, 0x030C, 0x11B8, {0xFF});
    EXPECT_TRUE(port_log.empty());
    // 2F is below 80 and so can't be mistaken for a status byte. The playback loop further down
    // uses it as its signal to stop.
    EXPECT_EQ(track_status(), 0x2F);
    // The position was on the type byte, just past the FF. Going back one leaves the track on that
    // FF, with neither the type nor the length consumed.
    EXPECT_EQ(advanced(), -1);
    EXPECT_EQ(length_reads, 0);
}

TEST_F(MidiEvents, TempoRetimesTheSchedulerAndSendsNothing) {
    // 0x07A120 = 500,000 us per quarter; the length byte is not looked at.
    track({0x51, 0x09, 0x07, 0xA1, 0x20});
    call_routine(&cpu, 0x030C, 0x11B8, {0xFF});
    EXPECT_TRUE(port_log.empty());
    // Type, length and three tempo bytes make 5. Had the stored length of 9 been followed, the
    // advance would be 11.
    EXPECT_EQ(advanced(), 5);
    // The tempo is stored high byte first, so 07 A1 20 becomes the low word A120 and the high word
    // 0007, passed in that order after the division.
    EXPECT_EQ(retimes, (std::vector<std::vector<uint16_t>>{{96, 0xA120, 0x0007}}));
    EXPECT_EQ(length_reads, 0);
}

TEST_F(MidiEvents, SystemExclusiveGoesOutAsStoredWithoutTheLength) {
    // The position starts on the length here, as these events have no type byte: 1 + 4 = 5 for the
    // first case. Its closing F7 is part of the payload. The handler adds none of its own, as the
    // other two cases show.
    const std::vector<EventCase> cases{
        {"F0 with its closing F7 stored", 0xF0, {0x04, 0x41, 0x10, 0x42, 0xF7}, {0xF0, 0x41, 0x10, 0x42, 0xF7}, 5},
        {"F7 escape", 0xF7, {0x02, 0x43, 0x12}, {0xF7, 0x43, 0x12}, 3},
        {"empty", 0xF0, {0x00}, {0xF0}, 1},
    };
    play(0x1388, cases);
}

// The wire bytes that a MIDI event of midicsv's listing becomes on the way
// to the synthesiser: channel events whole, meta events without their
// length, tempo and end of track not at all, system exclusive without its
// length. Tempo values are collected apart.
std::vector<uint8_t> wire_bytes_of_csv(const std::string& csv, std::vector<uint32_t>& tempos) {
    static const std::map<std::string, uint8_t> channel{{"Note_off_c", 0x80},        {"Note_on_c", 0x90},
                                                        {"Poly_aftertouch_c", 0xA0}, {"Control_c", 0xB0},
                                                        {"Program_c", 0xC0},         {"Channel_aftertouch_c", 0xD0},
                                                        {"Pitch_bend_c", 0xE0}};
    static const std::map<std::string, uint8_t> text{
        {"Text_t", 1},  {"Copyright_t", 2}, {"Title_t", 3},    {"Instrument_name_t", 4},
        {"Lyric_t", 5}, {"Marker_t", 6},    {"Cue_point_t", 7}};
    std::vector<uint8_t> out;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // Splits at each comma and strips the blanks in front of a field. The names and texts in
        // the track under test contain no commas, so a quoted string stays in one field.
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x.substr(x.find_first_not_of(' ')));
        // The record type is the third field, so a shorter line has nothing to offer.
        if (f.size() < 3) continue;
        const std::string& kind = f[2];
        std::vector<unsigned> n;
        // A quoted string counts as 0 to keep the numbers in their places. n[0] is then the
        // channel of a channel event, the length of a system exclusive or sequencer-specific one,
        // and the value of a tempo.
        for (size_t i = 3; i < f.size(); ++i) n.push_back(unsigned(std::stoul(f[i].front() == '"' ? "0" : f[i])));
        if (auto c = channel.find(kind); c != channel.end()) {
            out.push_back(uint8_t(c->second | n[0]));
            if (kind == "Pitch_bend_c") {
                // The listing gives a bend as one 14-bit number, which travels as its low seven
                // bits and then its high seven. E2 11 47 is listed as 9105: 9105 & 7F is 11, and
                // 9105 >> 7 is 47.
                out.push_back(uint8_t(n[1] & 0x7F));
                out.push_back(uint8_t(n[1] >> 7));
            } else {
                for (size_t i = 1; i < n.size(); ++i) out.push_back(uint8_t(n[i]));
            }
        } else if (auto t = text.find(kind); t != text.end()) {
            // The text is cut from the raw line, between the first quote and the last, because n
            // holds just a 0 in its place.
            const std::string s = line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
            out.push_back(0xFF);
            out.push_back(t->second);
            out.insert(out.end(), s.begin(), s.end());
        } else if (kind == "Sequencer_specific" || kind == "System_exclusive" || kind == "System_exclusive_packet") {
            out.push_back(kind == "Sequencer_specific" ? 0xFF : kind == "System_exclusive" ? 0xF0 : 0xF7);
            if (kind == "Sequencer_specific") out.push_back(0x7F);
            // Starts at 1 to leave out n[0], the length, which the handlers don't send either.
            for (size_t i = 1; i < n.size(); ++i) out.push_back(uint8_t(n[i]));
        } else if (kind == "Tempo") {
            // Tempos are kept apart to be compared with the retime call. Records that match no
            // branch, such as the end of the track, add nothing to the wire bytes.
            tempos.push_back(n[0]);
        }
    }
    return out;
}

TEST_F(MidiEvents, ATrackPlayedThroughTheHandlersMatchesMidicsvsReading) {
    // Every kind of event, running status included, and a two-byte length.
    std::vector<uint8_t> trk{0x00, 0xFF, 0x03, 0x05, 'I',  'n',  't',  'r',  'o',  0x00, 0x90, 0x3C, 0x64, 0x10,
                             0x3E, 0x50, 0x00, 0xC1, 0x05, 0x00, 0xF0, 0x04, 0x41, 0x10, 0x42, 0xF7, 0x00, 0xFF,
                             0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xE2, 0x11, 0x47, 0x00, 0xFF, 0x7F, 0x02, 0x01,
                             0x02, 0x00, 0xF7, 0x02, 0x43, 0x12, 0x00, 0xA0, 0x3C, 0x10, 0x00, 0xD3, 0x22, 0x00,
                             0xB4, 0x07, 0x7F, 0x81, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x01, 0x81, 0x04};
    // Fills the text event announced by the length 81 04, which is 128 + 4 = 132.
    for (int i = 0; i < 132; ++i) trk.push_back(uint8_t('a' + i % 26));
    // 3E 00 comes without a status byte. It is a note off under the 80 from before the text event,
    // so a meta event must leave the running status alone. The end of the track follows.
    for (uint8_t b : {0x00, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}) trk.push_back(b);

    TempDir dir;
    {
        // The inner block closes the stream, so the whole file is on disk before midicsv opens it.
        std::ofstream f(dir.file("t.mid"), std::ios::binary);
        // Format 0, one track, 96 ticks per quarter. The track length is four bytes, high byte
        // first, with the upper two fixed at zero; the 208 bytes of this track give 00 00 00 D0.
        const uint8_t header[] = {'M',
                                  'T',
                                  'h',
                                  'd',
                                  0,
                                  0,
                                  0,
                                  6,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,
                                  96,
                                  'M',
                                  'T',
                                  'r',
                                  'k',
                                  0,
                                  0,
                                  uint8_t(trk.size() >> 8),
                                  uint8_t(trk.size())};
        f.write(reinterpret_cast<const char*>(header), sizeof header);
        f.write(reinterpret_cast<const char*>(trk.data()), std::streamsize(trk.size()));
    }
    const std::string csv = run_command("midicsv " + dir.file("t.mid") + " 2>&1");
    // Stops here with the command's output, error text included, if midicsv did not get to the end
    // of the track. Otherwise the comparison would be against a partial listing.
    ASSERT_NE(csv.find("End_track"), std::string::npos) << csv;
    std::vector<uint32_t> tempos;
    const std::vector<uint8_t> expected = wire_bytes_of_csv(csv, tempos);

    // The sequencer's side, as far as the handlers need it: skip the delta
    // time, take the status (or keep the running one) and dispatch.
    track(trk);
    const uint16_t status_off = uint16_t(fd::track_status + TRACK);
    // The track holds 16 events, so the limit of 100 matters just when a handler loses its place
    // or fails to mark the end.
    for (int events = 0; events < 100 && track_status() != 0x2F; ++events) {
        uint16_t pos = read_pos();
        // The delta time ends with the first byte below 80, which the loop consumes as well: 81 00
        // moves the position by two.
        while (mem_read8(TRACK_SEG, pos++) & 0x80) {
        }
        uint8_t status = mem_read8(TRACK_SEG, pos);
        if (status & 0x80) {
            ++pos;
            // Statuses from F0 up are not remembered, so the last channel status survives meta and
            // system exclusive events.
            if (status < 0xF0) mem_write8(fs(), status_off, status);
        } else {
            // The byte just read is already the first data byte, so the position stays on it.
            status = track_status();
        }
        // The handlers expect the position just past the status: on the type of a meta event, the
        // length of a system exclusive one, or the first data byte of a channel event.
        mem_write16(fs(), entry_off(), pos);
        const uint16_t handler = status == 0xFF ? 0x11B8 : status >= 0xF0 ? 0x1388 : 0x10F3;
        call_routine(&cpu, 0x030C, handler, {status});
    }
    EXPECT_EQ(track_status(), 0x2F);
    // The track ends in FF 2F 00, so the FF is at index 208 - 3 = 205.
    EXPECT_EQ(read_pos(), TRACK_OFF + trk.size() - 3) << "left on the end-of-track meta byte";
    EXPECT_EQ(midi_bytes_sent(), expected);
    ASSERT_EQ(tempos.size(), 1u);
    ASSERT_EQ(retimes.size(), 1u);
    EXPECT_EQ(retimes[0][1] | uint32_t(retimes[0][2]) << 16, tempos[0]);
}

TEST_F(MidiEvents, EachByteWaitsForTheInterfaceAndTheHostsPortsStillGetEveryByte) {
    mpu.status_default = -1;  // the host's ports: always busy
    track({0x3C, 0x64});
    call_routine(&cpu, 0x030C, 0x10F3, {0x90});
    EXPECT_EQ(midi_bytes_sent(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    // Each of the three bytes gives up after 256 status reads and is then written anyway.
    EXPECT_EQ(count_reads(0x331), 3 * 256);
    EXPECT_EQ(advanced(), 2);
}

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
        const int16_t count = c.count == -1 ? int16_t(c.body.size()) : c.count;
        call_routine(&cpu, 0x030C, 0x18E6, {BODY_OFF, BODY_SEG, uint16_t(count)});
        const std::vector<uint8_t> sent = midi_bytes_sent();
        EXPECT_EQ(sent, c.sent) << "count " << count;
        // Address, data and checksum add up to a multiple of 128.
        unsigned sum = 0;
        // Skips the five leading bytes and the closing F7. In the first case 40 + 00 + 7F + 00 is
        // BF, or 191; the checksum 41 brings it to 256, twice 128.
        for (size_t i = 5; i + 1 < sent.size(); ++i) sum += sent[i];
        EXPECT_EQ(sum % 128, 0u);
    }
}

}  // namespace
