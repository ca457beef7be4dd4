// The VGA model against the register values of mode 13h and mode Y, and
// its planar memory against a bit-by-bit model of the VGA's data path.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/video/vga.h"
#include "support/machine.h"

namespace {

// Drives the emulated VGA through its I/O ports and guest memory accessors, then checks registers,
// planes and rendered pixels in the one global state that v refers to. Most tests set registers by
// an index write followed by a data write, touch memory, and compare the planes, latches or
// picture with values worked out by hand or by a plain per-bit model. The latches join reads to
// writes: a guest read fills them and later planar writes draw on them, so the order of reads and
// writes matters throughout. Tests that call no set-up function expect to start with the mode 13h
// registers in place.
VgaState& v = vga_state;

void out(uint16_t port, uint8_t value) { vga_port_write(&v, port, value); }
uint8_t in(uint16_t port) { return vga_port_read(&v, port); }
// The comma keeps the order: the index must reach the first port before the data goes to the next
// one.
void set_seq(uint8_t i, uint8_t value) { out(0x3C4, i), out(0x3C5, value); }
void set_gc(uint8_t i, uint8_t value) { out(0x3CE, i), out(0x3CF, value); }
void set_crtc(uint8_t i, uint8_t value) { out(0x3D4, i), out(0x3D5, value); }

const uint8_t MODE13_SEQ[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
const uint8_t MODE13_GC[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
const uint8_t MODE13_CRTC[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};

// Holds what both vga_reset and vga_set_mode13 must leave behind. The sequencer and attribute
// registers 11h, 13h and 14h are not covered here, so callers check those they care about.
void expect_mode13_registers() {
    EXPECT_EQ(v.misc_output, 0x63);
    EXPECT_EQ(0, std::memcmp(v.gc, MODE13_GC, 9));
    EXPECT_EQ(0, std::memcmp(v.crtc, MODE13_CRTC, 25));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(v.attr[i], i);
    EXPECT_EQ(v.attr[0x10], 0x41);
    EXPECT_EQ(v.attr[0x12], 0x0F);
}

bool planes_all(uint8_t value) {
    for (auto& plane : v.planes)
        for (uint8_t b : plane)
            if (b != value) return false;
    return true;
}

// Shared by all tests in the process, so a test that counts calls sets it to 0 first.
int probe_calls = 0;
// Raises the retrace flag in the state it is given, so a status read that runs the probe first
// sees retrace as active.
void probe_in_retrace(VgaState* s) {
    ++probe_calls;
    s->in_retrace = 1;
}

using VgaModel = MachineTest;

TEST_F(VgaModel, ResetGivesMode13RegistersBlankMemoryAndKeepsTheProbe) {
    // A nonzero fill shows up any register that reset fails to write. The size leaves out one
    // pointer's worth at the end, and the probe itself is set on the next line.
    std::memset(&v, 0x5A, sizeof v - sizeof v.retrace_probe);
    v.retrace_probe = probe_in_retrace;
    vga_reset(&v);
    expect_mode13_registers();
    EXPECT_EQ(0, std::memcmp(v.seq, MODE13_SEQ, 5));
    EXPECT_EQ(v.attr[0x11], 0);
    EXPECT_EQ(v.attr[0x13], 0);
    EXPECT_EQ(v.attr[0x14], 0);
    EXPECT_EQ(v.pel_mask, 0xFF);
    // The OR is 0 only if every one of the fields is 0.
    EXPECT_EQ(v.seq_index | v.gc_index | v.crtc_index | v.attr_index | v.attr_flipflop, 0);
    EXPECT_EQ(v.dac_write_index | v.dac_read_index | v.dac_write_step | v.dac_read_step | v.in_retrace, 0);
    EXPECT_EQ(v.retrace_probe, probe_in_retrace);
    EXPECT_TRUE(planes_all(0));
    for (auto& entry : v.palette) EXPECT_EQ(entry[0] | entry[1] | entry[2], 0);

    EXPECT_EQ(vga_display_width(&v), 320);
    EXPECT_EQ(vga_display_height(&v), 200);
    // The odd fill value exposes pixels the renderer skips; blank memory with a black palette must
    // give opaque black everywhere.
    std::vector<uint32_t> out(320 * 200, 0x12345678);
    vga_render(&v, out.data(), 320);
    for (uint32_t px : out) ASSERT_EQ(px, 0xFF000000u);
}

TEST_F(VgaModel, Mode13SetUpZeroesPlanesButKeepsDacAndIndices) {
    set_seq(0x02, 0x03);
    set_gc(0x05, 0x03);
    out(0x3C8, 7);
    // Three bytes complete entry 7 and the fourth starts entry 8, which leaves the DAC in the
    // middle of a triple: index 8, step 1. The mode change must not disturb that.
    out(0x3C9, 1), out(0x3C9, 2), out(0x3C9, 3), out(0x3C9, 4);
    out(0x3C6, 0x3F);
    v.planes[2][1234] = 9;
    vga_set_mode13(&v);
    expect_mode13_registers();
    // The map mask was narrowed to 03h above, so 0Fh shows that the mode set wrote it again.
    EXPECT_EQ(v.seq[2], 0x0F);
    EXPECT_EQ(v.gc_index, 5);
    EXPECT_EQ(v.seq_index, 2);
    EXPECT_EQ(v.palette[7][2], 3);
    EXPECT_EQ(v.dac_write_index, 8);
    EXPECT_EQ(v.dac_write_step, 1);
    EXPECT_EQ(v.pel_mask, 0x3F);
    EXPECT_TRUE(planes_all(0));
}

TEST_F(VgaModel, ModeYSetUpUnchainsMemory) {
    for (auto& plane : v.planes) std::memset(plane, 0x77, sizeof plane);
    v.latch[0] = v.latch[3] = 0xAB;
    vga_mode_y_init(&v);
    // 06h is the 0Eh of mode 13h without bit 3, the chain-4 bit.
    EXPECT_EQ(v.seq[4], 0x06);
    EXPECT_EQ(v.seq[2], 0x0F);
    EXPECT_EQ(v.gc[5], 0x40);
    EXPECT_EQ(v.gc[6], 0x05);
    // Doubleword addressing goes off here and byte addressing goes on in register 17h (A3h becomes
    // E3h), so display addresses step through plane bytes one at a time.
    EXPECT_EQ(v.crtc[0x14], 0x00);
    EXPECT_EQ(v.crtc[0x17], 0xE3);
    EXPECT_TRUE(planes_all(0));
    EXPECT_EQ(vga_display_height(&v), 200);

    // Pixel (x, y) of page A400 is plane x & 3, byte 4000h + 80 y + x / 4.
    set_seq(0x02, 1 << (203 & 3));
    mem_write8(0xA400, 80 * 17 + 203 / 4, 0xC4);
    // Segment A400h lies 4000h bytes above A000h. For x = 203 the plane is 203 & 3 = 3, hence map
    // mask 08h, and the byte is 203 / 4 = 50.
    EXPECT_EQ(v.planes[3][0x4000 + 80 * 17 + 50], 0xC4);
    EXPECT_EQ(v.planes[0][0x4000 + 80 * 17 + 50], 0);
}

TEST_F(VgaModel, DacWritesAndReadsTriplesWithWrapAround) {
    out(0x3C8, 10);
    // Components keep six bits, so 80h is stored as 0 while 3Fh and 21h stay 63 and 33.
    out(0x3C9, 0x3F), out(0x3C9, 0x80), out(0x3C9, 0x21);
    EXPECT_EQ(v.palette[10][0], 63);
    EXPECT_EQ(v.palette[10][1], 0);
    EXPECT_EQ(v.palette[10][2], 33);
    EXPECT_EQ(in(0x3C8), 11);
    EXPECT_EQ(v.dac_write_step, 0);
    // No new index is written: the third component moved the index on to 11, and this triple lands
    // there.
    out(0x3C9, 1), out(0x3C9, 2), out(0x3C9, 3);
    EXPECT_EQ(v.palette[11][2], 3);

    out(0x3C8, 255);
    out(0x3C9, 4), out(0x3C9, 5), out(0x3C9, 6);
    out(0x3C9, 7), out(0x3C9, 8), out(0x3C9, 9);
    EXPECT_EQ(v.palette[255][0], 4);
    EXPECT_EQ(v.palette[0][0], 7);

    v.palette[5][0] = 20, v.palette[5][1] = 21, v.palette[5][2] = 22, v.palette[6][0] = 30;
    // The read index has its own port. After three reads it moves to entry 6, whose first
    // component is the 30 expected below.
    out(0x3C7, 5);
    EXPECT_EQ(in(0x3C9), 20);
    EXPECT_EQ(in(0x3C9), 21);
    EXPECT_EQ(in(0x3C9), 22);
    EXPECT_EQ(in(0x3C9), 30);

    out(0x3C7, 255);
    in(0x3C9), in(0x3C9), in(0x3C9);
    EXPECT_EQ(v.dac_read_index, 0);
    EXPECT_EQ(in(0x3C7), 0x00);
}

TEST_F(VgaModel, CrtcWriteProtectGuardsTimingRegisters) {
    ASSERT_EQ(v.crtc[0x11], 0x8E);
    // Bit 7 of register 11h (8Eh) locks registers 0 to 7, so this write is dropped.
    set_crtc(0x01, 0x59);
    EXPECT_EQ(v.crtc[0x01], 0x4F);
    set_crtc(0x07, 0xFF);
    EXPECT_EQ(v.crtc[0x07], 0x1F);  // bit 4 already set
    // Bit 4 is the one bit of register 7 that passes the lock. Starting from 0Fh, writing FFh must
    // change just that bit and give 1Fh.
    v.crtc[0x07] = 0x0F;
    set_crtc(0x07, 0xFF);
    EXPECT_EQ(v.crtc[0x07], 0x1F);
    set_crtc(0x13, 0x50);  // unprotected
    EXPECT_EQ(v.crtc[0x13], 0x50);

    // Clearing bit 7 lifts the lock. The width is then (59h + 1) * 4 = 360 pixels.
    set_crtc(0x11, 0x0E);
    set_crtc(0x01, 0x59);
    EXPECT_EQ(v.crtc[0x01], 0x59);
    EXPECT_EQ(vga_display_width(&v), 360);
    // Reads ignore the protection, and indices past the file are dropped.
    out(0x3D4, 0x18);
    EXPECT_EQ(in(0x3D5), 0xFF);
    // The index keeps five bits, so 3Bh reads back as 1Bh = 27, beyond the 25 registers.
    out(0x3D4, 0x3B);
    EXPECT_EQ(in(0x3D4), 0x1B);
    out(0x3D5, 0x12);
    EXPECT_EQ(in(0x3D5), 0xFF);
}

TEST_F(VgaModel, InputStatusResetsAttributeFlipFlopAndReportsRetrace) {
    out(0x3C0, 0x10);
    // Port 3C0h takes index and data in turn. This read makes the next write an index again;
    // without it 13h would go into register 10h as data.
    EXPECT_EQ(in(0x3DA), 0x00);
    out(0x3C0, 0x13);
    EXPECT_EQ(v.attr[0x10], 0x41);
    EXPECT_EQ(v.attr_index, 0x13);
    out(0x3C0, 0x08);
    EXPECT_EQ(v.attr[0x13], 0x08);
    // The low five bits, 14h, select the register; bit 5 reads back but plays no part in the
    // selection.
    out(0x3C0, 0x34);  // bit 5 kept in the index
    EXPECT_EQ(in(0x3C0), 0x34);
    out(0x3C0, 0x99);
    EXPECT_EQ(v.attr[0x14], 0x99);
    EXPECT_EQ(in(0x3C1), 0x99);
    out(0x3C0, 0x35);
    out(0x3C0, 0x44);  // past AR14: dropped
    EXPECT_EQ(in(0x3C1), 0x00);

    v.retrace_probe = probe_in_retrace;
    probe_calls = 0;
    // Bits 0 and 3 are both set during retrace. Each status read, on either port, runs the probe
    // once.
    EXPECT_EQ(in(0x3BA), 0x09);
    EXPECT_EQ(in(0x3DA), 0x09);
    EXPECT_EQ(probe_calls, 2);
}

TEST_F(VgaModel, PortsWithoutRegistersReadFFAndIgnoreWrites) {
    for (uint16_t port : {0x3B0, 0x3B3, 0x3C3, 0x3CA, 0x3CD, 0x3D6, 0x3DF, 0x3E0}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(in(port), 0xFF);
    }
    // The snapshot takes in the planes and latches too, so a stray side effect anywhere in the
    // state fails the comparison.
    VgaState before = v;
    for (uint16_t port : {0x3C1, 0x3C3, 0x3CA, 0x3CD, 0x3D6, 0x3DF, 0x3BA, 0x3DA}) out(port, 0x5A);
    EXPECT_EQ(0, std::memcmp(&before, &v, sizeof v));
    // The sequencer index keeps three bits: 0Dh becomes 5, one past the last register, 4. The
    // graphics index below keeps four, so 1Bh becomes 0Bh.
    out(0x3C4, 0x0D);
    EXPECT_EQ(in(0x3C4), 0x05);
    EXPECT_EQ(in(0x3C5), 0xFF);
    out(0x3CE, 0x1B);
    EXPECT_EQ(in(0x3CE), 0x0B);
    EXPECT_EQ(in(0x3CF), 0xFF);
    // Miscellaneous output is written at 3C2h but read back at 3CCh.
    out(0x3C2, 0xE3);
    EXPECT_EQ(in(0x3CC), 0xE3);
    out(0x3C6, 0x0F);
    EXPECT_EQ(in(0x3C6), 0x0F);
    // A word write puts the low byte in the index port and the high byte in the data port: index
    // 02h, value 05h.
    vga_port_write16(&v, 0x3C4, 0x0502);
    EXPECT_EQ(v.seq[2], 0x05);
    vga_port_write16(&v, 0x3D4, 0x400C);
    EXPECT_EQ(v.crtc[0x0C], 0x40);
}

// One bit of the VGA's write path, written out plainly per bit.
uint8_t reference_write(const VgaState& s, int plane, uint8_t cpu_byte) {
    // Register 3 holds the rotate count in bits 0 to 2 and the logic function in bits 3 and 4;
    // register 5 holds the write mode in its low two bits.
    const int rot = s.gc[3] & 7, op = (s.gc[3] >> 3) & 3, mode = s.gc[5] & 3;
    uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // Rotation is to the right: with a count of 3, result bit 6 comes from CPU bit (6 + 3) % 8
        // = 1.
        const int rotated = cpu_byte >> ((bit + rot) % 8) & 1;
        const int latch = s.latch[plane] >> bit & 1;
        const int mask = s.gc[8] >> bit & 1;
        const int sr = s.gc[0] >> plane & 1;
        int out;
        if (mode == 1) {
            out = latch;
        } else if (mode == 3) {
            // In write mode 3 the rotated CPU byte narrows the bit mask and the set/reset bit
            // supplies the colour; the logic function is not applied.
            const int k = rotated & mask;
            out = k ? sr : latch;
        } else {
            // Mode 2 spreads CPU bit number "plane" over all eight pixels. Mode 0 takes the
            // set/reset bit where the plane is enabled in register 1, otherwise the rotated byte.
            int d = mode == 2 ? (cpu_byte >> plane & 1) : ((s.gc[1] >> plane & 1) ? sr : rotated);
            if (op == 1) d &= latch;
            if (op == 2) d |= latch;
            if (op == 3) d ^= latch;
            // Where the bit mask is 0 the latch passes through, untouched by the logic function.
            out = mask ? d : latch;
        }
        result |= uint8_t(out << bit);
    }
    return result;
}

TEST_F(VgaModel, PlanarWritesMatchTheBitModelInEveryWriteMode) {
    vga_mode_y_init(&v);
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        const uint16_t a = uint16_t(rng());
        for (int p = 0; p < 4; ++p) v.planes[p][a] = uint8_t(rng());
        (void)vga_read(a);                                            // loads the latches
        for (int p = 0; p < 4; ++p) v.planes[p][a] = uint8_t(rng());  // the latches, not memory, feed writes
        v.seq[2] = uint8_t(rng());
        for (int i : {0, 1, 3, 5, 8}) v.gc[i] = uint8_t(rng());
        // Replaces the random value just drawn, so the four write modes come round in turn.
        v.gc[5] = uint8_t(round & 3);
        if (round % 8 < 4) v.gc[1] &= 0xF0, v.gc[3] = 0, v.gc[8] = 0xFF;  // the plain path of each mode
        const uint8_t value = uint8_t(rng());
        uint8_t before[4], want[4];
        // The expected bytes are worked out before the write, while memory still holds the old
        // values that masked planes must keep.
        for (int p = 0; p < 4; ++p) {
            before[p] = v.planes[p][a];
            want[p] = (v.seq[2] >> p & 1) ? reference_write(v, p, value) : before[p];
        }
        const uint32_t writes = guest_write_count;
        mem_write8(0xA000, a, value);
        // A guest byte counts as one write, however many planes it reaches.
        ASSERT_EQ(guest_write_count, writes + 1);
        for (int p = 0; p < 4; ++p) ASSERT_EQ(v.planes[p][a], want[p]) << "mode " << (round & 3) << " plane " << p;
    }
}

void expect_planes(uint16_t offset, std::array<uint8_t, 4> want) {
    for (int p = 0; p < 4; ++p) EXPECT_EQ(v.planes[p][offset], want[p]) << "plane " << p;
}

TEST_F(VgaModel, WriteModeEdgeCases) {
    vga_mode_y_init(&v);
    const uint8_t start[4] = {0x12, 0x34, 0x56, 0x78};
    for (int p = 0; p < 4; ++p) v.planes[p][100] = start[p];
    (void)mem_read8(0xA000, 100);

    set_gc(0x05, 0x41);  // write mode 1: the latches move as they are
    // The map mask 0Bh leaves out plane 2, which keeps the 0 from set-up; the CPU byte FFh is
    // ignored.
    set_seq(0x02, 0x0B);
    mem_write8(0xA000, 900, 0xFF);
    expect_planes(900, {0x12, 0x34, 0x00, 0x78});

    set_gc(0x05, 0x40);
    set_seq(0x02, 0x0F);
    set_gc(0x01, 0x0F);  // set/reset for every plane
    // Set/reset 05h fills planes 0 and 2 with ones and clears planes 1 and 3, so the CPU byte 3Ch
    // does not show.
    set_gc(0x00, 0x05);
    mem_write8(0xA000, 901, 0x3C);
    expect_planes(901, {0xFF, 0x00, 0xFF, 0x00});

    set_gc(0x01, 0x00);
    set_gc(0x08, 0x00);  // bit mask 0: the latches come back
    mem_write8(0xA000, 902, 0xEE);
    // The latches still hold the bytes read at offset 100, since none of the writes in between
    // reloaded them.
    expect_planes(902, {start[0], start[1], start[2], start[3]});
}

TEST_F(VgaModel, ReadModesSelectAPlaneOrCompareColours) {
    vga_mode_y_init(&v);
    const uint8_t bytes[4] = {0xF0, 0xCC, 0xAA, 0x0F};
    for (int p = 0; p < 4; ++p) v.planes[p][0x1234] = bytes[p];
    for (int p = 0; p < 4; ++p) {
        // Only the low two bits pick the plane; the set upper bits check that the rest is ignored.
        set_gc(0x04, uint8_t(p | 0xFC));
        EXPECT_EQ(mem_read8(0xA000, 0x1234), bytes[p]);
        // A read loads all four latches, whichever plane it returns.
        for (int q = 0; q < 4; ++q) EXPECT_EQ(v.latch[q], bytes[q]);
    }
    // Bit 3 turns on read mode 1, which returns a 1 for each pixel whose colour matches in the
    // planes that count.
    set_gc(0x05, 0x48);
    struct Case {
        uint8_t compare, care;
    } cases[] = {{0x05, 0x0F}, {0x05, 0x00}, {0x0A, 0x03}, {0x0F, 0x08}, {0x03, 0x0C}};
    for (const Case& c : cases) {
        set_gc(0x02, c.compare);
        set_gc(0x07, c.care);
        // For compare 05h and care 0Fh a pixel needs planes 0 and 2 set and planes 1 and 3 clear:
        // F0h & 33h & AAh & F0h = 20h.
        uint8_t want = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bool match = true;
            for (int p = 0; p < 4; ++p)
                if ((c.care >> p & 1) && (bytes[p] >> bit & 1) != (c.compare >> p & 1)) match = false;
            want |= uint8_t(match << bit);
        }
        EXPECT_EQ(mem_read8(0xA000, 0x1234), want) << int(c.compare) << "/" << int(c.care);
    }
    set_gc(0x02, 0x05);
    // With no plane to compare, every pixel matches.
    set_gc(0x07, 0x00);
    EXPECT_EQ(mem_read8(0xA000, 0x1234), 0xFF);
}

TEST_F(VgaModel, ChainFourSpreadsBytesOverPlanes) {
    ASSERT_TRUE(v.seq[4] & 0x08);
    mem_write8(0xA000, 5, 0x99);
    // Chained offset 5 goes to plane 5 & 3 = 1, byte 5 / 4 = 1.
    EXPECT_EQ(v.planes[1][1], 0x99);
    EXPECT_EQ(v.planes[0][1] | v.planes[2][1] | v.planes[3][1] | v.planes[1][5], 0);
    EXPECT_EQ(mem_read8(0xA000, 5), 0x99);
    set_seq(0x02, 0x0D);  // plane 1 masked off
    mem_write8(0xA000, 5, 0x11);
    EXPECT_EQ(v.planes[1][1], 0x99);

    // A linear mode 13h picture shows up unchanged in the conversion.
    for (int i = 0; i < 16; ++i) v.palette[i][0] = uint8_t(i * 4);
    // Plane 1 is still masked off from above; without this every fourth column of the picture
    // would be lost.
    set_seq(0x02, 0x0F);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) mem_write8(0xA000, uint16_t(320 * y + x), uint8_t((x ^ y) & 15));
    std::vector<uint32_t> out(320 * 200);
    vga_render(&v, out.data(), 320);
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; ++x) {
            const uint32_t c = uint32_t(((x ^ y) & 15) * 4);
            // Only red was given values, so green and blue stay 0. Red 60 widens to 240 | 3 = 243.
            ASSERT_EQ(out[size_t(y) * 320 + x], 0xFF000000u | (c << 2 | c >> 4) << 16);
        }
}

TEST_F(VgaModel, DisplayHeightFollowsEndAndScanDivider) {
    // The last scan line is cr12 plus bit 8 from cr07 bit 1 and bit 9 from cr07 bit 6. For 1Fh and
    // 8Fh that is 18Fh, so 400 lines; cr09 = 41h divides by 1 + 1 and gives 200. Bit 7 of cr09
    // halves the count again. A result of 0 rows, or one too large, falls back to 200.
    struct Case {
        uint8_t cr07, cr09, cr12;
        int rows;
    } cases[] = {
        {0x1F, 0x41, 0x8F, 200},  // mode 13h and mode Y
        {0x1F, 0x00, 0x8F, 400},  // no doubling
        {0x1F, 0x00, 0xFF, 200},  // 512 rows: out of range
        {0x1F, 0x80, 0x8F, 200},  // double scan
        {0x1F, 0x83, 0x8F, 50},   // double scan, 4 lines a row
        {0x5D, 0x00, 0xDF, 200},  // 736 rows: too many
        {0x3E, 0x00, 0xDF, 480},  // 480 exactly
        {0x1D, 0x01, 0x00, 200},  // (0 + 1) / 2 = 0 rows
        {0x1D, 0x00, 0x00, 1},
    };
    for (const Case& c : cases) {
        v.crtc[0x07] = c.cr07, v.crtc[0x09] = c.cr09, v.crtc[0x12] = c.cr12;
        EXPECT_EQ(vga_display_height(&v), c.rows)
            << std::hex << int(c.cr07) << " " << int(c.cr09) << " " << int(c.cr12);
    }
}

TEST_F(VgaModel, RenderFollowsStartAddressRowOffsetPelMaskAndPitch) {
    vga_mode_y_init(&v);
    for (int i = 0; i < 256; ++i) v.palette[i][0] = v.palette[i][1] = v.palette[i][2] = uint8_t(i & 63);
    // Each byte holds the low eight bits of its own pixel number, so a wrong address shows up as a
    // wrong grey.
    for (int p = 0; p < 4; ++p)
        for (int o = 0; o < 65536; ++o) v.planes[p][o] = uint8_t(o * 4 + p);
    // Start FFF0h, 80 bytes a row: row 1 starts at 0040h.
    set_crtc(0x0C, 0xFF);
    set_crtc(0x0D, 0xF0);
    out(0x3C6, 0x3F);
    std::vector<uint32_t> pic(320 * 200, 0);
    vga_render(&v, pic.data(), 320);
    auto grey = [](uint32_t c) { return 0xFF000000u | (c << 2 | c >> 4) * 0x010101u; };
    EXPECT_EQ(pic[320 + 0], grey((0x40 * 4) & 0x3F));
    EXPECT_EQ(pic[320 + 7], grey(uint8_t(0x41 * 4 + 3) & 0x3F));
    // Row 0 has not wrapped yet: pixel 5 is plane 1 of byte FFF1h, whose value C5h becomes 05h
    // under the mask.
    EXPECT_EQ(pic[0 + 5], grey(uint8_t(0xFFF1 * 4 + 1) & 0x3F));
    // 6-bit components widen as (c << 2) | (c >> 4).
    v.palette[200][0] = 32, v.palette[200][1] = 63, v.palette[200][2] = 1;
    // The mask must be opened first, or colour 200 would be looked up as 200 & 3Fh = 8.
    out(0x3C6, 0xFF);
    set_crtc(0x0C, 0x00);
    set_crtc(0x0D, 0x00);
    v.planes[2][0] = 200;
    vga_render(&v, pic.data(), 320);
    // 32 widens to 128 | 2 = 82h, 63 to FFh and 1 to 04h.
    EXPECT_EQ(pic[2], 0xFF82FF04u);

    // A narrower pitch cuts the columns; rows stay pitch apart.
    std::vector<uint32_t> narrow(100 * 200, 7);
    vga_render(&v, narrow.data(), 100);
    EXPECT_EQ(narrow[2], pic[2]);
    EXPECT_EQ(narrow[100 + 99], pic[320 + 99]);
}

}  // namespace

// The latched copy inside video memory against the byte-by-byte copy
// through the memory accessors, from equal states: planes, latches and the
// write counts come out the same, whichever path the copy took (overlaps,
// ends of the window, other write modes and plane masks).
TEST_F(VgaModel, LatchedCopyEqualsTheByteByByteCopy) {
    std::mt19937 rng(12345);
    vga_mode_y_init(&v);
    for (auto& plane : v.planes)
        for (auto& b : plane) b = uint8_t(rng());
    struct Case {
        uint16_t src, dst, count;
        uint8_t write_mode, map_mask;
    };
    // In the third case the destination is B0h = 176 bytes after the source, so a forward copy
    // rereads its own output and repeats the first 176 bytes. A block move that preserves the
    // source would differ.
    std::vector<Case> cases = {
        {0x8000, 0x0000, 16000, 1, 0x0F},  // a page copy
        {0x0100, 0x0050, 500, 1, 0x0F},    // overlap, destination first
        {0x0050, 0x0100, 500, 1, 0x0F},    // overlap, destination inside: smears
        {0xFF00, 0x1000, 0x100, 1, 0x0F},  // up to the end of the window
        {0x1000, 0x2000, 300, 0, 0x0F},    // write mode 0
        {0x1000, 0x2000, 300, 1, 0x05},    // two planes only
    };
    // Random offsets can run past FFFFh, where both paths have to wrap to the start of the window.
    for (int i = 0; i < 40; ++i) cases.push_back({uint16_t(rng()), uint16_t(rng()), uint16_t(rng() % 3000), 1, 0x0F});
    const uint16_t window_seg = 0xA000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src << " -> " << c.dst << " x " << c.count);
        set_seq(2, c.map_mask);
        set_gc(5, c.write_mode);
        // Taken after the registers are set, so both copies run under the same mode and mask.
        // Memory is not refilled between cases; each starts from the last one's result.
        const VgaState before = v;
        const uint32_t writes = guest_write_count, vga_writes = vga_write_count;
        // The read must come before the write for each byte: in write mode 1 it is the latches it
        // loads, not the value passed, that get stored.
        for (uint16_t k = 0; k < c.count; ++k)
            mem_write8(window_seg, uint16_t(c.dst + k), mem_read8(window_seg, uint16_t(c.src + k)));
        const VgaState by_bytes = v;
        v = before;
        // The counters live outside the VGA state, so restoring v does not rewind them.
        guest_write_count = writes;
        vga_write_count = vga_writes;
        mem_copy(window_seg, c.src, window_seg, c.dst, c.count);
        EXPECT_EQ(std::memcmp(v.planes, by_bytes.planes, sizeof v.planes), 0);
        // The latches must end up as the last source read left them, because later guest writes
        // may use them.
        EXPECT_EQ(std::memcmp(v.latch, by_bytes.latch, sizeof v.latch), 0);
        EXPECT_EQ(guest_write_count, writes + c.count);
        EXPECT_EQ(vga_write_count, vga_writes + c.count);
    }
}
