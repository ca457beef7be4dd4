// The four song files: twenty short tunes each, written as Standard MIDI
// Files (format 1: a conductor track, then one track per channel) and
// scrambled with the song scramble byte.
//
// - The speaker's songs are monophonic: one channel, each note ended before
//   the next begins.
// - AdLib songs set their instruments, percussive mode and bend range with
//   the sequencer-specific FM events (FF 7F 00 00 3F ...); the stage and
//   boss tunes use percussive mode with drums on channels 6, 7 and 10.
// - MT-32 and SC-55 songs set programs and volume and start with a Roland
//   system-exclusive message; their drums are on channel 9.
// - Division and tempos keep the timer divisor a power of two that divides
//   0x4000, so that the game's 72.8 Hz timer keeps its rate under the music.
#include <algorithm>

#include "game/sound/song_files.h"
#include "tools/vak-testgame/testgame.h"

namespace testgame {

namespace {

constexpr uint32_t SIXTEENTH = 36;  // ticks; 291 ticks a second at divisor 4096

struct SongPlan {
    int sixteenths;
    bool minor, drums;
};
// By song number: Warning, Boss, Warp, Game Over, Title, Stage1..6,
// Top Member, opening logo, story 13..16, ending, staff roll, other logo.
const SongPlan PLANS[gd::SONG_COUNT] = {{24, true, false},  {64, true, true},   {32, false, false}, {32, true, false},
                                        {64, false, false}, {64, false, true},  {64, true, true},   {80, false, true},
                                        {64, true, true},   {96, true, true},   {64, false, true},  {48, false, false},
                                        {32, false, false}, {64, false, false}, {64, true, false},  {64, true, false},
                                        {64, false, false}, {64, false, false}, {96, false, false}, {32, true, false}};

const int MAJOR[7] = {0, 2, 4, 5, 7, 9, 11}, MINOR[7] = {0, 2, 3, 5, 7, 8, 10};

int degree_key(int root, bool minor, int degree) {
    int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    int d = degree - octave * 7;
    return root + 12 * octave + (minor ? MINOR[d] : MAJOR[d]);
}

// Channels: melody 0, bass 1, harmony 2; drums on 6, 7, 10 (AdLib
// percussive mode) or 9 (MIDI devices).
constexpr uint8_t MELODY = 0, BASS = 1, HARMONY = 2;

void add_drums(Song& song, Device device, uint32_t end) {
    for (uint32_t t = 0; t < end; t += 2 * SIXTEENTH) {
        bool beat = (t / (4 * SIXTEENTH)) * (4 * SIXTEENTH) == t;
        bool backbeat = (t / (4 * SIXTEENTH)) % 2 == 1 && beat;
        if (device == ADLIB) {
            if (beat && !backbeat) song.notes.push_back({t, SIXTEENTH, 6, 36, 110});
            if (backbeat) song.notes.push_back({t, SIXTEENTH, 7, 60, 100});
            song.notes.push_back({t, SIXTEENTH / 2, 10, 72, 70});
        } else {
            song.notes.push_back(
                {t, SIXTEENTH, 9, uint8_t(beat ? (backbeat ? 38 : 36) : 42), uint8_t(beat ? 110 : 70)});
        }
    }
}

}  // namespace

Song compose_song(Device device, int number, uint32_t seed) {
    Rng rng(seed * 7919u + uint32_t(number) * 104729u + 17);  // same tune on every device
    const SongPlan& plan = PLANS[number];
    Song song;
    song.division = SONG_DIVISION;
    song.tempos.push_back({0, SONG_TEMPO});
    uint32_t end = uint32_t(plan.sixteenths) * SIXTEENTH;
    if (number == 1) song.tempos.push_back({end / 2, SONG_TEMPO_FAST});  // the boss tune speeds up
    int root = 57 + rng.below(8);
    // Melody: a walk over the scale in notes of one to four sixteenths.
    int degree = 7 + rng.below(3);
    std::vector<Note> melody;
    for (uint32_t t = 0; t < end;) {
        uint32_t len = SIXTEENTH * uint32_t(1 + rng.below(4) / 2 * (1 + rng.below(2)));
        len = std::min(len, end - t);
        degree = std::clamp(degree + rng.range(-2, 2), 3, 13);
        if (rng.below(8) != 0)  // now and then a rest
            melody.push_back(
                {t, len, MELODY, uint8_t(degree_key(root, plan.minor, degree)), uint8_t(80 + rng.below(40))});
        t += len;
    }
    if (device == SPEAKER) {
        // One tone at a time: every note ends before the next one starts.
        for (Note& n : melody) n.length = std::max<uint32_t>(1, n.length - 4);
        song.notes = melody;
        return song;
    }
    song.notes = melody;
    for (uint32_t t = 0; t < end; t += 4 * SIXTEENTH) {
        int chord = (t / (4 * SIXTEENTH)) % 4 == 2 ? 3 : ((t / (4 * SIXTEENTH)) % 4 == 3 ? 4 : 0);
        song.notes.push_back({t, 4 * SIXTEENTH - 6, BASS, uint8_t(degree_key(root - 24, plan.minor, chord)), 100});
        song.notes.push_back(
            {t, 4 * SIXTEENTH - 6, HARMONY, uint8_t(degree_key(root - 12, plan.minor, chord + 2)), 70});
    }
    if (plan.drums) {
        add_drums(song, device, end);
        song.percussive = device == ADLIB;
    }
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    return song;
}

namespace {

void put_vlq(Bytes& b, uint32_t v) {
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = uint8_t(v & 0x7F);
    while (v >>= 7) tmp[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n) b.push_back(tmp[--n]);
}

struct Event {
    uint32_t tick;
    int order;   // among events of one tick: note offs first, then everything else in insertion order
    Bytes data;  // with its status byte
};

Bytes encode_track(std::vector<Event> events) {
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    Bytes body;
    uint32_t now = 0;
    uint8_t running = 0;
    for (const Event& e : events) {
        put_vlq(body, e.tick - now);
        now = e.tick;
        uint8_t status = e.data[0];
        if (status < 0xF0) {
            // Channel messages share a status byte with the one before.
            if (status != running) body.push_back(status);
            running = status;
        } else {
            body.push_back(status);
            running = 0;
        }
        body.insert(body.end(), e.data.begin() + 1, e.data.end());
    }
    put_vlq(body, 0);
    for (uint8_t b : {0xFF, 0x2F, 0x00}) body.push_back(b);
    Bytes chunk = {'M', 'T', 'r', 'k'};
    for (int s = 24; s >= 0; s -= 8) chunk.push_back(uint8_t(body.size() >> s));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes meta(uint8_t type, const Bytes& payload) {
    Bytes b = {0xFF, type};
    put_vlq(b, uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes fm_command(uint16_t sub_type, const Bytes& payload) {
    Bytes p = {0x00, 0x00, 0x3F, uint8_t(sub_type >> 8), uint8_t(sub_type)};
    p.insert(p.end(), payload.begin(), payload.end());
    return meta(0x7F, p);
}

Bytes sysex(const Bytes& after_f0) {
    Bytes b = {0xF0};
    put_vlq(b, uint32_t(after_f0.size()));
    b.insert(b.end(), after_f0.begin(), after_f0.end());
    return b;
}

// FM instruments: KSL MULTI FB AR SL EG DR RR TL AM VIB KSR CON for each
// operator, then the two wave selects.
const uint8_t FM_LEAD[28] = {0, 1, 4, 15, 3, 1, 3, 6, 30, 0, 1, 0, 1, 0, 1, 0, 14, 4, 1, 2, 7, 0, 0, 1, 0, 1, 1, 0};
const uint8_t FM_BASS[28] = {0, 0, 6, 15, 4, 1, 4, 8, 22, 0, 0, 0, 1, 0, 1, 0, 15, 5, 1, 3, 8, 0, 0, 0, 0, 1, 0, 0};
const uint8_t FM_PAD[28] = {1, 2, 2, 8, 2, 1, 2, 4, 34, 1, 1, 0, 1, 0, 1, 0, 7, 3, 1, 2, 5, 0, 1, 1, 0, 1, 0, 1};

}  // namespace

Bytes write_smf(const Song& song, Device device) {
    std::vector<Event> conductor;
    int order = 1;
    const char* name = "VAK TESTGAME";
    conductor.push_back({0, order++, meta(0x03, Bytes(name, name + 12))});
    for (const auto& [tick, tempo] : song.tempos)
        conductor.push_back({tick, order++, meta(0x51, {uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)})});
    if (device == ADLIB) {
        const uint8_t* timbres[3] = {FM_LEAD, FM_BASS, FM_PAD};
        for (uint8_t v = 0; v < 3; v++) {
            Bytes p = {v};
            p.insert(p.end(), timbres[v], timbres[v] + 28);
            conductor.push_back({0, order++, fm_command(1, p)});
        }
        conductor.push_back({0, order++, fm_command(2, {uint8_t(song.percussive ? 1 : 0)})});
        conductor.push_back({0, order++, fm_command(3, {2})});
    } else if (device == SPEAKER) {
        conductor.push_back({0, order++, fm_command(3, {2})});
    } else if (device == MT32) {
        // DT1 to the master volume (address 10 00 16), with its checksum.
        Bytes dt1 = {0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x16, 0x64};
        int sum = 0x10 + 0x00 + 0x16 + 0x64;
        dt1.push_back(uint8_t((128 - sum % 128) % 128));
        dt1.push_back(0xF7);
        conductor.push_back({0, order++, sysex(dt1)});
    } else {
        conductor.push_back(
            {0, order++, sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7})});  // GS reset
    }

    std::vector<uint8_t> channels;
    for (const Note& n : song.notes)
        if (std::find(channels.begin(), channels.end(), n.channel) == channels.end()) channels.push_back(n.channel);
    std::sort(channels.begin(), channels.end());

    std::vector<Bytes> chunks = {encode_track(conductor)};
    for (uint8_t ch : channels) {
        std::vector<Event> ev;
        int ord = 1;
        if (device == MT32 || device == SC55) {
            const uint8_t programs[16] = {80, 38, 48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            ev.push_back({0, ord++, {uint8_t(0xC0 | ch), programs[ch]}});
            ev.push_back({0, ord++, {uint8_t(0xB0 | ch), 7, 100}});
        }
        int k = 0;
        for (const Note& n : song.notes) {
            if (n.channel != ch) continue;
            ev.push_back({n.start, ord++, {uint8_t(0x90 | ch), n.key, n.velocity}});
            // Note off: mostly 8n; on the AdLib every other one as 9n with velocity 0.
            Bytes off =
                (device == ADLIB && k % 2) ? Bytes{uint8_t(0x90 | ch), n.key, 0} : Bytes{uint8_t(0x80 | ch), n.key, 64};
            ev.push_back({n.start + n.length, 0, off});
            k++;
        }
        if (ch == MELODY && (device == ADLIB || device == SPEAKER) && !song.notes.empty()) {
            // A bend up in the middle of the tune, and back.
            uint32_t mid = song.notes.back().start / 2;
            ev.push_back({mid, ord++, {uint8_t(0xE0 | ch), 0x00, 0x60}});
            ev.push_back({mid + 4 * SIXTEENTH, ord++, {uint8_t(0xE0 | ch), 0x00, 0x40}});
        }
        chunks.push_back(encode_track(ev));
    }

    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    put16(out, 0);  // placeholder, big-endian below
    out[10] = uint8_t(chunks.size() >> 8);
    out[11] = uint8_t(chunks.size());
    out.push_back(uint8_t(song.division >> 8));
    out.push_back(uint8_t(song.division));
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes make_song_file(Device device, uint32_t seed) {
    Bytes sizes, songs;
    for (int n = 0; n < gd::SONG_COUNT; n++) {
        Bytes smf = write_smf(compose_song(device, n, seed), device);
        put16(sizes, uint16_t(smf.size()));
        for (uint8_t b : smf) songs.push_back(b ^ song_files::SONG_SCRAMBLE_BYTE);
    }
    sizes.insert(sizes.end(), songs.begin(), songs.end());
    return sizes;
}

}  // namespace testgame
