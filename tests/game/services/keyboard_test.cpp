// The game's keyboard handler, fed one controller byte at a time through
// IRQ 1: the held-key bits, the key-down bit, the control keys, the debug
// chord, and the vector it replaces; the scan-code-to-ASCII conversion;
// and the text entry driven by the host poll's key queue.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/services/input_bits.h"
#include "input_fixture.h"
#include "runtime/calls/recomp.h"
#include "runtime/host/clock.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"

namespace {

using namespace gd;

using Keyboard = InputTest;

TEST_F(Keyboard, InstallKeepsTheOldVectorAndRemovalPutsItBack) {
    // Vector 9 lies at 0000:0024 (4 x 9), offset word first, so this plants 1234:5678. The fixture
    // has installed the handler once already; the second install must save whatever it finds
    // there, not a remembered BIOS address.
    mem_write32(0, 0x24, 0x12345678);
    set_key_bits(0xFFFF);
    call(0x0C6A, 0x0006);
    EXPECT_EQ(key_bits(), 0xFFC0);  // directions and fire released, the rest kept
    EXPECT_EQ(mem_read32(fs(), fd::old_int9_vector), 0x12345678u);
    EXPECT_EQ(mem_read16(0, 0x24), 0x0139);
    EXPECT_EQ(mem_read16(0, 0x26), load_segment + 0x0C6A);
    const FarEntry* e = far_lookup(mem_read16(0, 0x26), 0x0139);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, FAR_FLAG_INTERRUPT);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"_dos_getvect", "_dos_setvect"}));

    // The log is emptied so that the removal is seen alone: it only sets the vector, from the
    // saved copy, and never asks for the current one.
    clib.calls.clear();
    call(0x0C6A, 0x0110);
    EXPECT_EQ(mem_read32(0, 0x24), 0x12345678u);
    EXPECT_EQ(call_names(), (std::vector<std::string>{"_dos_setvect"}));
}

TEST_F(Keyboard, FirstInstallKeepsTheBiosEntry) {
    // The fixture installed over the BIOS vector; the removal goes back to it.
    EXPECT_EQ(mem_read32(fs(), fd::old_int9_vector), uint32_t(BIOS_SEG) << 16 | BIOS_INT09_OFF);
    call(0x0C6A, 0x0110);
    EXPECT_EQ(mem_read32(0, 0x24), uint32_t(BIOS_SEG) << 16 | BIOS_INT09_OFF);
}

// The wanted words are sums of bits. Ctrl gives 0x1000 (key down) + 0x0400 (Ctrl) + 0x0010 (fire)
// = 0x1410, and its release takes all three from 0x1FFF, leaving 0x0BEF. Diagonal keys are two
// directions at once: Home is left 1 + up 4, so releasing Home also drops a Left that is still
// held. For the key-down bit, byte 0x80 still counts as a press and 0x81 is the first that counts
// as a release.
TEST_F(Keyboard, BytesSetAndClearTheHeldKeyBits) {
    struct Case {
        const char* what;
        uint16_t start;
        std::vector<uint8_t> bytes;
        uint16_t want;
    } cases[] = {
        // make codes, from nothing held
        {"Ctrl", 0, {0x1D}, 0x1410},
        {"left Shift", 0, {0x2A}, 0x1100},
        {"right Shift", 0, {0x36}, 0x1200},
        {"Alt", 0, {0x38}, 0x1820},
        {"Home", 0, {0x47}, 0x1005},
        {"Up", 0, {0x48}, 0x1004},
        {"PgUp", 0, {0x49}, 0x1006},
        {"Left", 0, {0x4B}, 0x1001},
        {"Right", 0, {0x4D}, 0x1002},
        {"End", 0, {0x4F}, 0x1009},
        {"Down", 0, {0x50}, 0x1008},
        {"PgDn", 0, {0x51}, 0x100A},
        // break codes, from everything held
        {"Ctrl up", 0x1FFF, {0x9D}, 0x0BEF},
        {"left Shift up", 0x1FFF, {0xAA}, 0x0EFF},
        {"right Shift up", 0x1FFF, {0xB6}, 0x0DFF},
        {"Alt up", 0x1FFF, {0xB8}, 0x07DF},
        {"Home up", 0x1FFF, {0xC7}, 0x0FFA},
        {"Up up", 0x1FFF, {0xC8}, 0x0FFB},
        {"PgUp up", 0x1FFF, {0xC9}, 0x0FF9},
        {"Left up", 0x1FFF, {0xCB}, 0x0FFE},
        {"Right up", 0x1FFF, {0xCD}, 0x0FFD},
        {"End up", 0x1FFF, {0xCF}, 0x0FF6},
        {"Down up", 0x1FFF, {0xD0}, 0x0FF7},
        {"PgDn up", 0x1FFF, {0xD1}, 0x0FF5},
        // the fire bit of the pad survives a Ctrl or Alt release it did not set
        {"Ctrl up, pad fire", 0x0010, {0x9D}, 0x0010},
        {"Alt up, pad fire", 0x0020, {0xB8}, 0x0020},
        {"Ctrl down and up", 0, {0x1D, 0x9D}, 0x0000},
        // other bytes touch only the key-down bit
        {"prefix E0", 0x1FFF, {0xE0}, 0x0FFF},
        {"byte 80", 0, {0x80}, 0x1000},
        {"byte 81", 0x1000, {0x81}, 0x0000},
        {"A", 0, {0x1E}, 0x1000},
        {"A, B, A up", 0, {0x1E, 0x30, 0x9E}, 0x0000},
        {"Home then its release", 0, {0x47, 0xC7}, 0x0000},
        {"Left held under Home", 0, {0x4B, 0x47, 0xC7}, 0x0000},
        {"Home held under Left's release", 0, {0x47, 0x4B, 0xCB}, 0x0004},
        {"unused bits kept", 0xE0C0, {0x4B}, 0xF0C1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes the whole word, so nothing carries over from the case before and no new
        // SetUp is needed.
        set_key_bits(c.start);
        keys(c.bytes);
        EXPECT_EQ(key_bits(), c.want) << std::hex << key_bits();
        // The last byte is kept raw, break bit and E0 prefix included; the text entry tests rely
        // on the same variable.
        EXPECT_EQ(fs8(fd::key_scan), c.bytes.back());
    }
}

TEST_F(Keyboard, EveryRunSendsTheEndOfInterruptAndLeavesTheMachineAsItWas) {
    // One byte for each kind of path: a plain letter, the E0 prefix, F1 and Space, which have work
    // of their own to do.
    for (uint8_t byte : {0x1E, 0xE0, 0x3B, 0x39}) {
        SCOPED_TRACE(int(byte));
        clib.calls.clear();
        // All the values differ, so two registers restored in the wrong order would show as well
        // as one that is lost.
        cpu.AX = 0x1111, cpu.BX = 0x2222, cpu.CX = 0x3333, cpu.DX = 0x4444;
        cpu.SI = 0x5555, cpu.DI = 0x6666, cpu.BP = 0x7777, cpu.DS = 0x1234, cpu.ES = 0x4321;
        // The direction flag is set against the usual convention: a handler that clears it for its
        // own string operations must give it back to the interrupted code.
        cpu.DF = 1;
        cpu.IF = 1;
        const CpuState before = cpu;
        key(byte);
        EXPECT_EQ(cpu.AX, before.AX);
        EXPECT_EQ(cpu.BX, before.BX);
        EXPECT_EQ(cpu.CX, before.CX);
        EXPECT_EQ(cpu.DX, before.DX);
        EXPECT_EQ(cpu.SI, before.SI);
        EXPECT_EQ(cpu.DI, before.DI);
        EXPECT_EQ(cpu.BP, before.BP);
        EXPECT_EQ(cpu.DS, before.DS);
        EXPECT_EQ(cpu.ES, before.ES);
        EXPECT_EQ(cpu.SP, before.SP);
        EXPECT_EQ(cpu.IF, 1);
        EXPECT_EQ(cpu.DF, 1);
        // The byte is fetched before interrupts go off, and the end of interrupt is sent before
        // they come on again, so the order is checked and not just the presence of the calls.
        const std::vector<std::string> names = call_names({"inp", "_disable", "outp", "_enable"});
        EXPECT_EQ(names, (std::vector<std::string>{"inp", "_disable", "outp", "_enable"}));
        for (const LoggedCall& c : clib.calls) {
            if (c.name == "inp") {
                EXPECT_EQ(c.args[0], 0x60);
            } else if (c.name == "outp") {
                // Value 20h written to port 20h is the end-of-interrupt command to the first
                // interrupt controller; without it no further key would arrive.
                EXPECT_EQ(c.args[0], 0x20);
                EXPECT_EQ(c.args[1], 0x20);
            }
        }
    }
}

// The search starts after the selected letter and goes round r, s, t, u, v, so a single owned
// weapon finds itself again. From s with r and t owned it stops at t, whose voice is 13. The step
// byte ends as the voice table's entry for the weapon found, even when that is 18 and nothing is
// spoken; it is 6 where the play state keeps the game silent and 5 when no weapon is owned.
TEST_F(Keyboard, SpaceSelectsTheNextOwnedWeapon) {
    struct Case {
        const char* what;
        const char* owned;  // letters r..v owned
        uint8_t selected, play_state;
        uint8_t want_selected;
        std::vector<uint16_t> want_voices;
        uint8_t want_step;
        int silence = 0;  // letter whose weapon_voice entry is made 18
    } cases[] = {
        {"r and t owned, s selected", "rt", 's', 1, 't', {13}, 13},
        {"r and t owned, t selected", "rt", 't', 2, 'r', {11}, 11},
        {"only v owned, wraps", "v", 'r', 1, 'v', {10}, 10},
        {"only s owned and selected", "s", 's', 2, 's', {12}, 12},
        {"nothing owned", "", 's', 1, 's', {}, 5},
        {"title screens: silent", "rt", 's', 0, 't', {}, 6},
        {"paused: silent", "rt", 's', 6, 't', {}, 6},
        {"weapon without voice", "rt", 's', 1, 't', {}, 18, 't'},
        {"no selection yet, nothing owned", "", 0, 0, 'v', {}, 5},
        {"no selection yet, u owned", "u", 0, 1, 'u', {14}, 14},
    };
    const uint16_t ship = fd::player_ship;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh machine for every case: the voice log, the ship and the step byte would
        // otherwise still hold the results of the last one.
        SetUp();
        for (uint16_t i = 0; i < 5; ++i)
            mem_write8(fs(), uint16_t(ship + ship::owned_specials + i),
                       std::string(c.owned).find(char('r' + i)) != std::string::npos);
        // the bytes around the owned flags are not weapons
        mem_write8(fs(), uint16_t(ship + ship::barrier), 0x7F);
        mem_write8(fs(), uint16_t(ship + ship::frame_count), 1);
        mem_write8(fs(), uint16_t(ship + ship::special), c.selected);
        mem_write8(fs(), fd::play_state, c.play_state);
        // The voice table is indexed from the letter p, not from r, so the entry for t is number
        // 4.
        if (c.silence) mem_write8(dg(), uint16_t(dg::weapon_voice + c.silence - 'p'), 18);
        // Press and release are both sent, and only the press may act: with r and t owned, a
        // second step on the release would go on from t to r.
        key(0x39);
        key(0xB9);
        EXPECT_EQ(char(fs8(uint16_t(ship + ship::special))), char(c.want_selected));
        EXPECT_EQ(voices(), c.want_voices);
        EXPECT_EQ(fs8(fd::weapon_cycle_step), c.want_step);
    }
}

// From s the first press reaches t (voice 13); the second passes u and v, which are not owned, and
// wraps to r (voice 11).
TEST_F(Keyboard, SpacePressedTwiceWalksTheRing) {
    mem_write8(fs(), uint16_t(fd::player_ship + ship::owned_specials + 0), 1);  // r
    mem_write8(fs(), uint16_t(fd::player_ship + ship::owned_specials + 2), 1);  // t
    mem_write8(fs(), uint16_t(fd::player_ship + ship::special), 's');
    mem_write8(fs(), fd::play_state, 1);
    keys({0x39, 0xB9, 0x39, 0xB9});
    EXPECT_EQ(fs8(uint16_t(fd::player_ship + ship::special)), 'r');
    EXPECT_EQ(voices(), (std::vector<uint16_t>{13, 11}));
}

TEST_F(Keyboard, F1PausesAndResumesF7AndF8SwitchThePad) {
    // Pausing adds 5 to play states 1 and 2, and resuming takes it off again, so the paused state
    // remembers which of the two to return to. In the other states listed F1 changes nothing.
    const struct { uint8_t from, to; } states[] = {{1, 6}, {2, 7}, {6, 1}, {7, 2}, {0, 0}, {3, 3}, {5, 5}};
    for (auto s : states) {
        mem_write8(fs(), fd::play_state, s.from);
        // The release is part of the check: if it toggled as well, state 1 would go to 6 and
        // straight back.
        keys({0x3B, 0xBB});
        EXPECT_EQ(fs8(fd::play_state), s.to) << int(s.from);
    }
    mem_write8(fs(), fd::play_state, 1);
    keys({0x3B, 0xBB, 0x3B, 0xBB});
    EXPECT_EQ(fs8(fd::play_state), 1);

    // F7 and F8 set and clear rather than toggle. The release of F7 is sent to show that it leaves
    // the pad switched on.
    key(0x41);
    EXPECT_EQ(mem_read8(dg(), dg::pad_enabled), 1);
    key(0xC1);
    EXPECT_EQ(mem_read8(dg(), dg::pad_enabled), 1);
    key(0x42);
    EXPECT_EQ(mem_read8(dg(), dg::pad_enabled), 0);
}

TEST_F(Keyboard, LeftShiftWithF10Quits) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool quits;
    } cases[] = {
        {"left Shift", {0x2A, 0x44}, true},
        {"both Shifts", {0x36, 0x2A, 0x44}, true},
        {"right Shift", {0x36, 0x44}, false},
        {"no Shift", {0x44}, false},
        {"left Shift released", {0x2A, 0xAA, 0x44}, false},
        {"F10 released under Shift", {0x2A, 0xC4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The bytes before the last must not end the program, so they go through plain key; only
        // the last one is sent where an exit can be caught.
        for (size_t i = 0; i + 1 < c.bytes.size(); ++i) key(c.bytes[i]);
        // Emptied here so that the first five names below belong to the last byte alone.
        clib.calls.clear();
        EXPECT_EQ(key_until_exit(c.bytes.back()), c.quits ? 0 : -1);
        if (!c.quits) {
            EXPECT_EQ(count_calls("f_04A4_0C33"), 0);
            continue;
        }
        // the end of interrupt goes out first and the quit runs with
        // interrupts on; it puts the BIOS keyboard entry back
        std::vector<std::string> names = call_names();
        // Only the start of the log is fixed by this test; what the quit routine calls after its
        // own entry is left open.
        names.resize(5);
        EXPECT_EQ(names, (std::vector<std::string>{"inp", "_disable", "outp", "_enable", "f_04A4_0C33"}));
        // SetUp puts -1 here, so a 1 shows both that the sound was taken down and that interrupts
        // were on at that moment.
        EXPECT_EQ(quit_if, 1);
        EXPECT_EQ(mem_read32(0, 0x24), uint32_t(BIOS_SEG) << 16 | BIOS_INT09_OFF);
        EXPECT_EQ(count_calls("exit"), 1);
    }
}

// The chord is the 0 key (0x0B) held while 7, 8 or 9 (0x08, 0x09, 0x0A) is pressed: 9 moves the
// stage progress to 250, 8 fits out the ship, and 7 sets play state 5.
TEST_F(Keyboard, DebugChord) {
    const uint16_t ship = fd::player_ship;
    // Not a value the shield starts with, so that finding it there later proves it was copied from
    // the option.
    mem_write8(dg(), dg::shield_option, 0xC8);
    mem_write8(fs(), fd::play_state, 1);

    // the triggers alone do nothing
    keys({0x08, 0x88, 0x09, 0x89, 0x0A, 0x8A});
    EXPECT_EQ(fs8(fd::play_state), 1);
    EXPECT_EQ(mem_read16(fs(), fd::stage_progress), 0);
    EXPECT_EQ(fs8(uint16_t(ship + ship::gun_level)), 0);

    key(0x0B);
    EXPECT_EQ(mem_read8(dg(), dg::chord_key_held), 1);
    keys({0x0A, 0x8A});
    EXPECT_EQ(mem_read16(fs(), fd::stage_progress), 250);
    // Made nonzero first, or the clearing by the chord could not be seen.
    mem_write8(fs(), uint16_t(ship + ship::flash), 9);
    keys({0x09, 0x89});
    EXPECT_EQ(mem_read16(fs(), uint16_t(ship + ship::shield)), 0xC8);
    EXPECT_EQ(fs8(uint16_t(ship + ship::flash)), 0);
    EXPECT_EQ(fs8(uint16_t(ship + ship::gun_level)), 5);
    for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(fs8(uint16_t(ship + ship::owned_specials + i)), 1) << i;
    EXPECT_EQ(fs8(uint16_t(ship + ship::pods)), 1);
    EXPECT_EQ(fs8(uint16_t(ship + ship::barrier)), ship::BARRIER_HITS);
    // Lives are the one thing here that the chord leaves alone.
    EXPECT_EQ(fs8(uint16_t(ship + ship::lives)), 0);
    keys({0x08, 0x88});
    EXPECT_EQ(fs8(fd::play_state), 5);

    key(0x8B);
    EXPECT_EQ(mem_read8(dg(), dg::chord_key_held), 0);
    // 3 is neither the starting 0 nor the chord's 250, so a write of either would be noticed once
    // the 0 key is up.
    mem_write16(fs(), fd::stage_progress, 3);
    keys({0x0A, 0x8A});
    EXPECT_EQ(mem_read16(fs(), fd::stage_progress), 3);
}

// A main-line loop that waits, polling, until the game leaves play state 1
// or a second of virtual time has passed.
void wait_for_state_change(CpuState* cpu) {
    const uint16_t fs = uint16_t(load_segment + FAR_DATA_REL);
    // The time limit ends the loop in the cases where the chord must not work; without it they
    // would wait for ever.
    while (mem_read8(fs, fd::play_state) == 1 && virtual_clock_us < 1000000)
        recomp::back_edge(cpu, image_address(0x0300, 0x0020));
    recomp::retf(cpu);
}

TEST_F(Keyboard, ChordFromAKeysScript) {
    const struct {
        const char* keys;
        uint8_t want_state;
        uint64_t want_bytes;  // delivered by the time the loop ends
    } cases[] = {
        {"0.1:0,0.15:7", 5, 2},  // held key, then the next-stage trigger while it is down
        {"0.1:7", 1, 2},         // the trigger alone
        {"0.1:0,0.4:7", 1, 4},   // the held key already released
    };
    // The byte counts tell how each loop ended. In the first case state 5 comes with the second
    // press, before either key is released, so 2 bytes have arrived. In the others the loop runs
    // its full second and the releases are counted too: 2 bytes for one key, 4 for two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        register_double(0x0300, 0x0010, wait_for_state_change, "wait");
        mem_write8(fs(), fd::play_state, 1);
        // Set after SetUp, and parsed before the call, since the script's keys come in while the
        // waiting loop polls.
        host_options.keys_spec = c.keys;
        script_parse();
        call(0x0300, 0x0010);
        EXPECT_EQ(fs8(fd::play_state), c.want_state);
        EXPECT_EQ(host_counters.keyboard_irqs, c.want_bytes);
    }
}

// The PC keyboard's unshifted legend, by set-1 make code.
char legend(int scan) {
    // Each string runs along consecutive make codes from its first one: 0x1F is one past 0x1E and
    // gives s. Keys outside the rows, such as Enter (0x1C), give 0.
    const struct {
        int first;
        const char* keys;
    } rows[] = {{0x02, "1234567890-="}, {0x10, "qwertyuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "zxcvbnm,."}, {0x39, " "}};
    for (const auto& r : rows)
        if (scan >= r.first && scan < r.first + int(std::char_traits<char>::length(r.keys)))
            return r.keys[scan - r.first];
    return 0;
}

TEST_F(Keyboard, ScanCodesToAscii) {
    // Nothing, left Shift, right Shift, and Ctrl with Alt; the last must convert exactly as if
    // nothing were held.
    for (uint16_t held : {0x0000, 0x0100, 0x0200, 0x0C00}) {
        set_key_bits(held);
        const bool shift = held & (kb::LEFT_SHIFT | kb::RIGHT_SHIFT);
        // Goes past 0x7F on purpose: break codes must give 0, not the letter of the key released.
        for (int scan = 0; scan < 0x100; ++scan) {
            const char c = legend(scan);
            // Shift subtracts 0x20 from every character, letter or not: a (0x61) becomes A (0x41),
            // 1 (0x31) becomes the control code 0x11, and Space (0x20) becomes 0, the same as no
            // character.
            const uint16_t want = c == 0 ? 0 : uint16_t(uint8_t(c) - (shift ? 0x20 : 0));
            // Filled with ones so that a routine that returns without setting AX, or sets only its
            // low byte, fails.
            cpu.AX = 0xFFFF;
            call(0x0C6A, 0x0903, {uint16_t(0xAB00 | scan)});  // the high byte does not count
            ASSERT_EQ(cpu.AX, want) << std::hex << "scan " << scan << " held " << held;
        }
    }
    // as the text entry sees them
    set_key_bits(kb::LEFT_SHIFT);
    call(0x0C6A, 0x0903, {0x1E});
    EXPECT_EQ(cpu.AX, 'A');
    call(0x0C6A, 0x0903, {0x02});
    EXPECT_EQ(cpu.AX, 0x11);
    call(0x0C6A, 0x0903, {0x39});
    EXPECT_EQ(cpu.AX, 0);
    call(0x0C6A, 0x0903, {0x1C});
    EXPECT_EQ(cpu.AX, 0);
}

// ---- text entry, with the bytes coming through the host poll ---------------

constexpr uint16_t BUF_SEG = 0x7000, BUF_OFF = 0x0010;

// Runs the text entry to its end on a prepared key queue, then looks at the guest buffer and at
// the drawing calls it made.
class TextEntry : public InputTest {
protected:
    // Queues the bytes and runs the entry; returns AX.
    uint16_t enter(const std::vector<uint8_t>& bytes, uint16_t max_len, uint16_t x = 40, uint16_t y = 100) {
        // The filler is nonzero, so the text can only end where the routine itself wrote a
        // terminator.
        for (uint16_t i = 0; i < 32; ++i) mem_write8(BUF_SEG, uint16_t(BUF_OFF + i), 0xEE);
        // Everything is queued beforehand because the call returns only when the entry ends. The
        // bytes must therefore contain an Enter or Esc, or the entry would go on waiting.
        for (uint8_t b : bytes) key_queue_push(b);
        // The buffer is a far pointer, passed offset first and segment second.
        call(0x0C6A, 0x0A35, {x, y, BUF_OFF, BUF_SEG, max_len});
        return cpu.AX;
    }
    std::string buffer() {
        std::string s;
        // Stops after 32 bytes, the length enter fills, so a missing terminator gives a wrong
        // string instead of an endless read.
        for (uint16_t i = 0; mem_read8(BUF_SEG, uint16_t(BUF_OFF + i)) != 0 && i < 32; ++i)
            s += char(mem_read8(BUF_SEG, uint16_t(BUF_OFF + i)));
        return s;
    }
    // The drawing calls with repeats of the same call folded.
    std::vector<DrawnText> draws() {
        std::vector<DrawnText> v = drawn;
        // Only neighbours are folded: the cursor drawn again and again during the wait becomes one
        // entry, while a return to an earlier place stays in the list.
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }
};

// Press and release of each make code.
std::vector<uint8_t> typed(std::initializer_list<uint8_t> makes) {
    // The release is the make code with bit 7 set: 0x1E gives 0x1E, 0x9E.
    std::vector<uint8_t> v;
    for (uint8_t m : makes) {
        v.push_back(m);
        v.push_back(uint8_t(m | 0x80));
    }
    return v;
}
// Joins typed keys with single bytes, such as an Enter that is pressed but not released.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With room for 11, the twelve letters leave qwertyuiopa and the s is dropped; Backspace then
// takes the a, not the s. Shift with Space converts to 0 and adds nothing, while Shift with 1
// stores its control code. AX is 1 after Enter and 0 after Esc, and the text typed so far stays in
// the buffer either way.
TEST_F(TextEntry, TypesEditsAndEnds) {
    const uint8_t ESC = 0x01, ENTER = 0x1C, BACKSPACE = 0x0E, LEFT = 0x4B, F1 = 0x3B;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t max_len;
        uint16_t want_ax;
        std::string want;
    } cases[] = {
        {"Enter at once", {ENTER}, 11, 1, ""},
        {"a b c, Esc", typed({0x1E, 0x30, 0x2E}) + std::vector<uint8_t>{ESC}, 11, 0, "abc"},
        {"twelfth letter ignored, Backspace removes the eleventh",
         typed({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, BACKSPACE}) +
             std::vector<uint8_t>{ENTER},
         11, 1, "qwertyuiop"},
        {"Backspace with nothing typed", typed({BACKSPACE, 0x1E}) + std::vector<uint8_t>{ENTER}, 11, 1, "a"},
        {"Left works as Backspace", typed({0x1E, 0x30, LEFT}) + std::vector<uint8_t>{ENTER}, 11, 1, "a"},
        {"Shift k is K, Shift Space nothing",
         std::vector<uint8_t>{0x2A} + typed({0x25, 0x39, 0x02}) + std::vector<uint8_t>{0xAA, ENTER}, 11, 1, "K\x11"},
        {"unused keys pass", typed({F1, 0x48, 0x1E}) + std::vector<uint8_t>{ENTER}, 11, 1, "a"},
        {"max_len 0 takes nothing", typed({0x1E}) + std::vector<uint8_t>{ESC}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        EXPECT_EQ(enter(c.bytes, c.max_len), c.want_ax);
        EXPECT_EQ(buffer(), c.want);
        // The closing key is queued without its release. The entry ends on the press, so the queue
        // is empty, the last scan code is that press and the key-down bit is still set.
        EXPECT_TRUE(key_queue_empty());
        EXPECT_EQ(fs8(fd::key_scan), c.bytes.back());
        EXPECT_TRUE(key_bits() & kb::KEY_DOWN);
    }
}

TEST_F(TextEntry, CursorFollowsTheTextAndBackspaceBlanksIt) {
    const uint16_t X = 40, Y = 100, C = 0x101;
    // Two letters, three Backspaces and Enter. Each letter overwrites the cursor, which moves on 8
    // pixels. Backspace blanks the cursor's cell before stepping back, so b at X + 8 is first
    // covered by the cursor and then blanked by the next Backspace. The third finds no text, yet
    // still blanks and redraws the cursor at X. Enter draws nothing more.
    EXPECT_EQ(enter(typed({0x1E, 0x30, 0x0E, 0x0E, 0x0E}) + std::vector<uint8_t>{0x1C}, 11, X, Y), 1);
    const std::vector<DrawnText> want = {
        {X, Y, C, "*"},      {X, Y, C, "a"},      {X + 8, Y, C, "*"}, {X + 8, Y, C, "b"},
        {X + 16, Y, C, "*"}, {X + 16, Y, C, " "}, {X + 8, Y, C, "*"}, {X + 8, Y, C, " "},
        {X, Y, C, "*"},      {X, Y, C, " "},      {X, Y, C, "*"},
    };
    EXPECT_EQ(draws(), want);
    EXPECT_EQ(buffer(), "");
}

}  // namespace
