/*
 * Runs guest routines for the presentation tests and records what they do on the way. SetUp builds
 * a fresh machine: image, doubles and native routines go in first, then the hooks, then the mode-Y
 * switch, and finally a clean call log with known clip and page values. From then on each traced
 * or intercepted call passes through log_call into the global plog, which the tests also fill
 * beforehand to steer the delay double. Waiting loops end because the poll hook clears the frame
 * latch. TearDown must unhook everything, since the hooks are globals.
 */
#include "present_fixture.h"

#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/video/blit.h"
#include "runtime/video/vga.h"

PresentLog plog;

namespace {

// Blocks grow upwards from linear 0x50000, so 196,608 bytes fit before they would reach the work
// buffer at 0x80000.
constexpr uint16_t SPRITE_PIXELS_SEG = 0x5000;  // generated pixel blocks
constexpr uint16_t WORK_SEG = 0x8000;           // work_buffer
// Bytes already handed out by make_sprite, kept a multiple of 16 and reset for each test.
uint32_t next_pixels = 0;

// Argument word n of the routine being entered: the 4 bytes skipped are the far return address, so
// n = 0 is the word pushed last.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }
uint16_t far_seg() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
// Pops only the far return address and leaves the arguments to the caller. AX stays as it was, so
// this can itself serve as a double for routines whose result is not looked at.
void ret(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

// Six words are read whatever the routine takes. For one with fewer arguments the rest are
// whatever lies further up the stack, so tests should compare only real arguments.
void log_call(CpuState* cpu, uint16_t rel_seg, uint16_t off, const char* name) {
    Call c{name ? name : "?", {}, 0, plog.frames};
    for (int i = 0; i < 6; ++i) c.args[i] = a(cpu, i);
    c.draw_page = mem_read16(uint16_t(load_segment + gd::BLITTER_REL), gd::bl::draw_page_seg);
    // Taken at entry, before the sprite is drawn, so snapshot k + 1 shows the result of blit k.
    if (plog.snapshot_blits && rel_seg == native::blit_sprite.seg && off == native::blit_sprite.off)
        plog.snapshots.push_back(page_pixels(c.draw_page));
    plog.calls.push_back(c);
}

// The timer: every poll opens the frame latch.
void timer_poll(CpuState*, uint32_t) {
    // Only a latch that was set counts as a frame, so polls made outside a frame wait leave the
    // count alone.
    if (mem_read8(far_seg(), gd::fd::frame_latch) != 0) {
        mem_write8(far_seg(), gd::fd::frame_latch, 0);
        ++plog.frames;
    }
    poll_budget = 1;
}

void delay(CpuState* cpu) {
    cpu->AX = 0;
    // Each call uses up one scripted answer; once the queue is empty every delay answers 0.
    if (!plog.delay_results.empty()) {
        cpu->AX = plog.delay_results.front();
        plog.delay_results.pop_front();
    }
    // The post-decrement lets exactly that many delays pass first: with 1, the first call lowers
    // it to 0 and the second sets the key and leaves -1, which turns this off again.
    if (plog.delay_key_after >= 0 && plog.delay_key_after-- == 0) {
        mem_write16(far_seg(), gd::fd::key_bits, uint16_t(mem_read16(far_seg(), gd::fd::key_bits) | 0x1000));
        mem_write8(far_seg(), gd::fd::key_scan, plog.delay_key_scan);
    }
    ret(cpu);
}

// Keeps at most seven bytes; the zeroed eighth ends the string, and an earlier zero byte cuts it
// short.
void text(CpuState* cpu) {
    char s[8] = {};
    for (int i = 0; i < 7; ++i) s[i] = char(mem_read8(a(cpu, 4), uint16_t(a(cpu, 3) + i)));
    plog.texts.emplace_back(s);
    ret(cpu);
}

void song_start(CpuState* cpu) {
    cpu->AX = 1;
    ret(cpu);
}

// Explosions: the first free slot gets hp 3 and the sprite at (x, y);
// ageing takes one hp away.
void spawn(CpuState* cpu) {
    // The first word of a record is its hp, and 0 marks a free slot. With all five in use the
    // request is dropped.
    for (int s = 0; s < 5; ++s) {
        const uint16_t rec = uint16_t(gd::fd::explosion_table + gd::shot_rec::size * s);
        if (mem_read16(far_seg(), rec) == 0) {
            mem_write16(far_seg(), uint16_t(rec + gd::shot_rec::hp), 3);
            mem_write8(far_seg(), uint16_t(rec + gd::shot_rec::sprite), uint8_t(a(cpu, 2)));
            mem_write16(far_seg(), uint16_t(rec + gd::shot_rec::x), a(cpu, 0));
            mem_write16(far_seg(), uint16_t(rec + gd::shot_rec::y), a(cpu, 1));
            break;
        }
    }
    ret(cpu);
}
void age(CpuState* cpu) {
    for (int s = 0; s < 5; ++s) {
        const uint16_t rec = uint16_t(gd::fd::explosion_table + gd::shot_rec::size * s);
        const uint16_t hp = mem_read16(far_seg(), rec);
        // A free slot must stay at 0; counting down from there would wrap to 0xFFFF and make it
        // look occupied.
        if (hp) mem_write16(far_seg(), rec, uint16_t(hp - 1));
    }
    ret(cpu);
}

struct Double {
    uint16_t seg, off;
    GuestRoutine routine;
    const char* name;
};
// The routines of other modules that the sequences call answer here,
// whether they are called by pointer or through the registry.
const Double DOUBLES[] = {
    {0x0E0C, 0x0261, delay, "f_0E0C_0261"}, {0x04A4, 0x0CCA, ret, "f_04A4_0CCA"},
    {0x116B, 0x091E, text, "f_116B_091E"},  {0x030C, 0x002C, song_start, "f_030C_002C"},
    {0x04A4, 0x11C6, ret, "f_04A4_11C6"},   {0x116B, 0x05F9, ret, "f_116B_05F9"},
    {0x05FC, 0x1492, spawn, "f_05FC_1492"}, {0x05FC, 0x1360, age, "f_05FC_1360"},
};

// Returns 1 once a double has logged and answered the call, including popping its return address;
// 0 means the call was not handled here.
int intercept(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    for (const Double& d : DOUBLES) {
        if (d.seg == rel_seg && d.off == off) {
            log_call(cpu, rel_seg, off, d.name);
            d.routine(cpu);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// The result lies in 1 to 250, so drawn pixels differ from a cleared page. Pixel (0, 0) of sprite
// 160 gives 1 + 800 % 250 = 51.
uint8_t sprite_pixel(int n, int x, int y) { return uint8_t(1 + (x * 7 + y * 13 + n * 5) % 250); }

// Mode Y spreads four neighbouring pixels over four planes, 80 bytes a row in each. Pixel (20, 0)
// of page 0xA400 is plane 0, byte 0x4000 + 5.
uint8_t page_pixel(uint16_t page, int x, int y) {
    return vga_state.planes[x & 3][uint16_t((page - 0xA000) * 16 + 80 * y + x / 4)];
}
std::vector<uint8_t> page_pixels(uint16_t page) {
    std::vector<uint8_t> v(320 * 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) v[size_t(320 * y + x)] = page_pixel(page, x, y);
    return v;
}

void PresentTest::SetUp() {
    MachineTest::SetUp();
    plog = PresentLog{};
    next_pixels = 0;
    // Must come before any write to game data, which this copy would overwrite.
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    for (const Double& d : DOUBLES) register_double(d.seg, d.off, d.routine, d.name);
    register_recompiled();
    clib_register();
    register_mode_natives();
    register_blit_natives();
    trace_hook = log_call;
    call_intercept_hook = intercept;
    poll_hook = timer_poll;
    poll_budget = 1;
    call_guest(&cpu, 0x04A4, 0x00A2);  // mode Y
    // The mode switch runs with the hooks already in place, so its own calls are dropped here.
    plog.calls.clear();
    // The window is the whole screen; the lower bounds are inside it and the upper ones are not.
    mem_write16(bl(), gd::bl::clip_x0, 0);
    mem_write16(bl(), gd::bl::clip_x1, 320);
    mem_write16(bl(), gd::bl::clip_y0, 0);
    mem_write16(bl(), gd::bl::clip_y1, 200);
    mem_write16(bl(), gd::bl::draw_page_seg, 0xA400);
    mem_write16(fs(), gd::fd::work_buffer, 0);
    mem_write16(fs(), uint16_t(gd::fd::work_buffer + 2), WORK_SEG);
}

void PresentTest::TearDown() {
    trace_hook = nullptr;
    call_intercept_hook = nullptr;
    poll_hook = nullptr;
}

// The stack check is made with the arguments still pushed: the routine must pop its return address
// and nothing more.
void PresentTest::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    push_args(&cpu, args);
    const uint16_t sp = cpu.SP;
    call_guest(&cpu, rel_seg, off);
    EXPECT_EQ(cpu.SP, sp) << "stack not balanced";
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
}

void PresentTest::make_sprite(int n, uint16_t w, uint16_t h, uint8_t next) {
    const uint16_t rec = gd::sprite_record(n);
    const uint32_t base = uint32_t(SPRITE_PIXELS_SEG) * 16 + next_pixels;
    // Rounded up so that the next block starts on a paragraph: 23 x 9 = 207 bytes take 208.
    next_pixels += (uint32_t(w) * h + 15) & ~15u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) guest_mem[base + uint32_t(y) * w + x] = sprite_pixel(n, x, y);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::width), w);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::height), h);
    // 0xFF stands for no successor given, and the record then links to itself.
    mem_write8(fs(), uint16_t(rec + gd::sprite_rec::next), next == 0xFF ? uint8_t(n) : next);
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::pixels_off), uint16_t(base & 15));
    mem_write16(fs(), uint16_t(rec + gd::sprite_rec::pixels_seg), uint16_t(base >> 4));
}

std::vector<Call> PresentTest::calls_of(const std::string& name) const {
    std::vector<Call> v;
    for (const Call& c : plog.calls)
        if (c.name == name) v.push_back(c);
    return v;
}

// An empty list keeps every call; otherwise the log order is kept and other names are left out.
std::vector<std::string> PresentTest::names(const std::vector<std::string>& only) const {
    std::vector<std::string> v;
    for (const Call& c : plog.calls) {
        bool keep = only.empty();
        for (const std::string& o : only) keep = keep || o == c.name;
        if (keep) v.push_back(c.name);
    }
    return v;
}
