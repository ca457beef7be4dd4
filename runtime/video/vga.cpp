/*
 * Models the card as register bytes and four 64 KB planes in one VgaState. Port writes store
 * register values, and memory access and rendering interpret them later, when they run. A CPU
 * write goes through vga_mem_write, which picks planes and offset from the registers and may merge
 * in the latches, so masked or latched writes depend on the vga_read or vga_copy_latched that came
 * before. vga_render then walks the planes with the CRTC values and looks each byte up in the
 * palette.
 */
#include "runtime/video/vga.h"

#include <cstring>

// The card that vga_read and vga_write act on; the other functions work on whichever state they
// are handed.
VgaState vga_state;

namespace {

// Entry i of each table is register i. The copies in load_mode13 take their size from the VgaState
// arrays, so table and array lengths must stay equal.
constexpr uint8_t MODE13_MISC = 0x63;
constexpr uint8_t MODE13_SEQ[5] = {0x03, 0x01, 0x0F, 0x00, 0x0E};
constexpr uint8_t MODE13_GC[9] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
constexpr uint8_t MODE13_CRTC[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};

constexpr uint16_t SEQ_INDEX = 0x3C4, SEQ_DATA = 0x3C5, GC_INDEX = 0x3CE, GC_DATA = 0x3CF;
constexpr uint16_t CRTC_INDEX = 0x3D4, CRTC_DATA = 0x3D5;

// Fills the register arrays directly, so the CRTC write protection in vga_port_write cannot block
// it. Latches, port indexes, palette and attribute registers 11h, 13h and 14h keep their values;
// vga_reset clears those itself.
void load_mode13(VgaState* v) {
    v->misc_output = MODE13_MISC;
    std::memcpy(v->seq, MODE13_SEQ, sizeof v->seq);
    std::memcpy(v->gc, MODE13_GC, sizeof v->gc);
    std::memcpy(v->crtc, MODE13_CRTC, sizeof v->crtc);
    for (int i = 0; i < 16; ++i) v->attr[i] = uint8_t(i);
    v->attr[0x10] = 0x41;
    v->attr[0x12] = 0x0F;
    std::memset(v->planes, 0, sizeof v->planes);
}

// Bits leaving at the bottom return at the top: 81h rotated by 1 gives C0h.
inline uint8_t rotate_right(uint8_t v, int n) { return n ? uint8_t(v >> n | v << (8 - n)) : v; }

inline uint8_t apply_op(uint8_t d, uint8_t latch, int op) {
    switch (op) {
    case 1: return d & latch;
    case 2: return d | latch;
    case 3: return d ^ latch;
    default: return d;
    }
}

// Read-modify-write of one register file entry through the ports.
void port_update(VgaState* v, uint16_t index_port, uint8_t index, uint8_t and_mask, uint8_t or_bits) {
    // The index register stays on this entry afterwards; the earlier selection is not restored.
    vga_port_write(v, index_port, index);
    uint8_t value = vga_port_read(v, uint16_t(index_port + 1));
    vga_port_write(v, uint16_t(index_port + 1), uint8_t((value & and_mask) | or_bits));
}

}  // namespace

uint8_t vga_read(uint16_t a) {
    VgaState* v = &vga_state;
    bool chain4 = v->seq[4] & 0x08;
    uint16_t o = chain4 ? uint16_t(a >> 2) : a;
    // All four latches load whatever the read mode, because a later write may take its unmasked
    // bits from them.
    for (int p = 0; p < 4; ++p) v->latch[p] = v->planes[p][o];
    // With chain-4 the low two address bits choose the plane: address 5 reads plane 1 at offset 1.
    if (chain4) return v->latch[a & 3];
    if (!(v->gc[5] & 0x08)) return v->latch[v->gc[4] & 3];
    // Colour compare: a result bit stays 1 only where every plane enabled in gc[7] matches its bit
    // of gc[2]. With no plane enabled the answer is FFh.
    uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
        if (!(v->gc[7] & (1 << p))) continue;
        uint8_t colour = (v->gc[2] & (1 << p)) ? 0xFF : 0x00;
        result &= uint8_t(~(v->latch[p] ^ colour));
    }
    return result;
}

void vga_write(uint16_t offset, uint8_t value) { vga_mem_write(&vga_state, offset, value); }

// The map mask is not tested, so a caller storing into planes directly must choose the planes
// itself.
bool vga_plain_writes(const VgaState* v) {
    return !(v->seq[4] & 0x08) && (v->gc[5] & 3) == 0 && (v->gc[1] & 0x0F) == 0 && v->gc[3] == 0 && v->gc[8] == 0xFF;
}

void vga_mem_write(VgaState* v, uint16_t a, uint8_t value) {
    uint8_t planes;
    uint16_t o;
    if (v->seq[4] & 0x08) {
        // The map mask still applies under chain-4: a byte whose plane is disabled is dropped.
        planes = uint8_t(v->seq[2] & (1 << (a & 3)));
        o = uint16_t(a >> 2);
    } else {
        planes = v->seq[2];
        o = a;
    }
    planes &= 0x0F;
    if (!planes) return;
    // Chain-4 needs no test here, unlike in vga_plain_writes, since planes and o are already
    // settled.
    if ((v->gc[5] & 3) == 0 && (v->gc[1] & 0x0F) == 0 && v->gc[3] == 0 && v->gc[8] == 0xFF) {
        // Plain write mode 0: the byte goes to every enabled plane as it is.
        for (int p = 0; p < 4; ++p)
            if (planes & (1 << p)) v->planes[p][o] = value;
        return;
    }
    const uint8_t r = rotate_right(value, v->gc[3] & 7);
    const int op = (v->gc[3] >> 3) & 3;
    const uint8_t m = v->gc[8];
    const int mode = v->gc[5] & 3;
    for (int p = 0; p < 4; ++p) {
        if (!(planes & (1 << p))) continue;
        const uint8_t latch = v->latch[p];
        const uint8_t set_reset = (v->gc[0] & (1 << p)) ? 0xFF : 0x00;
        uint8_t out;
        switch (mode) {
        case 0: {
            uint8_t d = (v->gc[1] & (1 << p)) ? set_reset : r;
            // Bits outside the mask come from the latch, not from the byte now in memory, so they
            // survive only if this address was read just before.
            out = uint8_t((apply_op(d, latch, op) & m) | (latch & ~m));
            break;
        }
        case 1: out = latch; break;
        case 2: {
            uint8_t d = (value & (1 << p)) ? 0xFF : 0x00;
            out = uint8_t((apply_op(d, latch, op) & m) | (latch & ~m));
            break;
        }
        default: {
            // Write mode 3 uses the rotated byte as an extra bit mask: 3Ch with gc[8] = F0h gives
            // k = 30h, so only bits 4 and 5 take the set/reset colour. The enable bits in gc[1]
            // play no part.
            uint8_t k = r & m;
            out = uint8_t((set_reset & k) | (latch & ~k));
            break;
        }
        }
        v->planes[p][o] = out;
    }
}

bool vga_copy_latched(VgaState* v, uint16_t src, uint16_t dst, uint16_t count) {
    // A zero count must be refused, as src + count - 1 below would step before the source.
    if (count == 0 || (v->seq[4] & 0x08) || (v->gc[5] & 3) != 1 || (v->seq[2] & 0x0F) != 0x0F) return false;
    if (uint32_t(src) + count > 0x10000u || uint32_t(dst) + count > 0x10000u) return false;
    // Ascending byte copies equal memmove unless the destination starts
    // inside the source after its start.
    if (dst > src && dst < uint32_t(src) + count) return false;
    for (int p = 0; p < 4; ++p) {
        std::memmove(&v->planes[p][dst], &v->planes[p][src], count);
        // Reading the latch after the move is sound: when dst lies below src, the last byte
        // written is below the last source byte, which therefore still holds its old value.
        v->latch[p] = v->planes[p][src + count - 1];
    }
    return true;
}

void vga_reset(VgaState* v) {
    std::memset(v->latch, 0, sizeof v->latch);
    v->seq_index = v->gc_index = v->crtc_index = 0;
    v->attr_index = v->attr_flipflop = 0;
    v->attr[0x11] = v->attr[0x13] = v->attr[0x14] = 0;
    v->dac_write_index = v->dac_read_index = 0;
    v->dac_write_step = v->dac_read_step = 0;
    std::memset(v->palette, 0, sizeof v->palette);
    std::memset(v->dac_staging, 0, sizeof v->dac_staging);
    v->in_retrace = 0;
    v->pel_mask = 0xFF;
    load_mode13(v);
}

void vga_set_mode13(VgaState* v) { load_mode13(v); }

void vga_mode_y_init(VgaState* v) {
    load_mode13(v);
    // Turns the loaded 0Eh into 06h; from here on an address means the same offset in every plane.
    port_update(v, SEQ_INDEX, 0x04, 0xF7, 0x04);  // chain-4 off, odd/even off
    port_update(v, GC_INDEX, 0x05, 0xEF, 0x00);
    port_update(v, GC_INDEX, 0x06, 0xFD, 0x00);
    // Enables all planes, so the clear reaches each of them. The sequencer index is left on the
    // map mask.
    vga_port_write(v, SEQ_INDEX, 0x02);
    vga_port_write(v, SEQ_DATA, 0x0F);
    // Zero through all four planes: with plain writes (as mode 13h leaves
    // the registers) that is clearing them.
    if (vga_plain_writes(v))
        std::memset(v->planes, 0, sizeof v->planes);
    else
        for (uint32_t a = 0; a < 0x10000; ++a) vga_mem_write(v, uint16_t(a), 0);
    // Registers 14h and 17h lie above the protected range 0 to 7, so these writes pass although
    // the mode 13h table sets the protect bit.
    port_update(v, CRTC_INDEX, 0x14, 0xBF, 0x00);  // doubleword mode off
    port_update(v, CRTC_INDEX, 0x17, 0xFF, 0x40);  // byte mode
}

uint8_t vga_port_read(VgaState* v, uint16_t port) {
    switch (port) {
    case 0x3B4:
    case CRTC_INDEX: return v->crtc_index;
    case 0x3B5:
    case CRTC_DATA: return v->crtc_index < 25 ? v->crtc[v->crtc_index] : 0xFF;
    case 0x3BA:
    case 0x3DA:
        // The probe runs first so that the status returned below reflects the in_retrace it has
        // just set.
        if (v->retrace_probe) v->retrace_probe(v);
        // Makes the next write to 3C0h an index again, whatever state the pair was in.
        v->attr_flipflop = 0;
        return v->in_retrace ? 0x09 : 0x00;
    case 0x3C0: return v->attr_index;
    case 0x3C1: {
        uint8_t i = v->attr_index & 0x1F;
        return i < 21 ? v->attr[i] : 0x00;
    }
    case SEQ_INDEX: return v->seq_index;
    case SEQ_DATA: return v->seq_index < 5 ? v->seq[v->seq_index] : 0xFF;
    case 0x3C6: return v->pel_mask;
    case 0x3C7: return 0x00;
    case 0x3C8: return v->dac_write_index;
    case 0x3C9: {
        uint8_t c = v->palette[v->dac_read_index][v->dac_read_step];
        if (++v->dac_read_step == 3) {
            v->dac_read_step = 0;
            // The 8-bit index wraps from 255 to 0, so reads can run on past the last entry.
            ++v->dac_read_index;
        }
        return c;
    }
    case 0x3CC: return v->misc_output;
    case GC_INDEX: return v->gc_index;
    case GC_DATA: return v->gc_index < 9 ? v->gc[v->gc_index] : 0xFF;
    default: return 0xFF;
    }
}

void vga_port_write(VgaState* v, uint16_t port, uint8_t value) {
    switch (port) {
    case 0x3B4:
    case CRTC_INDEX: v->crtc_index = value & 0x1F; break;
    case 0x3B5:
    case CRTC_DATA: {
        uint8_t i = v->crtc_index;
        if (i >= 25) break;
        // Bit 7 of register 11h locks registers 0 to 6 and all of register 7 but bit 4. Writing
        // 00h to a locked register 7 holding 1Fh leaves 0Fh.
        if (v->crtc[0x11] & 0x80) {
            if (i <= 6) break;
            if (i == 7) {
                v->crtc[7] = uint8_t((v->crtc[7] & ~0x10) | (value & 0x10));
                break;
            }
        }
        v->crtc[i] = value;
        break;
    }
    case 0x3C0:
        if (v->attr_flipflop == 0) {
            v->attr_index = value & 0x3F;
        } else if ((v->attr_index & 0x1F) < 21) {
            v->attr[v->attr_index & 0x1F] = value;
        }
        // Flips even when the data was dropped for a bad index, keeping index and data writes in
        // step.
        v->attr_flipflop ^= 1;
        break;
    case 0x3C2: v->misc_output = value; break;
    case SEQ_INDEX: v->seq_index = value & 0x07; break;
    case SEQ_DATA:
        if (v->seq_index < 5) v->seq[v->seq_index] = value;
        break;
    case 0x3C6: v->pel_mask = value; break;
    case 0x3C7:
        v->dac_read_index = value;
        v->dac_read_step = 0;
        break;
    case 0x3C8:
        v->dac_write_index = value;
        v->dac_write_step = 0;
        break;
    case 0x3C9:
        // Components wait in staging, so an entry changes only once its third byte arrives. The
        // 6-bit mask also keeps the widening in vga_render within a byte.
        v->dac_staging[v->dac_write_step] = value & 0x3F;
        if (++v->dac_write_step == 3) {
            std::memcpy(v->palette[v->dac_write_index], v->dac_staging, 3);
            ++v->dac_write_index;
            v->dac_write_step = 0;
        }
        break;
    case GC_INDEX: v->gc_index = value & 0x0F; break;
    case GC_DATA:
        if (v->gc_index < 9) v->gc[v->gc_index] = value;
        break;
    default: break;
    }
}

void vga_port_write16(VgaState* v, uint16_t port, uint16_t value) {
    // The low byte goes first because it selects the register: 0F02h to 3C4h writes 0Fh to
    // sequencer register 2.
    vga_port_write(v, port, uint8_t(value));
    vga_port_write(v, uint16_t(port + 1), uint8_t(value >> 8));
}

int vga_display_width(const VgaState* v) { return (v->crtc[0x01] + 1) * 4; }

int vga_display_height(const VgaState* v) {
    const uint8_t ov = v->crtc[0x07];
    // Bits 8 and 9 of the display end sit in bits 1 and 6 of the overflow register. The mode 13h
    // values give 18Fh = 399, and 400 lines over a divider of 2 make 200 rows.
    const unsigned vde = v->crtc[0x12] | ((ov >> 1) & 1u) << 8 | ((ov >> 6) & 1u) << 9;
    const unsigned n = v->crtc[0x09] & 0x1Fu;
    const unsigned divider = (v->crtc[0x09] & 0x80) ? (n + 1) * 2 : n + 1;
    const unsigned rows = (vde + 1) / divider;
    return (rows >= 1 && rows <= 480) ? int(rows) : 200;
}

// The caller's buffer must hold vga_display_height rows of pitch pixels, up to 480 rows.
void vga_render(const VgaState* v, uint32_t* out, int pitch) {
    uint32_t argb[256];
    for (int i = 0; i < 256; ++i) {
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            uint32_t x = v->palette[i][c];
            // Widens 6 bits to 8 by repeating the top two: 0 stays 0 and 63 becomes 255.
            rgb = rgb << 8 | (x << 2 | x >> 4);
        }
        argb[i] = 0xFF000000u | rgb;
    }
    const uint16_t start = uint16_t(v->crtc[0x0C] << 8 | v->crtc[0x0D]);
    const unsigned row_bytes = v->crtc[0x13] * 2u;
    const int rows = vga_display_height(v);
    const int width = vga_display_width(v);
    const int cols = width < pitch ? width : pitch;
    const uint8_t mask = v->pel_mask;
    for (int y = 0; y < rows; ++y) {
        uint32_t* line = out + size_t(y) * size_t(pitch);
        const unsigned row_start = start + unsigned(y) * row_bytes;
        for (int x = 0; x < cols; ++x) {
            // Holds with chain-4 on or off, since chained writes also put pixel x in plane x & 3
            // at offset x >> 2. The cast wraps a picture running past the end of a plane back to
            // offset 0.
            const uint16_t o = uint16_t(row_start + unsigned(x >> 2));
            line[x] = argb[v->planes[x & 3][o] & mask];
        }
    }
}
