// The sound cues by music device: the MIDI bytes, FM calls and speaker
// tones each cue makes (with the return addresses the FM and speaker calls
// are known by), the speaker-effect flag and its order against the tone,
// the frame boundary that ends a speaker cue, and the host hook that
// replaces some cues.
#include <gtest/gtest.h>

#include "app/hooks.h"
#include "game/routines.h"
#include "runtime/pc/ports.h"
#include "voice_fixture.h"

namespace {

using namespace voice_test;

constexpr uint16_t MUSIC = 0x030C;
constexpr uint16_t SONG_NOTE_HZ = 262;

void far_return(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

struct Speaker {
    uint8_t port61;
    uint16_t reload;
};
Speaker speaker;
void record_speaker(uint8_t port61, uint16_t reload) { speaker = {port61, reload}; }

// One observed call: what, its first two argument words, its return IP.
struct Step {
    std::string what;
    uint16_t a, b, ret_ip;
    bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Step& s) {
    return o << s.what << "(" << s.a << ", " << s.b << ")@" << std::hex << s.ret_ip << std::dec;
}

constexpr uint16_t ANY = 0xFFFF;  // a return address of the routine's own choosing

Step midi(uint8_t b) { return {"mpu_byte", b, 0, ANY}; }
Step tone(uint16_t hz, uint16_t ret = ANY) { return {"f_0E0C_0090", hz, 0, ret}; }
Step note_off(uint16_t v) { return {"fm_note_off", v, 0, 0x155D}; }
Step note_on(uint16_t v, uint16_t n) { return {"fm_note_on", v, n, 0x156D}; }

class SoundCues : public SoundTest {
protected:
    void register_doubles() override {
        register_double(0x1129, 0x00CF, far_return, "mpu_byte");
        register_double(0x1265, 0x04DF, far_return, "fm_note_off");
        register_double(0x1265, 0x0400, far_return, "fm_note_on");
    }
    void SetUp() override {
        SoundTest::SetUp();
        speaker_hook = record_speaker;
    }
    void set_device(uint8_t d) { mem_write8(fs(), gd::fd::music_device, d); }
    // The song's note on the speaker, as the music leaves it.
    void song_note() {
        mem_write8(dg(), gd::dg::speaker_effect_active, 0);
        call(0x0E0C, 0x0090, {SONG_NOTE_HZ});
        log.clear();
    }
    // The cue as the game loop calls it: through the far-call hook.
    void cue(uint16_t n) {
        const uint16_t sp = cpu.SP;
        push16(&cpu, n);
        call_far(&cpu, f_030C_1511, MUSIC, 0x1511, 0xF000, 0xFFF0);
        cpu.SP = uint16_t(cpu.SP + 2);
        EXPECT_EQ(cpu.SP, sp);
    }
    // The calls of the cue, in order, without the tone routine's own.
    std::vector<Step> steps() const {
        std::vector<Step> v;
        for (const FarCallRecord& r : log) {
            if (r.name == "f_030C_1511" || r.ret_cs != MUSIC) continue;
            EXPECT_GE(r.ret_ip, 0x1511);
            EXPECT_LT(r.ret_ip, 0x16AA);
            const bool fixed = r.name != "mpu_byte" && !(r.name == "f_0E0C_0090" && r.ret_ip != 0x169E);
            v.push_back({r.name, r.name == "mpu_byte" ? uint16_t(r.args[0] & 0xFF) : r.args[0],
                         r.name == "fm_note_on" ? r.args[1] : uint16_t(0), fixed ? r.ret_ip : ANY});
        }
        return v;
    }
    uint8_t effect_flag() const { return mem_read8(dg(), gd::dg::speaker_effect_active); }
    uint16_t music_note() const { return mem_read16(dg(), gd::dg::speaker_music_freq); }
};

uint16_t reload_for(uint32_t hz) { return uint16_t(1193180 / hz); }

TEST_F(SoundCues, EachDeviceAndCue) {
    struct Case {
        uint8_t device;
        uint16_t cue;
        std::vector<Step> steps;
        uint16_t music_note_after;  // tone first: the cue's tone is taken for the music's note
    };
    const std::vector<Step> none;
    const Case cases[] = {
        {2, 0, none, SONG_NOTE_HZ},
        {2, 1, {note_off(9), note_on(9, 60)}, SONG_NOTE_HZ},
        {2, 2, {tone(800)}, 800},
        {3, 0, {midi(0xB9), midi(123), midi(0), midi(0x99), midi(98), midi(127)}, SONG_NOTE_HZ},
        {3, 1, {midi(0xB9), midi(123), midi(0), midi(0x99), midi(99), midi(127)}, SONG_NOTE_HZ},
        {3, 2, {tone(800)}, 800},
        {4, 0, none, SONG_NOTE_HZ},
        {4, 1, {midi(0xC8), midi(127), midi(0x98), midi(36), midi(120)}, SONG_NOTE_HZ},
        {4, 2, {midi(0xC8), midi(10), midi(0x98), midi(72), midi(80)}, SONG_NOTE_HZ},
        {1, 0, none, SONG_NOTE_HZ},
        {1, 1, {tone(400, 0x169E)}, SONG_NOTE_HZ},
        {1, 2, {tone(800)}, SONG_NOTE_HZ},
        {0, 1, {tone(400, 0x169E)}, SONG_NOTE_HZ},
        {7, 2, {tone(800)}, SONG_NOTE_HZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << " cue " << c.cue);
        set_device(c.device);
        song_note();
        speaker = {0, 0};
        call(MUSIC, 0x1511, {c.cue});  // the routine itself, past the hook
        EXPECT_EQ(steps(), c.steps);
        const bool tone_played = !c.steps.empty() && c.steps[0].what == "f_0E0C_0090";
        EXPECT_EQ(effect_flag(), tone_played ? 1 : 0);
        EXPECT_EQ(music_note(), c.music_note_after);
        if (tone_played) {
            EXPECT_EQ(speaker.reload, reload_for(c.steps[0].a));
            EXPECT_EQ(speaker.port61, 0x4F);
        }
    }
}

TEST_F(SoundCues, SpeakerCueEndsAtTheFrameBoundary) {
    // Device 1 with a song: cues 1 and 2 in one frame, the later tone
    // sounds; at the frame boundary the song's note comes back.
    set_device(1);
    song_note();
    call(MUSIC, 0x1511, {1});
    call(MUSIC, 0x1511, {2});
    EXPECT_EQ(speaker.reload, reload_for(800));
    EXPECT_EQ(effect_flag(), 1);

    mem_write16(dg(), gd::dg::frame_tick_count, uint16_t(mem_read16(dg(), gd::dg::frame_ticks) - 1));
    mem_write16(dg(), gd::dg::bios_chain_count, 0);
    const uint16_t sp = cpu.SP;
    push16(&cpu, 0x0202);  // the interrupt's flags
    call_guest(&cpu, 0x0E0C, 0x016A);
    EXPECT_EQ(cpu.SP, sp);
    EXPECT_EQ(effect_flag(), 0);
    EXPECT_EQ(speaker.reload, reload_for(SONG_NOTE_HZ));
    EXPECT_EQ(speaker.port61, 0x4F);

    // Elsewhere the boundary switches the speaker off.
    set_device(3);
    call(MUSIC, 0x1511, {2});
    mem_write16(dg(), gd::dg::frame_tick_count, uint16_t(mem_read16(dg(), gd::dg::frame_ticks) - 1));
    push16(&cpu, 0x0202);
    call_guest(&cpu, 0x0E0C, 0x016A);
    EXPECT_EQ(effect_flag(), 0);
    EXPECT_EQ(speaker.port61, 0x4C);
}

TEST_F(SoundCues, HostHookReplacesSomeCues) {
    auto* logger = call_intercept_hook;
    install_hooks();
    call_intercept_hook = logger;  // the log first, then the host's hook
    chained_intercept = call_intercept;
    struct Case {
        uint8_t device;
        uint16_t cue;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Replaced by the hook: an FM shot on voice 8, and the explosion.
        {2, 0, {note_off(8), note_on(8, 60)}},
        {2,
         1,
         {tone(400, 0x169E), note_off(6), note_on(6, 36), note_off(8), note_on(8, 32), note_off(9), note_on(9, 60)}},
        {3, 1, {tone(400, 0x169E)}},
        {4, 1, {tone(400, 0x169E)}},
        {1, 1, {tone(400, 0x169E)}},
        // The game's own cue.
        {3, 0, {midi(0xB9), midi(123), midi(0), midi(0x99), midi(98), midi(127)}},
        {2, 2, {tone(800)}},
        {4, 2, {midi(0xC8), midi(10), midi(0x98), midi(72), midi(80)}},
        {1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << int(c.device) << " cue " << c.cue);
        set_device(c.device);
        song_note();
        cue(c.cue);
        EXPECT_EQ(steps(), c.steps);
        EXPECT_EQ(effect_flag(), c.steps.empty() || c.steps[0].what != "f_0E0C_0090" ? 0 : 1);
    }
}

}  // namespace
