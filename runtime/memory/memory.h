// Emulated real-mode memory: one MiB plus 64 KiB, addressed seg*16+off
// without wrap-around. A0000-AFFFF belongs to the VGA model; writes to the
// ROM area C0000-FFFFF are dropped. Every byte written, wherever it goes,
// counts in guest_write_count (the host's idle detection compares it); the
// bytes written into the VGA window count in vga_write_count as well (the
// headless clock charges them as the slower video writes they were).
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/cpu/cpu.h"
#include "runtime/video/vga.h"

constexpr uint32_t GUEST_MEM_SIZE = 0x110000;
constexpr uint32_t VGA_WINDOW_BASE = 0xA0000;
constexpr uint32_t ROM_BASE = 0xC0000;
constexpr uint32_t ROM_END = 0xFFFFF;

extern uint8_t guest_mem[GUEST_MEM_SIZE];
extern uint32_t guest_write_count;
extern uint32_t vga_write_count;

inline uint32_t linear(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

inline uint8_t mem_read_linear(uint32_t a) {
    if (a - VGA_WINDOW_BASE < 0x10000u) return vga_read(uint16_t(a - VGA_WINDOW_BASE));
    return guest_mem[a];
}

inline void mem_write_linear(uint32_t a, uint8_t value) {
    ++guest_write_count;
    if (a - VGA_WINDOW_BASE < 0x10000u) {
        ++vga_write_count;
        vga_write(uint16_t(a - VGA_WINDOW_BASE), value);
    } else if (a - ROM_BASE > ROM_END - ROM_BASE) {
        guest_mem[a] = value;
    }
}

inline uint8_t mem_read8(uint16_t seg, uint16_t off) { return mem_read_linear(linear(seg, off)); }

// A word below the VGA window that does not wrap in its segment (the
// stack, the data segments) is read and written in one go; the rest byte
// by byte. Both ways count and route alike.
inline uint16_t mem_read16(uint16_t seg, uint16_t off) {
    const uint32_t a = linear(seg, off);
    if (off != 0xFFFF && a + 1 < VGA_WINDOW_BASE) return uint16_t(guest_mem[a] | guest_mem[a + 1] << 8);
    return uint16_t(mem_read8(seg, off) | mem_read8(seg, uint16_t(off + 1)) << 8);
}

inline void mem_write8(uint16_t seg, uint16_t off, uint8_t value) { mem_write_linear(linear(seg, off), value); }

inline void mem_write16(uint16_t seg, uint16_t off, uint16_t value) {
    const uint32_t a = linear(seg, off);
    if (off != 0xFFFF && a + 1 < VGA_WINDOW_BASE) {
        guest_write_count += 2;
        guest_mem[a] = uint8_t(value);
        guest_mem[a + 1] = uint8_t(value >> 8);
        return;
    }
    mem_write8(seg, off, uint8_t(value));
    mem_write8(seg, uint16_t(off + 1), uint8_t(value >> 8));
}

// count bytes of value from seg:off on, and count bytes from a host
// buffer, in ascending order (offsets wrap inside their segments), as that
// many mem_write8 calls do; in one go where they all land in memory below
// the VGA window without wrapping.
inline void mem_fill(uint16_t seg, uint16_t off, uint8_t value, uint32_t count) {
    const uint32_t a = linear(seg, off);
    if (uint32_t(off) + count <= 0x10000u && a + count <= VGA_WINDOW_BASE) {
        std::memset(guest_mem + a, value, count);
        guest_write_count += count;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) mem_write8(seg, uint16_t(off + i), value);
}
inline void mem_store(uint16_t seg, uint16_t off, const uint8_t* bytes, uint32_t count) {
    const uint32_t a = linear(seg, off);
    if (uint32_t(off) + count <= 0x10000u && a + count <= VGA_WINDOW_BASE) {
        if (count) std::memcpy(guest_mem + a, bytes, count);
        guest_write_count += count;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) mem_write8(seg, uint16_t(off + i), bytes[i]);
}

// count bytes copied in ascending order, each read and written through the
// accessors above (offsets wrap inside their segments). Copies between two
// places of the VGA window take the VGA's latched path when it applies.
inline void mem_copy(uint16_t src_seg, uint16_t src, uint16_t dst_seg, uint16_t dst, uint16_t count) {
    const uint32_t s = linear(src_seg, src), d = linear(dst_seg, dst);
    if (s - VGA_WINDOW_BASE < 0x10000u && d - VGA_WINDOW_BASE < 0x10000u && uint32_t(src) + count <= 0x10000u &&
        uint32_t(dst) + count <= 0x10000u &&
        vga_copy_latched(&vga_state, uint16_t(s - VGA_WINDOW_BASE), uint16_t(d - VGA_WINDOW_BASE), count)) {
        guest_write_count += count;
        vga_write_count += count;
        return;
    }
    for (uint16_t i = 0; i < count; ++i) mem_write8(dst_seg, uint16_t(dst + i), mem_read8(src_seg, uint16_t(src + i)));
}

inline uint32_t mem_read32(uint16_t seg, uint16_t off) {
    return mem_read16(seg, off) | uint32_t(mem_read16(seg, uint16_t(off + 2))) << 16;
}

inline void mem_write32(uint16_t seg, uint16_t off, uint32_t value) {
    mem_write16(seg, off, uint16_t(value));
    mem_write16(seg, uint16_t(off + 2), uint16_t(value >> 16));
}

inline void push16(CpuState* cpu, uint16_t value) {
    cpu->SP = uint16_t(cpu->SP - 2);
    mem_write16(cpu->SS, cpu->SP, value);
}

inline uint16_t pop16(CpuState* cpu) {
    uint16_t v = mem_read16(cpu->SS, cpu->SP);
    cpu->SP = uint16_t(cpu->SP + 2);
    return v;
}

// Zeroes all of guest memory except the BIOS word at 0040:0063 (the CRTC
// port base, 0x03D4). Does not count as guest writes.
void guest_mem_clear();
