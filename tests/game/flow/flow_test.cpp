// main's command tail and screen dispatch, the title set-up and the logo
// screen, with every routine they call replaced by a recording stand-in
// that plays the part of the timer, keyboard and sound where needed.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "runtime/host/exit.h"
#include "support/machine.h"

namespace {
using namespace gd;

// The program image is loaded at segment 0x0800, so its relative segments are moved up by that
// much to reach the data in guest memory.
const uint16_t FD = FAR_DATA_REL + 0x0800, DG = DGROUP_REL + 0x0800, BL = BLITTER_REL + 0x0800;

// One recorded far call. The six words are taken from the stack whatever the routine expects, so
// those past its real arguments hold whatever lay there. The draw page is the one in force at the
// moment of the call.
struct Call {
    uint16_t seg, off;
    uint16_t args[6];
    uint16_t draw_page;
};

// Every far call except the routine under test lands here.
struct Stand {
    // Offset, in relative segment 0, of the one routine that may run for real.
    uint16_t under_test = 0;
    std::vector<Call> calls;
    // Runs after the call is recorded and before it returns, so it can set AX as the routine's
    // result, change guest memory or leave through exit_to_main.
    std::function<void(CpuState*, const Call&)> on_call;
    std::function<void()> on_poll;
} stand;

// Returning 0 lets the call go ahead; 1 says it has been dealt with. The routine under test passes
// through, and so does a call of a kind other than 1.
int intercept(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off) {
    if (kind != 1 || (rel_seg == 0 && off == stand.under_test)) return 0;
    Call c{rel_seg, off, {}, mem_read16(BL, bl::draw_page_seg)};
    // The far return address fills the 4 bytes at SP, so the first argument is at SP + 4.
    for (int i = 0; i < 6; ++i) c.args[i] = mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * i));
    // Recorded before the callback runs, because the callback may jump out of the guest for good
    // and the tests still look for that last call.
    stand.calls.push_back(c);
    if (stand.on_call) stand.on_call(cpu, c);
    // Drops the return address as a far return would; the arguments stay on the stack for the
    // caller to remove.
    cpu->SP = uint16_t(cpu->SP + 4);
    return 1;
}
std::vector<uint32_t> poll_sites;
void on_poll(CpuState*, uint32_t addr) {
    // Each address is kept once, in the order of its first poll, however often a loop comes round.
    if (std::find(poll_sites.begin(), poll_sites.end(), addr) == poll_sites.end()) poll_sites.push_back(addr);
    if (stand.on_poll) stand.on_poll();
}

std::string address(const Call& c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", c.seg, c.off);
    return buf;
}
bool is(const Call& c, uint16_t seg, uint16_t off) { return c.seg == seg && c.off == off; }
bool is(const Call& c, native::Entry e) { return is(c, e.seg, e.off); }

class FlowTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        std::memcpy(guest_mem + 0x0800 * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
        register_recompiled();
        // The old callbacks hold references to a finished test's variables, so they are dropped
        // before the hooks are set.
        stand = Stand{};
        poll_sites.clear();
        call_intercept_hook = intercept;
        poll_hook = on_poll;
    }
    void TearDown() override {
        // The hooks are removed before the test's own callbacks can be reached again: those refer
        // to local variables that no longer exist here.
        call_intercept_hook = nullptr;
        poll_hook = nullptr;
    }
    // Runs a routine that may end the program; the exit code, or -1 when
    // it returned.
    int run(uint16_t off) {
        stand.under_test = off;
        // exit_to_main jumps back to this point with a nonzero value, past all guest calls. The
        // guest stack is then left as it was, so only a run that gives -1 can be checked for a
        // balanced SP.
        if (setjmp(main_env) == 0) {
            call_guest(&cpu, 0x0000, off);
            return -1;
        }
        return exit_code;
    }
    std::vector<Call> calls_to(uint16_t seg, uint16_t off) const {
        std::vector<Call> v;
        for (const Call& c : stand.calls)
            if (is(c, seg, off)) v.push_back(c);
        return v;
    }
    // A sprite record starts with the width word, followed by the height word.
    void set_sprite_size(uint16_t n, uint16_t w, uint16_t h) {
        mem_write16(FD, sprite_record(n), w);
        mem_write16(FD, uint16_t(sprite_record(n) + 2), h);
    }
};

// ---- main ----------------------------------------------------------------------

// Builds argv in free memory and pushes (argc, argv, envp).
void push_command_line(CpuState* cpu, const std::vector<std::string>& args) {
    // The pointers start at 9000:0000, 4 bytes each with the offset first, and the texts at
    // 0x0100. That leaves room for 64 arguments before the two would overlap.
    const uint16_t seg = 0x9000;
    uint16_t text = 0x0100;
    for (size_t i = 0; i < args.size(); ++i) {
        mem_write16(seg, uint16_t(4 * i), text);
        mem_write16(seg, uint16_t(4 * i + 2), seg);
        for (char ch : args[i]) mem_write8(seg, text++, uint8_t(ch));
        mem_write8(seg, text++, 0);
    }
    // The words are argc, then argv as offset and segment, then a null far pointer for envp.
    push_args(cpu, {uint16_t(args.size()), 0x0000, seg, 0, 0});
}

struct TailCase {
    std::vector<std::string> args;
    bool mpu_answers;
    uint8_t device;
    uint8_t voice_disabled;
    int16_t frame_ticks;
    // An empty list means that main must settle the device without asking either routine.
    std::vector<uint16_t> probes;  // segments of the device calls, in order
    std::string message = "";      // on stderr
};

TEST_F(FlowTest, MainTurnsTheCommandTailIntoSettingsBeforeTheStartUp) {
    // Without a letter, device 4 is taken when 1129 answers and 2 after a further call of 1265.
    // Only the first character of a word counts, in either case: "adlib" acts as "a". The frame
    // ticks come from a third word, '2' giving 2 and '+' giving 43 - 48 = -5; with four words
    // after the program name they stay 4.
    const TailCase cases[] = {
        {{"VAK.EXE"}, true, 4, 1, 4, {0x1129}},
        {{"VAK.EXE"}, false, 2, 1, 4, {0x1129, 0x1265}},
        {{"VAK.EXE", "a", "v"}, true, 2, 0, 4, {0x1265}},
        {{"VAK.EXE", "m", "x"}, true, 3, 1, 4, {0x1129}},
        {{"VAK.EXE", "I"}, true, 1, 1, 4, {}},
        {{"VAK.EXE", "s", "v", "2"}, true, 4, 0, 2, {0x1129}},
        {{"VAK.EXE", "S", "V", "2", "9"}, true, 4, 0, 4, {0x1129}},
        {{"VAK.EXE", "adlib", "Voice", "0"}, true, 2, 0, 0, {0x1265}},
        // A letter of no device: the run goes on without music, and says so.
        {{"VAK.EXE", "x", "v", "+"},
         true,
         0,
         0,
         int16_t('+' - '0'),
         {},
         "unknown music letter 'x' (use a, i, m or s): playing without music\n"},
        {{"VAK.EXE", "\xE1", "\xF6"},
         true,
         0,
         1,
         4,
         {},  // no class bits above 0x7F
         "unknown music letter 0xE1 (use a, i, m or s): playing without music\n"},
    };
    for (const TailCase& tc : cases) {
        SCOPED_TRACE(tc.args.size() > 1 ? tc.args[1] : "(none)");
        SetUp();
        // State 5 makes main quit as soon as it looks at the screen state, so no screen runs in
        // this test.
        mem_write8(DG, dg::screen_state, 5);
        bool fm_present = true;
        // No case expects 0xEE, so it shows up if the start-up routine was never called.
        uint8_t device_at_startup = 0xEE;
        stand.on_call = [&](CpuState* c, const Call& call) {
            if (is(call, 0x1129, 0x0000)) c->AX = tc.mpu_answers;
            if (is(call, 0x1265, 0x000E)) c->AX = fm_present;
            // Read inside the start-up call and not after the run, which proves that the device
            // was settled before the start-up began.
            if (is(call, 0x04A4, 0x000E)) device_at_startup = mem_read8(FD, fd::music_device);
            if (is(call, 0x04A4, 0x0C33)) exit_to_main(7);
        };
        // The case before ended through a jump out of the guest, so the registers and the stack
        // pointer start anew.
        cpu = fresh_cpu();
        push_command_line(&cpu, tc.args);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(0x0175), 7);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.message);
        EXPECT_EQ(device_at_startup, tc.device);
        EXPECT_EQ(mem_read8(DG, dg::voice_disabled), tc.voice_disabled);
        EXPECT_EQ(int16_t(mem_read16(DG, dg::frame_ticks)), tc.frame_ticks);
        std::vector<uint16_t> probes;
        for (const Call& c : stand.calls)
            if (c.seg == 0x1129 || c.seg == 0x1265) {
                probes.push_back(c.seg);
                if (c.seg == 0x1265) {
                    // 0x388 is the AdLib card's usual port.
                    EXPECT_EQ(c.args[0], 0x388);
                }
            }
        EXPECT_EQ(probes, tc.probes);
        ASSERT_GE(stand.calls.size(), 2u);
        // The start-up and the quit are the last two calls, so every device call came before the
        // start-up.
        EXPECT_TRUE(is(stand.calls[stand.calls.size() - 2], 0x04A4, 0x000E));
        EXPECT_EQ(calls_to(0x04A4, 0x000E).size(), 1u);
    }
}

TEST_F(FlowTest, MainRunsTheScreenThatScreenStateNames) {
    // The screens hand over as the game does: logo -> title menu -> game
    // -> high scores -> logo -> title menu -> options -> title -> quit.
    struct Step {
        uint16_t off;
        uint8_t next;
    };
    // Each pair is the routine that must run next and the state it leaves behind. State 2 leads to
    // 0x0B00, 3 to 0x0E9D, 0 to 0x1604, 4 to 0x119F and 1 to 0x0367; 5 ends the program.
    const std::vector<Step> steps = {{0x0B00, 3}, {0x0E9D, 0}, {0x1604, 4}, {0x119F, 2},
                                     {0x0B00, 3}, {0x0E9D, 1}, {0x0367, 3}, {0x0E9D, 5}};
    size_t step = 0;
    int spins = 0;
    stand.on_call = [&](CpuState*, const Call& c) {
        if (is(c, 0x04A4, 0x0C33)) exit_to_main(3);
        // Calls into other segments are the start-up's and do not count as screens.
        if (c.seg != 0x0000) return;
        ASSERT_LT(step, steps.size());
        EXPECT_EQ(c.off, steps[step].off) << "step " << step;
        // A state above 5 makes main spin, still polling, until it changes.
        mem_write8(DG, dg::screen_state, step == 3 ? 7 : steps[step].next);
        ++step;
    };
    stand.on_poll = [&] {
        // While the state is 7 no screen may run. The twentieth poll puts in the state that step 3
        // really hands over, 2, and the count then stays at 20.
        if (mem_read8(DG, dg::screen_state) == 7 && ++spins == 20) mem_write8(DG, dg::screen_state, steps[3].next);
    };
    push_command_line(&cpu, {"VAK.EXE", "a", "v"});
    EXPECT_EQ(run(0x0175), 3);
    EXPECT_EQ(step, steps.size());
    EXPECT_EQ(spins, 20);
    EXPECT_EQ(mem_read8(DG, dg::screen_state), 5);
}

// ---- title set-up ----------------------------------------------------------------

TEST_F(FlowTest, TitleSetUpLoadsTheTitleSetAndDrawsTheStillPicture) {
    const uint8_t title[] = {spr::TITLE_BACKDROP, spr::EMBLEM,   spr::RIGHT_SLIDE, spr::LEFT_SLIDE,
                             spr::CORNER,         spr::MENU_BOX, spr::MENU};
    // The values differ from what the routine sets, so the checks at the end can tell a restored
    // value from one that was changed or left alone.
    mem_write16(BL, bl::draw_page_seg, 0xA400);
    mem_write16(BL, bl::clip_x0, 8);
    mem_write16(BL, bl::clip_y0, 40);
    mem_write16(BL, bl::clip_y1, 150);
    mem_write8(FD, fd::sprite_needed + 3, 1);
    bool playing = true, released_while_playing = false;
    std::vector<int> marked_at_load;
    stand.on_call = [&](CpuState*, const Call& c) {
        if (is(c, 0x030C, 0x0475)) playing = false;
        if (is(c, 0x04A4, 0x11C6)) {
            // Notes whether the song was still on when the sprites were released; 030C:0475 has to
            // come first.
            released_while_playing = playing;
            for (int n = 0; n < sprite_rec::count; ++n) mem_write8(FD, uint16_t(fd::sprite_needed + n), 0);
        }
        if (is(c, 0x116B, 0x05F9)) {
            // Collected in rising sprite number, which is why the expected list is sorted before
            // the comparison.
            for (int n = 0; n < sprite_rec::count; ++n)
                if (mem_read8(FD, uint16_t(fd::sprite_needed + n))) marked_at_load.push_back(n);
            set_sprite_size(spr::TITLE_BACKDROP, 320, 200);  // sizes known once loaded
            set_sprite_size(spr::CORNER, 61, 33);
        }
    };
    stand.under_test = 0x26DF;
    call_guest(&cpu, 0x0000, 0x26DF);

    EXPECT_FALSE(released_while_playing);
    std::vector<int> want_marked(std::begin(title), std::end(title));
    std::sort(want_marked.begin(), want_marked.end());
    EXPECT_EQ(marked_at_load, want_marked);
    EXPECT_EQ(mem_read8(FD, fd::song_needed + 4), 1);
    std::vector<std::string> order;
    for (const Call& c : stand.calls) order.push_back(address(c));
    const std::vector<std::string> expected = {"030C:0475", "04A4:11C6", "116B:05F9", "030C:16AA",
                                               "113E:0178", "04A4:10D2", "10A7:030D", "10A7:030D"};
    // The whole order matters: the song stops before the release, the marks are set after it, and
    // the pictures are drawn only once their sizes are loaded.
    EXPECT_EQ(order, expected);
    const auto clip = calls_to(0x113E, 0x0178);
    EXPECT_EQ(clip[0].args[0], 1);
    const auto fill = calls_to(0x04A4, 0x10D2);
    EXPECT_EQ(fill[0].args[0], 0);
    // The page is cleared with colour 0 after the switch to A800, so the clearing does not touch
    // the page that was being drawn.
    EXPECT_EQ(fill[0].draw_page, 0xA800);
    const auto pics = calls_to(native::blit_sprite_opaque.seg, native::blit_sprite_opaque.off);
    ASSERT_EQ(pics.size(), 2u);
    // (160 - 320/2, 100 - 200/2) and (250 - 61/2, 190 - 33/2), into A800.
    const uint16_t want[2][4] = {{0, 0, sprite_record(spr::TITLE_BACKDROP), FD},
                                 {220, 174, sprite_record(spr::CORNER), FD}};
    // Halves are cut to whole numbers: 61/2 is 30 and 33/2 is 16, which puts the corner at 220,
    // 174.
    for (int i = 0; i < 2; ++i) {
        for (int a = 0; a < 4; ++a) EXPECT_EQ(pics[i].args[a], want[i][a]) << i << "," << a;
        EXPECT_EQ(pics[i].draw_page, 0xA800);
    }
    // The draw page comes back to its old value and the left clip edge is untouched, while the
    // upper and lower edges end at the full 200 lines.
    EXPECT_EQ(mem_read16(BL, bl::draw_page_seg), 0xA400);
    EXPECT_EQ(mem_read16(BL, bl::clip_x0), 8);
    EXPECT_EQ(mem_read16(BL, bl::clip_y0), 0);
    EXPECT_EQ(mem_read16(BL, bl::clip_y1), 200);
    // An unchanged stack pointer shows that the routine removed the arguments of all its calls.
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
}

// ---- logo screen ------------------------------------------------------------------

// One blitter call of a frame: which, where, what and into which page.
struct Draw {
    std::string what;
    int x, y;
    // The sprite's number, or the edge length when "what" is "zoom" or the sprite was made at run
    // time.
    uint16_t sprite_or_size;
    uint16_t page;
    bool operator==(const Draw&) const = default;
};

class LogoTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        set_sprite_size(spr::EMBLEM, 90, 100);
        // A far pointer, offset first: the work buffer is at 7000:0000, which the "scale" calls
        // must receive.
        mem_write16(FD, fd::work_buffer, 0x0000);
        mem_write16(FD, uint16_t(fd::work_buffer + 2), 0x7000);
        // Not zero, so that the tests can see the screen clear it.
        mem_write32(FD, fd::score, 123456);
        mem_write16(BL, bl::draw_page_seg, 0xA000);
        mem_write8(FD, fd::frame_latch, 1);
    }
    // Runs the screen: frame_script(n) runs as frame n is shown (1-based);
    // the clip plays for clip_polls polls; answer is the key given at the
    // quit prompt.
    int run_logo(std::function<void(int)> frame_script, int clip_polls = 3, uint8_t answer = 0x31) {
        // faded_in keeps the page shown before the fade-in from counting as a frame; prompt is
        // true from the quit text until its answer is given.
        bool prompt = false, faded_in = false;
        poll_budget = 1;
        stand.on_call = [&, frame_script](CpuState* c, const Call& call) {
            // Starts the clip; the poll numbered clip_polls ends it by clearing the status again.
            if (is(call, 0x113E, 0x010D)) mem_write16(DG, dg::ctv_status, 1);
            if (is(call, 0x030C, 0x002C) && song_starts) mem_write8(FD, fd::music_playing, 1);
            if (is(call, 0x030C, 0x0475)) mem_write8(FD, fd::music_playing, 0);
            // The flip swaps the two draw pages, so that frames are drawn by turns into A400 and
            // A000.
            if (is(call, 0x04A4, 0x1107))
                mem_write16(BL, bl::draw_page_seg, mem_read16(BL, bl::draw_page_seg) == 0xA000 ? 0xA400 : 0xA000);
            if (is(call, 0x04A4, 0x0CCA) && call.args[0] == 0) faded_in = true;
            if (is(call, native::blit_show_page) && faded_in) {
                // Kept for the quit prompt, whose text must go into the page that is on view.
                shown = mem_read16(BL, bl::draw_page_seg);
                frame_script(++frames);
            }
            if (is(call, 0x116B, 0x089D)) {
                prompt = true;
                shown_at_prompt = shown;
            }
            if (is(call, 0x04A4, 0x0C33)) exit_to_main(9);
            // Coordinates are read as signed words, since a picture may start left of or above the
            // screen.
            Draw d{"", int16_t(call.args[0]), int16_t(call.args[1]), 0, call.draw_page};
            if (is(call, native::blit_sprite)) {
                // A record in the far data segment is a loaded sprite. Any other segment means a
                // record that the routine built on its stack for the zoomed picture, so its size
                // is read through SS.
                d.what = call.args[3] == FD ? "sprite" : "zoom";
                // The distance from the start of the sprite directory divided by the record size
                // gives back the sprite's number.
                d.sprite_or_size = call.args[3] == FD ? uint16_t((call.args[2] - fd::sprite_dir) / sprite_rec::size)
                                                      : mem_read16(c->SS, call.args[2]);
                // The zoomed picture is square: its second word, the height, must equal the width.
                EXPECT_TRUE(call.args[3] == FD || mem_read16(c->SS, uint16_t(call.args[2] + 2)) == d.sprite_or_size);
            } else if (is(call, native::blit_sprite_shrunk)) {
                // This routine takes one more word before the sprite's pointer, so the pointer's
                // offset is in argument 3 and not 2.
                d = {"stamp", int16_t(call.args[0]), int16_t(call.args[1]),
                     uint16_t((call.args[3] - fd::sprite_dir) / sprite_rec::size), call.draw_page};
                EXPECT_EQ(call.args[2], 1);
            } else if (is(call, native::blit_scale_sprite)) {
                // Here the first two words are the size to scale to, not a place on the screen.
                d = {"scale", call.args[0], call.args[1], uint16_t((call.args[2] - fd::sprite_dir) / sprite_rec::size),
                     call.draw_page};
                EXPECT_EQ(call.args[4], 0x0000);
                EXPECT_EQ(call.args[5], 0x7000);
            } else {
                return;
            }
            // A frame is drawn before it is shown, while frames still holds the number of the one
            // before: the first drawing, with frames at 0, goes to draws[1].
            draws.resize(frames + 2);
            draws[frames + 1].push_back(d);
        };
        int polls = 0;
        stand.on_poll = [&] {
            poll_budget = 1;
            ++polls;
            if (polls == clip_polls) mem_write16(DG, dg::ctv_status, 0);
            if (mem_read16(DG, dg::ctv_status)) {  // a key pressed while the clip plays
                mem_write8(FD, fd::key_scan, 0x1E);
                mem_write16(FD, fd::key_bits, 0x1000);
            }
            // Waits until the screen has cleared the key bit, so that the key that opened the
            // prompt is not mistaken for the answer. The answer is given once.
            if (prompt && !(mem_read16(FD, fd::key_bits) & 0x1000)) {
                prompt = false;
                mem_write8(FD, fd::key_scan, answer);
                mem_write16(FD, fd::key_bits, 0x1000);
            }
            // Every third poll clears the latch, which lets the screen's wait for the next frame
            // end.
            if (polls % 3 == 0) mem_write8(FD, fd::frame_latch, 0);  // the timer
        };
        return run(0x0B00);
    }
    void press(uint8_t scan) {
        // The scan code is replaced, but the other key bits are kept.
        mem_write8(FD, fd::key_scan, scan);
        mem_write16(FD, fd::key_bits, uint16_t(mem_read16(FD, fd::key_bits) | 0x1000));
    }
    std::vector<std::string> tail_calls(size_t n) const {
        // Gives the last n calls, oldest first; there must be at least n of them.
        std::vector<std::string> v;
        for (size_t i = stand.calls.size() - n; i < stand.calls.size(); ++i) v.push_back(address(stand.calls[i]));
        return v;
    }
    // When false, the call that starts the song leaves music_playing as it was, as if there were
    // no music.
    bool song_starts = true;
    int frames = 0;
    uint16_t shown = 0, shown_at_prompt = 0;
    std::vector<std::vector<Draw>> draws;  // by frame, from 1
};

TEST_F(LogoTest, ZoomStampAndSlidesFollowTheEmblemHeight) {
    // Height 100: three zoom frames, the stamp and the first slide from
    // frame 4, the second slide from frame 11, still from frame 23. The
    // song ends while frame 25 is shown.
    EXPECT_EQ(run_logo([&](int f) {
                  if (f == 25) mem_write8(FD, fd::music_playing, 0);
              }),
              -1);
    ASSERT_EQ(frames, 25);
    std::vector<std::vector<Draw>> want(26);
    for (int f = 1; f <= 3; ++f) {
        // The edge grows by 20 a frame: 1, 21 and 41. Each is scaled into the work buffer first
        // and then drawn around 160, 128.
        const uint16_t s = uint16_t(1 + 20 * (f - 1));
        want[f] = {{"scale", s, s, spr::EMBLEM, 0}, {"zoom", 160, 128, s, 0}};
    }
    for (int f = 1; f <= 25; ++f) {
        // The entry's flip made A400 the draw page of frame 1.
        const uint16_t page = f & 1 ? 0xA400 : 0xA000;
        // Only the zoom frames have entries at this point, with page 0 as a filler; the later ones
        // are added below with their page.
        for (Draw& d : want[f]) d.page = page;
        if (f == 4) want[f].push_back({"sprite", 160, 128, spr::EMBLEM, 0xA800});
        // The left slide moves 24 a frame, from 0 in frame 4 to 144 in frame 10, where it is also
        // stamped into A800.
        if (f >= 4 && f <= 10) want[f].push_back({"sprite", 24 * (f - 4), 66, spr::LEFT_SLIDE, page});
        if (f == 10) want[f].push_back({"stamp", 144, 66, spr::LEFT_SLIDE, 0xA800});
        // The right slide moves 20 a frame, from 420 in frame 11 to 200 in frame 22, and is
        // stamped there too.
        if (f >= 11 && f <= 22) want[f].push_back({"sprite", 420 - 20 * (f - 11), 60, spr::RIGHT_SLIDE, page});
        if (f == 22) want[f].push_back({"stamp", 200, 60, spr::RIGHT_SLIDE, 0xA800});
    }
    // The list grows only when something is drawn, and frames 23 to 25 draw nothing, so it may be
    // too short to index.
    draws.resize(26);
    for (int f = 1; f <= 25; ++f) {
        // An ASSERT, because the loop below reads both lists by the same index.
        ASSERT_EQ(draws[f].size(), want[f].size()) << "frame " << f;
        for (size_t i = 0; i < want[f].size(); ++i) {
            EXPECT_EQ(draws[f][i].what, want[f][i].what) << "frame " << f;
            EXPECT_EQ(draws[f][i].x, want[f][i].x) << "frame " << f;
            EXPECT_EQ(draws[f][i].y, want[f][i].y) << "frame " << f;
            EXPECT_EQ(draws[f][i].sprite_or_size, want[f][i].sprite_or_size) << "frame " << f;
            EXPECT_EQ(draws[f][i].page, want[f][i].page) << "frame " << f;
        }
    }
    // The end of the song leads to the high scores with a score of 0, which enters no row there.
    EXPECT_EQ(mem_read8(DG, dg::screen_state), 4);
    EXPECT_EQ(mem_read8(DG, dg::song_number), 4);
    EXPECT_EQ(mem_read32(FD, fd::score), 0u);
    EXPECT_TRUE(mem_read16(FD, fd::key_bits) & 0x1000);
    EXPECT_EQ(tail_calls(2), (std::vector<std::string>{"04A4:0CCA", "030C:0475"}));
    // The fade's argument 1 is the way out; the fade-in on entry passes 0. The song stops only
    // after the picture has gone.
    EXPECT_EQ(stand.calls[stand.calls.size() - 2].args[0], 1);
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
}

TEST_F(LogoTest, EntryShowsTheStillPictureThenWaitsForTheClip) {
    run_logo([&](int f) {
        if (f == 2) press(0x39);
    });
    std::vector<std::string> head;
    // The first eight calls show the still picture from A800 and fade in before the clip and the
    // song start.
    for (size_t i = 0; i < 8; ++i) head.push_back(address(stand.calls[i]));
    EXPECT_EQ(head, (std::vector<std::string>{"0000:26DF", "04A4:1121", "10A7:070C", "04A4:1107", "04A4:0CCA",
                                              "113E:010D", "030C:002C", "04A4:1121"}));
    EXPECT_EQ(stand.calls[1].args[0], 0xA800);
    EXPECT_EQ(stand.calls[4].args[0], 0);
    // The key pressed while the clip played did not count; the one in
    // frame 2 led to the title menu.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(mem_read8(DG, dg::screen_state), 3);
}

TEST_F(LogoTest, QuitPrompt) {
    // A row gives the key answered at the prompt, the exit code (-1 when the routine returns), the
    // frames shown and the state left.
    struct Case {
        uint8_t answer;
        int exit;
        int frames;
        uint8_t state;
    };
    // N: back to the screen, whose song then ends; Y: the program ends.
    for (const Case& tc : {Case{0x31, -1, 6, 4}, Case{0x15, 9, 3, 3}}) {
        SCOPED_TRACE(tc.answer);
        SetUp();
        // SetUp renews the machine but not the fixture's own members, so the frame count and the
        // drawings of the case before are cleared by hand.
        frames = 0;
        draws.clear();
        const int rc = run_logo(
            [&](int f) {
                // Scan code 0x44, the F10 key, opens the prompt in frame 3. After N three more
                // frames run until the song ends in frame 6; after Y no further frame is shown.
                if (f == 3) press(0x44);
                if (f == 6) mem_write8(FD, fd::music_playing, 0);
            },
            3, tc.answer);
        EXPECT_EQ(rc, tc.exit);
        EXPECT_EQ(frames, tc.frames);
        EXPECT_EQ(mem_read8(DG, dg::screen_state), tc.state);
        const auto text = calls_to(0x116B, 0x089D);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0].args[0], 0);
        EXPECT_EQ(text[0].args[1], 180);
        EXPECT_EQ(text[0].args[2], 1);
        EXPECT_EQ(text[0].draw_page, shown_at_prompt);
        std::string s;
        // Arguments 3 and 4 are the text's far pointer, offset first; it is read up to its zero
        // byte.
        for (uint16_t o = text[0].args[3]; mem_read8(text[0].args[4], o); ++o) s += char(mem_read8(text[0].args[4], o));
        EXPECT_EQ(s, "Quit (Y/N)");
        if (tc.exit == -1) {
            // Only the N run passes through all four waiting loops. The sites are kept in the
            // order they were reached, so they are sorted for the comparison.
            std::sort(poll_sites.begin(), poll_sites.end());
            EXPECT_EQ(poll_sites, (std::vector<uint32_t>{0x0B8E, 0x0DA7, 0x0E61, 0x0E83}));
        }
        if (tc.exit == 9) {
            // On Y the song is stopped right before the program ends, with no fade between the
            // two.
            EXPECT_EQ(tail_calls(2), (std::vector<std::string>{"030C:0475", "04A4:0C33"}));
        }
    }
}

// With music_playing still 0 after the start, the first frame already finds the song over, and the
// screen leaves for state 4 as after a finished song.
TEST_F(LogoTest, NoSongEndsTheScreenAfterOneFrame) {
    song_starts = false;
    EXPECT_EQ(run_logo([](int) {}), -1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(mem_read8(DG, dg::screen_state), 4);
    EXPECT_EQ(mem_read32(FD, fd::score), 0u);
}
}  // namespace
