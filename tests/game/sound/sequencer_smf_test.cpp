// The Standard MIDI File sequencer: generated songs dispatch exactly the
// events that midicsv reads from them, at their times and in track order;
// tempo events set the timer rate; songs end or start over by song_loop;
// hand-made songs cover running status after meta and system-exclusive
// events, an early first event, a division of 0 and too many tracks.
#include <algorithm>

#include "sequencer_support.h"
#include "tools/vak-testgame/testgame.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t rate_for(uint32_t tempo, uint16_t division) {
    return division == 0 ? 0 : uint16_t(int32_t(tempo / 1000) * 1194 / division);
}

// A song of the given division whose tracks hold the given event bytes
// (delta times included, end of track not added); the header chunk may
// carry extra bytes.
Bytes smf(uint16_t division, const std::vector<Bytes>& tracks, uint8_t header_extra = 0) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, uint8_t(6 + header_extra), 0, 1};
    for (uint16_t w : {uint16_t(tracks.size()), division}) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    out.insert(out.end(), header_extra, 0xEE);
    for (const Bytes& t : tracks) {
        for (char b : {'M', 'T', 'r', 'k', '\0', '\0'}) out.push_back(uint8_t(b));
        out.push_back(uint8_t(t.size() >> 8));
        out.push_back(uint8_t(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

class Sequencer : public SequencerFixture {
protected:
    void set_loop(uint8_t v) { mem_write8(fs(), gd::fd::song_loop, v); }
};

TEST_F(Sequencer, GeneratedSongsDispatchWhatMidicsvReads) {
    for (int device = 1; device <= 4; ++device) {
        for (int n : {0, 4, 7, 12, 19}) {
            SCOPED_TRACE("device " + std::to_string(device) + " song " + std::to_string(n));
            SetUp();
            const Bytes song =
                testgame::write_smf(testgame::compose_song(testgame::Device(device), n, 1), testgame::Device(device));
            uint16_t division = 0;
            const std::vector<Dispatched> want = midicsv_events(song, dir.path(), &division);
            ASSERT_FALSE(want.empty());
            place_song(n, song);
            set_loop(0);
            play(1u << 24);

            EXPECT_EQ(seq_log.events, want);
            // The default tempo at the begin, then one rate per tempo event.
            std::vector<uint16_t> rates = {rate_for(500000, division)};
            for (const Dispatched& d : want)
                if (d.status == 0xFF && d.body[0] == 0x51)
                    rates.push_back(rate_for(uint32_t(d.body[1] << 16 | d.body[2] << 8 | d.body[3]), division));
            EXPECT_EQ(seq_log.rates, rates);
            // The last tick stops the song and reports its end.
            EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
            EXPECT_EQ(std::count(seq_log.calls.begin(), seq_log.calls.end(), "f_030C_0475"), 1);
            EXPECT_EQ(mem_read32(dg(), gd::dg::song_time), want.back().clock);
            call(0x0F95);
            EXPECT_EQ(cpu.AX, 1);
        }
    }
}

TEST_F(Sequencer, LoopingSongStartsOverInTheTickItEnds) {
    const Bytes song = testgame::write_smf(testgame::compose_song(testgame::ADLIB, 5, 1), testgame::ADLIB);
    uint16_t division = 0;
    const std::vector<Dispatched> pass = midicsv_events(song, dir.path(), &division);
    const uint32_t length = pass.back().clock;
    place_song(5, song);
    set_loop(1);
    play(2 * length + length / 2);

    EXPECT_EQ(mem_read8(fs(), gd::fd::music_playing), 1);
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 0);
    std::vector<Dispatched> want;
    for (uint32_t k = 0; k < 3; ++k)
        for (Dispatched d : pass) {
            d.clock += k * length;
            if (d.clock <= 2 * length + length / 2) want.push_back(d);
        }
    EXPECT_EQ(seq_log.events, want);
    // Each pass starts at the default tempo again.
    const size_t per_pass = seq_log.rates.size() / 3;
    ASSERT_GE(per_pass, 1u);
    EXPECT_EQ(seq_log.rates[per_pass], rate_for(500000, division));
}

TEST_F(Sequencer, RunningStatusEarlyFirstEventAndTrackOrder) {
    // Track 0 begins 10 ticks in; a meta and a system-exclusive event are
    // each followed by one that reuses their status; track 1 has events at
    // the same ticks as track 0 and comes after it.
    const Bytes t0 = {10, 0x90, 60,   100,         // note on at 10, dispatched at the begin
                      5,  0xFF, 0x01, 1,    'a',   // text at 15
                      0,  0x01, 1,    'b',         // text again, running status
                      5,  0xF0, 2,    0x41, 0xF7,  // sysex at 20
                      0,  2,    0x42, 0xF7,        // sysex again, running status
                      0,  0x80, 60,   0,           // note off at 20
                      0,  62,   0,                 // another, running status
                      0,  0xFF, 0x2F, 0};
    const Bytes t1 = {15, 0xC1, 7, 5, 0xB1, 7, 99, 0, 0xFF, 0x2F, 0};
    place_song(0, smf(96, {t0, t1}));
    set_loop(0);
    play(1000);
    const std::vector<Dispatched> want = {
        {0, 0, 0x90, {60, 100}},     {15, 0, 0xFF, {0x01, 'a'}},  {15, 0, 0xFF, {0x01, 'b'}}, {15, 1, 0xC1, {7}},
        {20, 0, 0xF0, {0x41, 0xF7}}, {20, 0, 0xF0, {0x42, 0xF7}}, {20, 0, 0x80, {60, 0}},     {20, 0, 0x80, {62, 0}},
        {20, 0, 0xFF, {0x2F}},       {20, 1, 0xB1, {7, 99}},      {20, 1, 0xFF, {0x2F}},
    };
    EXPECT_EQ(seq_log.events, want);
    EXPECT_EQ(seq_log.rates, std::vector<uint16_t>{6218});
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
    // The next begin clears the end.
    seq_log = SequencerLog{};
    play(0);
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 0);
    EXPECT_EQ(seq_log.events.front(), want.front());
}

TEST_F(Sequencer, MoreThanSixteenTracks) {
    // Seventeen tracks declared and present, track i with one note at tick
    // i; a tempo event on track 0; a header chunk longer than usual.
    std::vector<Bytes> tracks;
    for (uint8_t i = 0; i < 17; ++i) tracks.push_back({i, 0x90, uint8_t(40 + i), 1, 0, 0xFF, 0x2F, 0});
    tracks[0] = {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0x90, 40, 1, 0, 0xFF, 0x2F, 0};
    place_song(0, smf(96, tracks, 4));
    set_loop(0);
    play(1000);
    EXPECT_EQ(mem_read16(fs(), gd::fd::track_count), 16);
    EXPECT_EQ(seq_log.rates, (std::vector<uint16_t>{6218, 6218}));
    std::vector<uint8_t> keys;
    for (const Dispatched& d : seq_log.events)
        if (d.status == 0x90) keys.push_back(d.body[0]);
    std::vector<uint8_t> want;
    for (uint8_t i = 0; i < 16; ++i) want.push_back(uint8_t(40 + i));
    EXPECT_EQ(keys, want);
    EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
}

TEST_F(Sequencer, LoopingSongWithoutTimeStartsOverOncePerTick) {
    place_song(0, smf(96, {{0, 0x90, 60, 1, 0, 0xFF, 0x2F, 0}}));
    set_loop(1);
    play(3);
    // Two passes at the begin (the second after the one restart of that
    // tick), then one pass per tick, each tick asking for the next at once.
    std::vector<uint32_t> notes_at;
    for (const Dispatched& d : seq_log.events)
        if (d.status == 0x90) notes_at.push_back(d.clock);
    EXPECT_EQ(notes_at, (std::vector<uint32_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(seq_log.countdowns, std::vector<uint16_t>{1});
}

// The device back-ends read the event bodies themselves: a song still
// plays out at its own times with every tempo reaching the rate.
TEST_F(Sequencer, GeneratedSongsThroughTheDeviceHandlers) {
    struct Case {
        testgame::Device device;
        uint16_t channel, meta, sysex;
    } cases[] = {
        {testgame::SPEAKER, 0x0BD9, 0x0D5D, 0x0F69},
        {testgame::ADLIB, 0x0A02, 0x0D5D, 0x0F69},
        {testgame::SC55, 0x10F3, 0x11B8, 0x1388},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.device));
        SetUp();
        mem_write8(fs(), gd::fd::music_device, uint8_t(c.device));
        use_handlers(0x030C, c.channel, c.meta, c.sysex);
        const Bytes song = testgame::write_smf(testgame::compose_song(c.device, 6, 1), c.device);
        uint16_t division = 0;
        const std::vector<Dispatched> want = midicsv_events(song, dir.path(), &division);
        place_song(6, song);
        set_loop(0);
        play(1u << 24);
        EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
        EXPECT_EQ(seq_log.clock, want.back().clock);
        EXPECT_EQ(mem_read32(dg(), gd::dg::song_time), want.back().clock);
        std::vector<uint16_t> rates = {rate_for(500000, division)};
        for (const Dispatched& d : want)
            if (d.status == 0xFF && d.body[0] == 0x51)
                rates.push_back(rate_for(uint32_t(d.body[1] << 16 | d.body[2] << 8 | d.body[3]), division));
        EXPECT_EQ(seq_log.rates, rates);
    }
}

TEST_F(Sequencer, VariableLengthQuantities) {
    struct Case {
        Bytes bytes;
        uint32_t value;
    } cases[] = {
        {{0x00}, 0},
        {{0x7F}, 0x7F},
        {{0x81, 0x00}, 0x80},
        {{0xFF, 0x7F}, 0x3FFF},
        {{0x81, 0x80, 0x80, 0x00}, 0x200000},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF},  // bits beyond 32 are lost
    };
    for (const Case& c : cases) {
        const uint16_t seg = place_song(0, c.bytes);
        mem_write16(fs(), gd::fd::track_ptr, 0);
        mem_write16(fs(), uint16_t(gd::fd::track_ptr + 2), seg);
        mem_write16(fs(), gd::fd::cur_track_ptr, gd::fd::track_ptr);
        mem_write16(fs(), uint16_t(gd::fd::cur_track_ptr + 2), fs());
        call(0x0245);
        EXPECT_EQ(cpu.AX | uint32_t(cpu.DX) << 16, c.value);
        EXPECT_EQ(mem_read16(fs(), gd::fd::track_ptr), c.bytes.size());
    }
}

// A damaged length never runs an event past its song: a system-exclusive
// message or a meta event that claims 256 MiB goes no further than the
// song's own bytes, through the MIDI back-end (which sends every byte) and
// the AdLib one (which steps over them), and the song still ends.
TEST_F(Sequencer, DamagedLengthsStayInsideTheSong) {
    const struct {
        const char* what;
        uint16_t channel, meta, sysex;
    } backends[] = {{"MIDI", 0x10F3, 0x11B8, 0x1388}, {"AdLib", 0x0A02, 0x0D5D, 0x0F69}};
    const Bytes events[] = {
        {0, 0x90, 60, 100, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 0, 0xFF, 0x2F, 0},
        {0, 0x90, 60, 100, 0, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 0, 0xFF, 0x2F, 0},
    };
    for (const auto& b : backends)
        for (const Bytes& track : events) {
            SCOPED_TRACE(std::string(b.what) + (track[5] == 0xF0 ? " sysex" : " meta"));
            SetUp();
            use_handlers(0x030C, b.channel, b.meta, b.sysex);
            const Bytes song = smf(96, {track});
            place_song(0, song);
            set_loop(0);
            play(1000);
            EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
            EXPECT_LE(std::count(seq_log.calls.begin(), seq_log.calls.end(), "f_1129_00CF"), long(song.size()));
        }
}

// A rate that no song can ask for (division 0, a tempo below a
// millisecond, a timer faster than 4.7 kHz or slower than the game timer
// can follow) stops the song instead of reaching the timer.
TEST_F(Sequencer, TempoToTimerRate) {
    struct Case {
        uint16_t division;
        uint32_t tempo;
        int rate;  // -1: the song is stopped
    } cases[] = {
        {96, 500000, 6218},
        {583, 2000000, 4096},
        {0x8000, 0xFFFFFF, 16777 * 1194 / 0x8000},  // the division is unsigned
        {96, 999, -1},
        {0, 500000, -1},
        {96, 20000, -1},    // 248: 4.8 kHz
        {1, 0xFFFFFF, -1},  // beyond 16 bits
        {24, 1000000, -1},  // 49,750: the game timer would crawl
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.division) + " " + std::to_string(c.tempo));
        seq_log = SequencerLog{};
        mem_write8(fs(), gd::fd::song_loop, 1);
        mem_write8(fs(), gd::fd::song_ended, 0);
        testing::internal::CaptureStderr();
        call(0x0552, {c.division, uint16_t(c.tempo), uint16_t(c.tempo >> 16)});
        const std::string err = testing::internal::GetCapturedStderr();
        const bool stopped =
            std::find(seq_log.calls.begin(), seq_log.calls.end(), "f_030C_0475") != seq_log.calls.end();
        if (c.rate >= 0) {
            EXPECT_EQ(seq_log.rates, std::vector<uint16_t>{uint16_t(c.rate)});
            EXPECT_FALSE(stopped);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(seq_log.rates.empty());
            EXPECT_TRUE(stopped);
            EXPECT_EQ(mem_read8(fs(), gd::fd::song_loop), 0);  // it does not start over
            EXPECT_EQ(mem_read8(fs(), gd::fd::song_ended), 1);
            EXPECT_EQ(err.substr(0, 15), "music: song 5 s");
        }
    }
}

}  // namespace
