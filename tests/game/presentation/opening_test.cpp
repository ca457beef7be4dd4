// The opening sequence run against doubles of everything it calls: the
// order of its pictures, songs, clip and texts, and how keys and the frame
// latch drive its final animation.
#include <cstring>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "support/machine.h"

namespace spr = gd::spr;

namespace {

uint16_t far_seg() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
uint16_t dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }
uint16_t blit_seg() { return uint16_t(load_segment + gd::BLITTER_REL); }
uint16_t clip_y1() { return mem_read16(blit_seg(), gd::bl::clip_y1); }
uint16_t sprite_of(uint16_t rec_off) { return uint16_t((rec_off - gd::fd::sprite_dir) / gd::sprite_rec::size); }

struct Call {
    std::string what;
    std::vector<uint16_t> args;
};

// What the doubles saw and how they answer.
struct World {
    std::vector<Call> calls;
    int text_abort = -1;           // the typewriter returns 1 for this text number
    int scene_abort = -1;          // a story scene returns 1 for this sprite
    uint8_t key_at_delay3000 = 0;  // key_scan set when the animation's first wait runs
    int key_frame = -1;            // after this many frame waits of the animation ...
    uint8_t key_at_frame = 0;      // ... key_scan becomes this
    int frames = 0;                // frame-latch clearings by the "timer"
    int song_polls = 0, clip_polls = 0;
    uint16_t clip_y1_at_first_mono = 0;
};
World w;

uint16_t stack_arg(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }
void log_call(const CpuState* cpu, const char* what, int nargs) {
    Call c{what, {}};
    for (int i = 0; i < nargs; ++i) c.args.push_back(stack_arg(cpu, i));
    w.calls.push_back(c);
}
void ret(CpuState* cpu, uint16_t ax = 0) {
    cpu->AX = ax;
    cpu->SP = uint16_t(cpu->SP + 4);
}

// Index of text at a far pointer, found through the opening's table.
int text_number(uint16_t off, uint16_t seg) {
    for (int i = 0; i < 13; ++i)
        if (mem_read16(dgroup(), uint16_t(gd::dg::opening_texts + 4 * i)) == off &&
            mem_read16(dgroup(), uint16_t(gd::dg::opening_texts + 4 * i + 2)) == seg)
            return i;
    return -1;
}

template <int N>
void simple(CpuState* cpu);
#define SIMPLE(n, name, args)        \
    template <>                      \
    void simple<n>(CpuState * cpu) { \
        log_call(cpu, name, args);   \
        ret(cpu);                    \
    }
SIMPLE(0, "release_all", 0)
SIMPLE(1, "release_sprites", 0)
SIMPLE(2, "load_sprites", 0)
SIMPLE(3, "load_songs", 0)
SIMPLE(4, "fill", 1)
SIMPLE(5, "fade", 1)
SIMPLE(6, "copy", 1)
SIMPLE(7, "flip", 0)
SIMPLE(8, "stop_song", 0)
SIMPLE(9, "load_clip", 1)
SIMPLE(10, "fade_out_step", 0)
SIMPLE(11, "fade_in_step", 0)
SIMPLE(12, "show", 0)
SIMPLE(13, "shrunk", 5)
SIMPLE(14, "dissolve", 3)
#undef SIMPLE

void play_clip(CpuState* cpu) {
    log_call(cpu, "play_clip", 0);
    mem_write16(dgroup(), gd::dg::ctv_status, 0xFFFF);
    ret(cpu);
}
void start_song(CpuState* cpu) {
    log_call(cpu, "song", 0);
    w.calls.back().args.push_back(mem_read8(dgroup(), gd::dg::song_number));
    // The title songs play until the "device" ends them at a poll.
    if (w.calls.back().args[0] == 12 || w.calls.back().args[0] == 19) mem_write8(far_seg(), gd::fd::music_playing, 1);
    ret(cpu, 1);
}
void delay(CpuState* cpu) {
    log_call(cpu, "delay", 1);
    if (stack_arg(cpu, 0) == 3000 && w.key_at_delay3000) mem_write8(far_seg(), gd::fd::key_scan, w.key_at_delay3000);
    ret(cpu);
}
void fmemset(CpuState* cpu) {
    log_call(cpu, "fmemset", 4);
    for (uint16_t i = 0; i < stack_arg(cpu, 3); ++i)
        mem_write8(stack_arg(cpu, 1), uint16_t(stack_arg(cpu, 0) + i), uint8_t(stack_arg(cpu, 2)));
    ret(cpu);
}
void typewriter(CpuState* cpu) {
    const int t = text_number(stack_arg(cpu, 3), stack_arg(cpu, 4));
    w.calls.push_back({"text", {uint16_t(t), stack_arg(cpu, 0), stack_arg(cpu, 1), stack_arg(cpu, 2)}});
    ret(cpu, t == w.text_abort ? 1 : 0);
}
void scene(CpuState* cpu) {
    const uint16_t n = stack_arg(cpu, 0);
    w.calls.push_back({"scene", {n, uint16_t(text_number(stack_arg(cpu, 1), stack_arg(cpu, 2)))}});
    ret(cpu, int(n) == w.scene_abort ? 1 : 0);
}
template <int K>
void blit(CpuState* cpu) {
    static const char* names[] = {"blit", "opaque", "mono"};
    if (K == 2 && w.clip_y1_at_first_mono == 0) w.clip_y1_at_first_mono = clip_y1();
    w.calls.push_back({names[K],
                       {stack_arg(cpu, 0), stack_arg(cpu, 1), sprite_of(stack_arg(cpu, 2)),
                        mem_read16(blit_seg(), gd::bl::draw_page_seg)}});
    ret(cpu);
}

// The "timer" and the sound devices, at the polls of the waiting loops.
void on_poll(CpuState*, uint32_t) {
    if (mem_read8(far_seg(), gd::fd::music_playing)) {
        if (++w.song_polls % 3 == 0) mem_write8(far_seg(), gd::fd::music_playing, 0);
    } else if (mem_read16(dgroup(), gd::dg::ctv_status)) {
        if (++w.clip_polls % 3 == 0) mem_write16(dgroup(), gd::dg::ctv_status, 0);
    } else if (mem_read8(far_seg(), gd::fd::frame_latch)) {
        mem_write8(far_seg(), gd::fd::frame_latch, 0);
        if (++w.frames == w.key_frame) mem_write8(far_seg(), gd::fd::key_scan, w.key_at_frame);
    }
}

// Heights of the sprites the opening places by their size (width, height).
constexpr struct {
    uint16_t n, w, h;
} SIZES[] = {{spr::OPENING_TITLE, 200, 120},
             {spr::OPENING_TITLE + 1, 180, 101},
             {spr::STORY_TOP, 320, 90},
             {spr::STORY_OVERLAY_A, 96, 61},
             {spr::STORY_OVERLAY_B, 80, 40},
             {spr::HANGAR, 320, 61},
             {spr::CRAFT, 64, 23},
             {spr::CRAFT_FLAME, 48, 16},
             {spr::CRAFT_LIGHTS, 20, 20},
             {spr::CRAFT_LIGHTS + 1, 20, 20},
             {spr::CRAFT_LIGHTS + 2, 20, 20},
             {spr::CRAFT_LIGHTS + 3, 20, 20}};

class Opening : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        w = World{};
        std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        for (const auto& s : SIZES) {
            mem_write16(far_seg(), gd::sprite_record(s.n), s.w);
            mem_write16(far_seg(), uint16_t(gd::sprite_record(s.n) + 2), s.h);
        }
        mem_write16(blit_seg(), gd::bl::clip_y1, 200);
        mem_write16(blit_seg(), gd::bl::draw_page_seg, 0xA400);
        mem_write8(far_seg(), gd::fd::frame_latch, 1);
        const struct {
            uint16_t seg, off;
            GuestRoutine routine;
        } doubles[] = {
            {0x04A4, 0x11C6, simple<0>},
            {0x04A4, 0x11DF, simple<1>},
            {0x116B, 0x05F9, simple<2>},
            {0x030C, 0x16AA, simple<3>},
            {0x04A4, 0x10D2, simple<4>},
            {0x04A4, 0x0CCA, simple<5>},
            {0x04A4, 0x1121, simple<6>},
            {0x04A4, 0x1107, simple<7>},
            {0x030C, 0x0475, simple<8>},
            {0x113E, 0x0178, simple<9>},
            {0x0FD8, 0x0C1B, simple<10>},
            {0x0FD8, 0x0C4E, simple<11>},
            {native::blit_show_page.seg, native::blit_show_page.off, simple<12>},
            {native::blit_sprite_shrunk.seg, native::blit_sprite_shrunk.off, simple<13>},
            {0x0FD8, 0x0ACA, simple<14>},
            {0x113E, 0x010D, play_clip},
            {0x030C, 0x002C, start_song},
            {0x0E0C, 0x0261, delay},
            {native::fmemset.seg, native::fmemset.off, fmemset},
            {0x0FD8, 0x0960, typewriter},
            {0x0FD8, 0x0C75, scene},
            {native::blit_sprite.seg, native::blit_sprite.off, blit<0>},
            {native::blit_sprite_opaque.seg, native::blit_sprite_opaque.off, blit<1>},
            {native::blit_sprite_mono.seg, native::blit_sprite_mono.off, blit<2>},
        };
        for (const auto& d : doubles) register_double(d.seg, d.off, d.routine);
        register_recompiled();
        poll_hook = on_poll;
        poll_budget = 1;
    }
    void TearDown() override { poll_hook = nullptr; }

    void run() {
        const uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x0FD8, 0x000E);
        EXPECT_EQ(cpu.SP, sp);
    }
    // The calls named `what`, with their arguments.
    std::vector<std::vector<uint16_t>> args_of(const std::string& what) const {
        std::vector<std::vector<uint16_t>> out;
        for (const Call& c : w.calls)
            if (c.what == what) out.push_back(c.args);
        return out;
    }
    size_t index_of(const std::string& what, size_t from = 0) const {
        for (size_t i = from; i < w.calls.size(); ++i)
            if (w.calls[i].what == what) return i;
        return w.calls.size();
    }
    int count(const std::string& what) const { return int(args_of(what).size()); }
};

using Args = std::vector<std::vector<uint16_t>>;

// The text table leads to thirteen texts of their own lengths, each in its
// own place.
TEST_F(Opening, TextTablePointsAtTextsOfTheirLengths) {
    constexpr uint16_t offsets[13] = {0x1F1F, 0x1952, 0x1F29, 0x1E1B, 0x1B5F, 0x1D5F, 0x1E63,
                                      0x1AB4, 0x1E9F, 0x1ECC, 0x1DC0, 0x1CEB, 0x1C74};
    constexpr size_t lengths[13] = {9, 178, 9, 71, 155, 96, 59, 170, 44, 43, 90, 115, 118};
    for (int i = 0; i < 13; ++i) {
        const uint16_t off = mem_read16(dgroup(), uint16_t(gd::dg::opening_texts + 4 * i));
        const uint16_t seg = mem_read16(dgroup(), uint16_t(gd::dg::opening_texts + 4 * i + 2));
        EXPECT_EQ(off, offsets[i]) << i;
        EXPECT_EQ(seg, dgroup()) << i;
        size_t n = 0;
        while (n < 400 && mem_read8(seg, uint16_t(off + n)) != 0) ++n;
        EXPECT_EQ(n, lengths[i]) << i;
    }
}

TEST_F(Opening, FullRunShowsTitlesTextsAndScenesInOrder) {
    run();
    // Songs started by the opening itself (the scenes start 15 and 16).
    EXPECT_EQ(args_of("song"), (Args{{12}, {19}, {13}, {14}}));
    // Each title picture stays until its song has ended; the clip plays between.
    EXPECT_EQ(w.song_polls, 6);
    EXPECT_EQ(w.clip_polls, 3);
    EXPECT_EQ(args_of("load_clip"), (Args{{0}}));
    EXPECT_LT(index_of("load_clip"), index_of("play_clip"));
    // Title pictures centred by their halves, every pixel drawn.
    const Args opaque = args_of("opaque");
    ASSERT_GE(opaque.size(), 2u);
    EXPECT_EQ(opaque[0], (std::vector<uint16_t>{60, 40, 124, 0xA400}));
    EXPECT_EQ(opaque[1], (std::vector<uint16_t>{70, 50, 125, 0xA400}));

    const Args texts = args_of("text");
    const Args want_texts = {{0, 124, 92, 0x1F}, {1, 16, 92, 0x1F},  {2, 124, 92, 0x1F}, {3, 16, 111, 0x1F},
                             {4, 16, 100, 0x1F}, {5, 16, 111, 0x1F}, {6, 16, 111, 0x1F}, {7, 16, 111, 0x1F},
                             {8, 16, 111, 0x1F}, {9, 16, 92, 0x1F}};
    EXPECT_EQ(texts, want_texts);
    EXPECT_EQ(args_of("scene"), (Args{{spr::SCENE, 10}, {spr::SCENE + 1, 11}, {spr::SILENT_SCENE, 12}}));
    EXPECT_EQ(args_of("dissolve"), (Args{{160, 64, spr::STORY_OVERLAY_A}, {160, 75, spr::STORY_OVERLAY_B}}));
    // The story pictures, and the last two scenes with the final animation's
    // sprites, marked in blocks.
    EXPECT_EQ(args_of("fmemset"),
              (Args{{uint16_t(gd::fd::sprite_needed + spr::STORY_TOP), far_seg(), 1, spr::STORY_PICTURES},
                    {uint16_t(gd::fd::sprite_needed + spr::SCENE + 1), far_seg(), 1,
                     spr::CRAFT_LIGHTS + spr::CRAFT_LIGHT_FRAMES - (spr::SCENE + 1)}}));
    EXPECT_EQ(mem_read8(far_seg(), uint16_t(gd::fd::song_needed + 16)), 1);
    EXPECT_EQ(mem_read8(far_seg(), uint16_t(gd::fd::sprite_needed + spr::SCENE)), 1);
    // The song is stopped between the first two scenes, never after the silent one.
    EXPECT_EQ(count("stop_song"), 1);
    EXPECT_LT(index_of("stop_song"), index_of("release_all", index_of("stop_song")));

    // Final animation: rise of h(hangar)/2 + h(craft)/2 frames, 40 overlay frames,
    // 30 departure frames.
    EXPECT_EQ(w.clip_y1_at_first_mono, 130);
    const Args mono = args_of("mono");
    ASSERT_EQ(mono.size(), 2u * (30 + 11));
    EXPECT_EQ(mono[0], (std::vector<uint16_t>{160, 141, spr::CRAFT, 0xA400}));
    EXPECT_EQ(mono[1], (std::vector<uint16_t>{160, 141 + 11 + 8, spr::CRAFT_FLAME, 0xA400}));
    EXPECT_EQ(mono[mono.size() - 2][1], 101);
    const Args shrunk = args_of("shrunk");
    ASSERT_EQ(shrunk.size(), 60u);
    for (int i = 2; i < 32; ++i) {
        EXPECT_EQ(shrunk[2 * (i - 2)][2], i / 2);
        EXPECT_EQ(shrunk[2 * (i - 2) + 1][2], i / 2);
        EXPECT_EQ(sprite_of(shrunk[2 * (i - 2) + 1][3]), spr::CRAFT_LIGHTS + 2 + i % 2);
    }
    EXPECT_EQ(w.frames, 41 + 40 + 30);
    EXPECT_EQ(count("flip"), 1 + 41 + 1 + 40 + 30);
    // The flame stamped into A800 below the centre, and the hangar drawn there first.
    bool stamped = false, background = false;
    for (const auto& b : args_of("blit")) {
        if (b[3] == 0xA800 && b[2] == spr::CRAFT_FLAME && b[1] == 100 + 11 + 8) stamped = true;
        if (b[3] == 0xA800 && b[2] == spr::HANGAR) background = true;
    }
    EXPECT_TRUE(stamped);
    EXPECT_TRUE(background);
    EXPECT_EQ(mem_read16(blit_seg(), gd::bl::draw_page_seg), 0xA400);
    EXPECT_EQ(clip_y1(), 200);
}

// Any text or scene that reports a key ends the opening at once, with the
// clip window untouched.
TEST_F(Opening, KeyWhileTypingEndsAtOnce) {
    struct Case {
        int text, scene;
        size_t texts_typed, scenes;
    } cases[] = {{0, -1, 1, 0}, {4, -1, 5, 0}, {9, -1, 10, 0}, {-1, spr::SCENE, 10, 1}, {-1, spr::SILENT_SCENE, 10, 3}};
    for (const Case& c : cases) {
        SetUp();
        mem_write16(blit_seg(), gd::bl::clip_y1, 150);
        w.text_abort = c.text;
        w.scene_abort = c.scene;
        run();
        EXPECT_EQ(args_of("text").size(), c.texts_typed) << c.text << " " << c.scene;
        EXPECT_EQ(args_of("scene").size(), c.scenes);
        EXPECT_EQ(w.calls.back().what, c.scene >= 0 ? "scene" : "text");
        EXPECT_EQ(clip_y1(), 150);
        TearDown();
    }
}

// Keys in the final animation: Esc at the start of a rise or overlay frame
// ends it, Space shortens each part, Esc in the departure does nothing.
TEST_F(Opening, KeysInFinalAnimation) {
    struct Case {
        const char* name;
        uint8_t at_delay;
        int frame;
        uint8_t key;
        int rise, overlay, departure;
    } cases[] = {
        {"space held", 0x39, -1, 0, 1, 2, 1},
        {"esc before the rise", 0x01, -1, 0, 0, 0, 0},
        {"esc during the rise", 0, 5, 0x01, 5, 0, 0},
        {"esc during an overlay run", 0, 41 + 25, 0x01, 41, 25, 0},
        {"esc during the departure", 0, 41 + 40 + 3, 0x01, 41, 40, 30},
        {"space in the first overlay run", 0, 41 + 3, 0x39, 41, 3 + 1, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        w.key_at_delay3000 = c.at_delay;
        w.key_frame = c.frame;
        w.key_at_frame = c.key;
        run();
        EXPECT_EQ(count("mono") / 2, c.rise) << c.name;
        int overlay = 0;
        for (const auto& b : args_of("blit"))
            if (b[2] >= 169 && b[2] <= 172) ++overlay;
        EXPECT_EQ(overlay, c.overlay) << c.name;
        EXPECT_EQ(count("shrunk") / 2, c.departure) << c.name;
        EXPECT_EQ(clip_y1(), 200) << c.name;
        TearDown();
    }
}

}  // namespace
