// The far-call hooks, with test doubles at the hooked addresses and at the
// routines that the hooks call: sound cues, arranged music following song
// start and stop, the infinite shield, the jingle and the key sequence.
#include "app/hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "image/arranged_tracks.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/object_states.h"
#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/opl.h"
#include "support/machine.h"
#include "support/processes.h"

namespace {
using gd::hp::EXPLODING;
using gd::hp::FULL_SHIELD;

// One arrival at a double, as read from the guest stack and memory. The tests compare whole
// records with the defaulted ==, so one vector comparison checks the order of the calls, their
// return addresses, their arguments and the flag together.
struct Call {
    uint16_t seg, off;        // load-relative
    uint16_t ret_cs, ret_ip;  // as pushed (ret_cs absolute)
    // The double reads arg0 even for a routine that is called without arguments; it then holds
    // whatever word lay on the stack above the return address.
    uint16_t arg0, arg1;      // arg1 only for the two-word note on
    uint8_t speaker_effect;   // DGROUP's flag when the call arrived
    bool operator==(const Call&) const = default;
};
// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. The flag is
// cast to int because a uint8_t would print as a character.
void PrintTo(const Call& c, std::ostream* os) {
    *os << std::hex << c.seg << ":" << c.off << " from " << c.ret_cs << ":" << c.ret_ip << " (" << c.arg0 << ", "
        << c.arg1 << ") flag " << int(c.speaker_effect);
}
// The doubles append here in order of arrival. It is a global because a double receives nothing
// but the CpuState; its own address comes from its template arguments.
std::vector<Call> calls;

// Both segments are worked out on each call from load_segment, with the sum cut to 16 bits as in
// real-mode segment arithmetic.
uint16_t dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }
uint16_t far_data() { return uint16_t(load_segment + gd::FAR_DATA_REL); }

// A double records its call, clobbers SI and DI, and returns far.
template <uint16_t SEG, uint16_t OFF>
void double_routine(CpuState* cpu) {
    // On arrival SS:SP points at the return IP, with the return CS at SP+2, the first argument at
    // SP+4 and the second at SP+6. Each offset is cut to 16 bits so that it wraps within the stack
    // segment.
    calls.push_back(Call{SEG, OFF, mem_read16(cpu->SS, uint16_t(cpu->SP + 2)), mem_read16(cpu->SS, cpu->SP),
                         mem_read16(cpu->SS, uint16_t(cpu->SP + 4)),
                         uint16_t(SEG == 0x1265 && OFF == 0x0400 ? mem_read16(cpu->SS, uint16_t(cpu->SP + 6)) : 0),
                         mem_read8(dgroup(), gd::dg::speaker_effect_active)});
    // Clobbering SI and DI lets a test notice a hook that calls a double and does not restore the
    // caller's values.
    cpu->SI = 0xDEAD;
    cpu->DI = 0xBEEF;
    cpu->AX = OFF;
    // A far return pops IP and CS, four bytes. The arguments stay on the stack for the caller to
    // remove.
    cpu->SP = uint16_t(cpu->SP + 4);
}

// The song start stops the previous song from inside itself.
void song_start_double(CpuState* cpu) {
    // This records the start and already pops its return address.
    double_routine<0x030C, 0x002C>(cpu);
    // Takes the return address back onto the stack, so that the nested call pushes below it, as it
    // would from inside the routine, and does not overwrite it.
    cpu->SP = uint16_t(cpu->SP - 4);
    // The return address 030C:004E lies inside the song start. It is what sets this stop apart
    // from one that comes from elsewhere.
    call_far(cpu, nullptr, 0x030C, 0x0475, uint16_t(load_segment + 0x030C), 0x004E);
    cpu->SP = uint16_t(cpu->SP + 4);
}

// The return address that guest_call pushes. It differs from 030C:004E, so a stop sent through
// guest_call counts as coming from outside the song start.
constexpr uint16_t CALLER_SEG = 0x0000, CALLER_IP = 0x7777;

// Puts doubles at the hooked routines and at those the hooks call, then installs the hooks over
// them. A test goes in through guest_call and reads the result from the call log and guest memory.
class HooksTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        calls.clear();
        register_double(0x1265, 0x04DF, double_routine<0x1265, 0x04DF>);
        register_double(0x1265, 0x0400, double_routine<0x1265, 0x0400>);
        register_double(0x0E0C, 0x0090, double_routine<0x0E0C, 0x0090>);
        register_double(0x030C, 0x1511, double_routine<0x030C, 0x1511>);
        // The song start has its own double because the hook has to cope with the stop that
        // happens inside it.
        register_double(0x030C, 0x002C, song_start_double);
        register_double(0x030C, 0x0475, double_routine<0x030C, 0x0475>);
        register_double(0x030C, 0x0002, double_routine<0x030C, 0x0002>);
        register_double(0x0D81, 0x0562, double_routine<0x0D81, 0x0562>);
        register_double(0x0D81, 0x0514, double_routine<0x0D81, 0x0514>);
        register_double(0x0000, 0x1D38, double_routine<0x0000, 0x1D38>);
        register_double(0x0000, 0x0B00, double_routine<0x0000, 0x0B00>);
        register_double(0x0000, 0x0E9D, double_routine<0x0000, 0x0E9D>);
        // The music module's segment words, as in the DOS program's image.
        mem_write16(dgroup(), gd::dg::music_dgroup_seg, dgroup());
        mem_write16(dgroup(), gd::dg::music_far_data_seg, far_data());
        // The output rate matters later: the jingle test works out from 44100 at which output
        // frame a given jingle sample is heard.
        ASSERT_EQ(audio_init(44100, false), 0);
        install_hooks();
    }

    // A far call from recompiled code with word arguments; returns whether
    // the routine itself ran. The stack must balance.
    bool guest_call(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {}) {
        // Follows the C calling convention: the caller pushes the arguments and removes them after
        // the return. With SP restored that way, the closing comparison fails if a hook or a
        // double pops too much or too little.
        uint16_t sp = cpu.SP;
        push_args(&cpu, args);
        size_t before = calls.size();
        // Known values for a handled call to hand back; the doubles overwrite both registers.
        cpu.SI = 0x1111;
        cpu.DI = 0x2222;
        call_far(&cpu, nullptr, seg, off, uint16_t(load_segment + CALLER_SEG), CALLER_IP);
        cpu.SP = uint16_t(cpu.SP + 2 * args.size());
        EXPECT_EQ(cpu.SP, sp);
        // Searches every record added by this call, not just the last, because a hook may call
        // other routines and the song start's double logs a nested stop after itself.
        for (size_t i = before; i < calls.size(); ++i)
            if (calls[i].seg == seg && calls[i].off == off) return true;
        return false;
    }
    void set_device(uint8_t device) { mem_write8(far_data(), gd::fd::music_device, device); }
    uint16_t shield() { return mem_read16(far_data(), gd::fd::player_ship + gd::ship::shield); }
    void set_shield(uint16_t v) { mem_write16(far_data(), gd::fd::player_ship + gd::ship::shield, v); }
};

// The cue routine's segment once loaded, 0x0800 + 0x030C = 0x0B0C. It is a constant, so the test
// that uses it for the cues first asserts that load_segment is 0x0800.
const uint16_t CUE_CS = 0x0800 + 0x030C;

// The expected record of a note off. The second argument is 0 because the double reads that word
// for 1265:0400 alone.
Call note_off(uint16_t voice) { return {0x1265, 0x04DF, CUE_CS, 0x155D, voice, 0, 0}; }
Call note_on(uint16_t voice, uint16_t note) { return {0x1265, 0x0400, CUE_CS, 0x156D, voice, note, 0}; }

// Cue 0 on device 2 and cue 1 on the three devices tried are handled by the hook, which calls the
// note and tone routines itself; the other combinations fall through to the routine.
TEST_F(HooksTest, SoundCues) {
    ASSERT_EQ(load_segment, 0x0800);
    // The flag is expected to be 1 in this record, so the hook must set it before it starts the
    // tone, not after.
    Call tone{0x0E0C, 0x0090, CUE_CS, 0x169E, 400, 0, 1};
    auto with_flag = [](Call c) {
        c.speaker_effect = 1;
        return c;
    };
    // When routine_runs is true the loop stops after checking that, so host_calls and opl_writes
    // describe handled cues only.
    struct Case {
        uint16_t cue;
        uint8_t device;
        bool routine_runs;
        std::vector<Call> host_calls;
        bool opl_writes;
    } cases[] = {
        {0, 2, false, {note_off(8), note_on(8, 60)}, false},
        {0, 1, true, {}, false},
        {0, 0, true, {}, false},
        {0, 3, true, {}, false},
        {1,
         2,
         false,
         {tone, with_flag(note_off(6)), with_flag(note_on(6, 36)), with_flag(note_off(8)), with_flag(note_on(8, 32)),
          with_flag(note_off(9)), with_flag(note_on(9, 60))},
         true},
        {1, 1, false, {tone}, false},
        {1, 0, false, {tone}, false},
        {2, 2, true, {}, false},
        {2, 1, true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cue " << c.cue << " device " << int(c.device));
        calls.clear();
        opl_ring_reset();
        mem_write8(dgroup(), gd::dg::speaker_effect_active, 0);
        set_device(c.device);
        EXPECT_EQ(guest_call(0x030C, 0x1511, {c.cue}), c.routine_runs);
        // A routine that ran has clobbered SI and DI through its double, so the register checks
        // below hold only for cues that the hook handled.
        if (c.routine_runs) continue;
        EXPECT_EQ(calls, c.host_calls);
        EXPECT_EQ(cpu.SI, 0x1111);
        EXPECT_EQ(cpu.DI, 0x2222);
        // Reads from index 0 up to the head, which gives this case's writes because the ring was
        // reset at the top of the loop.
        std::vector<uint32_t> writes(opl_ring, opl_ring + opl_ring_head.load());
        if (c.opl_writes)
            EXPECT_EQ(writes, (std::vector<uint32_t>{0x05000, 0x05300, 0x05200, 0x05400, 0x05500}));
        else
            EXPECT_TRUE(writes.empty());
        // Cue 1 leaves the flag set when the hook returns; cue 0 never touches it.
        EXPECT_EQ(mem_read8(dgroup(), gd::dg::speaker_effect_active), c.cue == 1 ? 1 : 0);
    }
}

// Adds a real folder of arranged tracks. Two files exist, so a song whose track name matches
// neither has nothing to open.
class HooksMusicTest : public HooksTest {
protected:
    void SetUp() override {
        HooksTest::SetUp();
        std::string folder = dir.file("enhanced_music");
        std::filesystem::create_directories(folder);
        // The tests need the sox program: it writes a tenth of a second of a 300 Hz tone as 16-bit
        // stereo, and a failure ends the set-up.
        for (const char* name : {"stage1.wav", "boss.wav"})
            ASSERT_EQ(command_status("sox -n -r 44100 -c 2 -b 16 " + folder + "/" + name + " synth 0.1 sine 300"), 0);
        const char* folders[] = {folder.c_str()};
        arranged_set_folders(folders, 1);
        arranged_enable(1);
        arranged_set_track_names(arranged_tracks::NAMES);
    }
    // Takes the segment as an argument so that a test can keep different song numbers in two
    // segments and see which one the hook reads.
    void set_song(uint16_t seg, uint8_t song) { mem_write8(seg, gd::dg::song_number, song); }
    TempDir dir;
};

TEST_F(HooksMusicTest, SongStartAndStopDriveTheTrack) {
    set_song(dgroup(), 5);
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    // The start's own stop ran (returning to 030C:004E) but the track plays.
    ASSERT_EQ(calls.size(), 2u);
    // The stop takes no arguments, so the two argument fields are copied from the record itself to
    // leave them out of the comparison. The return address and the flag are what is checked.
    EXPECT_EQ(calls[1], (Call{0x030C, 0x0475, CUE_CS, 0x004E, calls[1].arg0, calls[1].arg1, 0}));
    EXPECT_TRUE(arranged_active());
    // A stop from anywhere else ends it; the routine still runs.
    EXPECT_TRUE(guest_call(0x030C, 0x0475));
    EXPECT_FALSE(arranged_active());

    // Starting another song replaces the track, or closes it when the song
    // has none.
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    // Song 5 has a track and song 9 has none, so an inactive player here shows that the second
    // start closed the first track.
    set_song(dgroup(), 9);
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    EXPECT_FALSE(arranged_active());

    // The song number's segment comes from the music module's word, or
    // from ES when that word is 0.
    set_song(dgroup(), 9);
    // DGROUP says song 9, which has no track, and this segment says song 1, which has one. An
    // active track therefore proves that the number was read from here.
    uint16_t other = 0x5000;
    set_song(other, 1);
    mem_write16(dgroup(), gd::dg::music_dgroup_seg, other);
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    EXPECT_TRUE(arranged_active());
    // Ends the track first, so that the next check can pass only through the start that follows.
    guest_call(0x030C, 0x0475);
    mem_write16(dgroup(), gd::dg::music_dgroup_seg, 0);
    cpu.ES = other;
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    EXPECT_TRUE(arranged_active());

    // Other routines of the music module run untouched.
    EXPECT_TRUE(guest_call(0x030C, 0x0002));
    EXPECT_TRUE(arranged_active());

    // With the option off, song starts open nothing.
    arranged_enable(0);
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    EXPECT_FALSE(arranged_active());
}

// The built-in image's module segment words lead the hooks to song_number
// in DGROUP and music_device in far_data_seg.
TEST_F(HooksMusicTest, BuiltInImageSegmentWords) {
    // The copy must come before the song and device are set. It writes guest memory from the load
    // segment on and replaces the segment words that SetUp wrote by hand.
    std::copy(builtin_image(), builtin_image() + BUILTIN_IMAGE_BYTES, guest_mem + linear(load_segment, 0));
    mem_write8(far_data(), gd::fd::music_device, 2);
    set_song(dgroup(), 5);
    EXPECT_TRUE(guest_call(0x030C, 0x002C));
    EXPECT_TRUE(arranged_active());
    // Drops the song start's records so that the comparison below sees the cue's calls alone.
    calls.clear();
    EXPECT_FALSE(guest_call(0x030C, 0x1511, {0}));
    EXPECT_EQ(calls, (std::vector<Call>{note_off(8), note_on(8, 60)}));
}

// With the option on, neither routine runs and the shield is filled, but only 0D81:0562 also sets
// the flash. With it off, the doubles run and change nothing, so the shield stays at 3.
TEST_F(HooksTest, InfiniteShields) {
    struct Case {
        int infinite;
        uint16_t off;
        bool runs;
        uint16_t shield_after;
        uint8_t blink_after;
    } cases[] = {
        {1, 0x0562, false, FULL_SHIELD, gd::ship::HIT_FLASH},
        {1, 0x0514, false, FULL_SHIELD, 0},
        {0, 0x0562, true, 3, 0},
        {0, 0x0514, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.infinite << " " << std::hex << c.off);
        // The option is set before the shield, so the call meets a shield of 3 whatever the setter
        // does.
        set_infinite_shields(c.infinite);
        set_shield(3);
        mem_write8(far_data(), gd::fd::player_ship + gd::ship::flash, 0);
        EXPECT_EQ(guest_call(0x0D81, c.off), c.runs);
        EXPECT_EQ(shield(), c.shield_after);
        EXPECT_EQ(mem_read8(far_data(), gd::fd::player_ship + gd::ship::flash), c.blink_after);
    }

    // Each game frame ends the title and, with the option, fills the
    // shield and the shield option.
    set_infinite_shields(1);
    set_shield(2);
    EXPECT_TRUE(guest_call(0x0000, 0x1D38));
    EXPECT_EQ(title_screen_active, 0);
    EXPECT_EQ(shield(), FULL_SHIELD);
    EXPECT_EQ(mem_read8(dgroup(), gd::dg::shield_option), FULL_SHIELD);
    for (uint16_t screen : {0x0B00, 0x0E9D}) {
        // Cleared before each screen, so that the 1 can only come from this call.
        title_screen_active = 0;
        EXPECT_TRUE(guest_call(0x0000, screen));
        EXPECT_EQ(title_screen_active, 1);
    }
}

// The refill raises values below full and the exact value EXPLODING. Others above full, such as 20
// and EXPLODING + 1, are left alone, as is everything on the title or with the option off.
TEST_F(HooksTest, ShieldRefillAtEveryPoll) {
    struct Case {
        int infinite, title;
        uint16_t before, after;
    } cases[] = {
        {1, 0, 5, FULL_SHIELD},
        {1, 0, 0, FULL_SHIELD},
        {1, 0, EXPLODING, FULL_SHIELD},
        {1, 0, FULL_SHIELD, FULL_SHIELD},
        {1, 0, 20, 20},
        {1, 0, EXPLODING + 1, EXPLODING + 1},
        {1, 1, 5, 5},
        {0, 0, 5, 5},
        {0, 0, EXPLODING, EXPLODING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.infinite << c.title << " " << c.before);
        set_infinite_shields(c.infinite);
        title_screen_active = c.title;
        set_shield(c.before);
        shield_refill();
        EXPECT_EQ(shield(), c.after);
    }
}

// Rising zero crossings of one jingle note around the 128 centre line.
double note_pitch(const uint8_t* s, uint32_t n) {
    double first = -1, last = -1;
    // Starts at -1 because the first crossing opens a period and completes none: five crossings
    // enclose four cycles.
    int cycles = -1;
    for (uint32_t i = 1; i < n; ++i) {
        double a = s[i - 1] - 128.0, b = s[i] - 128.0;
        if (a < 0 && b >= 0) {
            // Places the crossing between the two samples by linear interpolation. With a = -10
            // and b = 30 the fraction is -10 / -40 = 0.25, a quarter of a sample after i - 1.
            double t = (i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++cycles;
        }
    }
    // Needs at least two crossings. With fewer, the span is 0 and the result is not a finite
    // number, which fails the caller's EXPECT_NEAR.
    return cycles * double(JINGLE_RATE) / (last - first);
}

TEST_F(HooksTest, Jingle) {
    const uint8_t* j = jingle_samples();
    // The notes lie end to end: each start is the previous start plus its length, as in 3086 +
    // 1543 = 4629. The pitches are C, E, G and the C above.
    struct Note {
        uint32_t start, length;
        double hz;
    } notes[] = {{0, 1543, 523.25}, {1543, 1543, 659.25}, {3086, 1543, 783.99}, {4629, 4851, 1046.5}};
    for (const Note& n : notes) {
        SCOPED_TRACE(n.hz);
        EXPECT_EQ(j[n.start], 128);
        EXPECT_NEAR(note_pitch(j + n.start, n.length), n.hz, n.hz * 0.01);
        // Loud just after the attack, quiet at the end of the note.
        int early = 0, late = 0;
        // The 220 samples span about five periods of the lowest note, so the peak is caught
        // whatever the phase.
        for (uint32_t i = 110; i < 330; ++i) early = std::max(early, std::abs(j[n.start + i] - 128));
        for (uint32_t i = n.length - 220; i < n.length; ++i) late = std::max(late, std::abs(j[n.start + i] - 128));
        EXPECT_GT(early, 40);
        EXPECT_LT(late, early / 2);
    }
    for (uint32_t i = 0; i < JINGLE_SAMPLES; ++i) ASSERT_TRUE(j[i] >= 64 && j[i] <= 192) << i;

    // The tone's make-up, measured on the long last note: the second and
    // third harmonics at 2/7 and 1/7 of the fundamental, and the level
    // falling by e^-3.5 over the note's length.
    const Note& last = notes[3];
    // Correlates the samples with a cosine and a sine of the given frequency and takes the length
    // of the two sums, so the phase does not matter. For a steady sine over whole periods the
    // result is its peak amplitude.
    auto amplitude = [&](double hz, uint32_t from, uint32_t n) {
        double re = 0, im = 0;
        for (uint32_t i = 0; i < n; ++i) {
            double phase = 2 * M_PI * hz * i / JINGLE_RATE, s = j[last.start + from + i] - 128.0;
            re += s * std::cos(phase);
            im -= s * std::sin(phase);
        }
        return 2 * std::hypot(re, im) / n;
    };
    double fundamental = amplitude(last.hz, 0, last.length);
    // The decay acts on all harmonics alike, so it cancels in the ratio: 0.2 / 0.7 is about 0.286.
    EXPECT_NEAR(amplitude(2 * last.hz, 0, last.length) / fundamental, 0.2 / 0.7, 0.02);
    EXPECT_NEAR(amplitude(3 * last.hz, 0, last.length) / fundamental, 0.1 / 0.7, 0.02);
    const uint32_t window = 211;  // ten periods
    // Equal windows 3000 samples apart lose the same share to the decay within them, which leaves
    // the drop between them: e^(-3.5 * 3000 / 4851), about 0.115.
    EXPECT_NEAR(amplitude(last.hz, 3600, window) / amplitude(last.hz, 600, window), std::exp(-3.5 * 3000 / 4851.0),
                0.01);
}

class KeySequenceTest : public HooksTest {
protected:
    // Presses each key; returns whether the code was accepted.
    bool press(const std::vector<int>& keys) {
        // Acceptance is seen from outside: the jingle is played as a voice clip, so the clip count
        // rises if the code was taken.
        uint32_t clips = audio_get_stats().voice_clips;
        testing::internal::CaptureStderr();
        for (int k : keys) key_sequence(k);
        banner = testing::internal::GetCapturedStderr();
        return audio_get_stats().voice_clips > clips;
    }
    std::string banner;
};

// Ten presses: eight arrows, then the two fire keys at indices 8 and 9. The tests below cut the
// code at fixed indices, so a change here needs those slices changed too.
const std::vector<int> CODE = {SDL_SCANCODE_UP,   SDL_SCANCODE_UP,    SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
                               SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                               SDL_SCANCODE_LALT, SDL_SCANCODE_LCTRL};

// Joins key lists. The first is taken by value, so CODE itself is not altered.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(KeySequenceTest, AcceptedCodeTurnsOnInfiniteShields) {
    set_shield(4);
    EXPECT_TRUE(press(CODE));
    EXPECT_EQ(infinite_shields, 1);
    EXPECT_EQ(shield(), FULL_SHIELD);
    EXPECT_EQ(mem_read8(dgroup(), gd::dg::shield_option), FULL_SHIELD);
    // Three lines framed by lines of equals signs, with a blank line
    // before and after.
    std::vector<std::string> lines;
    std::istringstream in(banner);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << banner;
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[6], "");
    for (int frame : {1, 5}) {
        EXPECT_FALSE(lines[frame].empty());
        EXPECT_EQ(lines[frame].find_first_not_of('='), std::string::npos) << lines[frame];
    }
    EXPECT_NE(lines[2].find("ACCESS CODE ACCEPTED"), std::string::npos);
    EXPECT_NE(lines[3].find("INFINITE SHIELD"), std::string::npos);
    EXPECT_FALSE(lines[4].empty());
    // The jingle is the clip that plays.
    EXPECT_EQ(voice_busy(), 1);
    // Interleaved stereo: 512 frames of two samples, so frame n has its left sample at index 2 *
    // n.
    std::vector<int16_t> out(2 * 512);
    audio_mix(out.data(), 512);
    EXPECT_EQ(out[0], 0);  // the jingle's first sample is 128
    // Turns an unsigned 8-bit sample into the expected 16-bit output: 128 becomes 0 and 192
    // becomes 64 * 128 = 8192.
    int16_t expect = int16_t((jingle_samples()[100] - 128) * 128);
    // Looks for the first output frame whose position in the jingle, in 32.32 fixed point, reaches
    // sample 100. If the jingle's rate were half the output's, that would be frame 200.
    uint32_t frame = 0;
    while (((uint64_t(frame) * ((uint64_t(JINGLE_RATE) << 32) / 44100)) >> 32) < 100) ++frame;
    EXPECT_EQ(out[2 * frame], expect);
    // Entering it again plays the jingle again.
    EXPECT_TRUE(press(CODE));
}

TEST_F(KeySequenceTest, OnlyTheWholeCodeOnTheTitleCounts) {
    // X breaks a code as a key outside the code's classes, and P does so as a key that the game
    // uses.
    const int X = SDL_SCANCODE_F11, P = SDL_SCANCODE_P;
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool accepted;
    } cases[] = {
        {"keypad arrows and right-hand keys",
         {SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4,
          SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6, SDL_SCANCODE_RALT, SDL_SCANCODE_RCTRL},
         true},
        {"an extra first press", std::vector<int>{SDL_SCANCODE_UP} + CODE, true},
        {"after a false start", std::vector<int>{SDL_SCANCODE_UP, SDL_SCANCODE_DOWN} + CODE, true},
        {"a key outside the classes",
         std::vector<int>(CODE.begin(), CODE.begin() + 5) + std::vector<int>{X} +
             std::vector<int>(CODE.begin() + 5, CODE.end()),
         false},
        {"another game key", std::vector<int>(CODE.begin(), CODE.begin() + 9) + std::vector<int>{P, CODE[9]}, false},
        {"fire keys swapped", std::vector<int>(CODE.begin(), CODE.begin() + 8) + std::vector<int>{CODE[9], CODE[8]},
         false},
        {"nine presses", std::vector<int>(CODE.begin(), CODE.begin() + 9), false},
        {"restart after a stray key", std::vector<int>{SDL_SCANCODE_UP, SDL_SCANCODE_UP, X} + CODE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh: neither a part-entered code nor the option switched on by the
        // case before may carry over.
        hooks_reset();
        install_hooks();
        EXPECT_EQ(press(c.keys), c.accepted);
        EXPECT_EQ(infinite_shields, c.accepted ? 1 : 0);
    }
}

// The game frame routine takes the title down and the two screen routines bring it back; the code
// counts only while the title is up.
TEST_F(KeySequenceTest, DisarmedDuringAGame) {
    EXPECT_TRUE(guest_call(0x0000, 0x1D38));
    EXPECT_FALSE(press(CODE));
    // Half the code before the game does not carry over after it.
    EXPECT_TRUE(guest_call(0x0000, 0x0E9D));
    EXPECT_FALSE(press(std::vector<int>(CODE.begin(), CODE.begin() + 5)));
    EXPECT_TRUE(guest_call(0x0000, 0x1D38));
    EXPECT_FALSE(press(std::vector<int>(CODE.begin() + 5, CODE.end())));
    EXPECT_TRUE(guest_call(0x0000, 0x0B00));
    // The whole code works once a title screen is back, so a game in between does not disarm it
    // for good.
    EXPECT_TRUE(press(CODE));
    EXPECT_EQ(infinite_shields, 1);
}

}  // namespace
