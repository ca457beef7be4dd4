/*
 * Stands in for the DOS sound driver: a far call from the program lands in a native, which acts on
 * the registers, leaves its result in AX and drops the return address. A play request runs the VOC
 * blocks in guest memory through voc_decode into one malloc'd clip, hands it to voice_play and
 * frees it, since the mixer keeps its own copy. The program follows playback through a status word
 * in its own memory, 0xFFFF while a clip plays and 0 otherwise. That word falls back to 0 through
 * ctvoice_poll, which must therefore run regularly, or at once through stop_output.
 */
#include "runtime/audio/ctvoice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "image/game_data.h"
#include "runtime/audio/audio.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/native_entries.h"
#include "runtime/memory/memory.h"

namespace {

// Bounds the walk even when repeat blocks loop over blocks that add no samples, which the size cap
// alone would not stop.
constexpr int VOC_MAX_BLOCKS = 4096;
constexpr uint32_t VOC_DEFAULT_RATE = 8000;

uint16_t ctv_status_seg = 0, ctv_status_off = 0;
// Until function 5 gives an address, nothing may be written: the zeroed segment and offset would
// point at the interrupt vectors.
bool ctv_status_set = false;
bool ctv_playing = false;

void set_status(uint16_t value) {
    if (ctv_status_set) mem_write16(ctv_status_seg, ctv_status_off, value);
}

// voice_stop only asks the mixer to drop the clip, so voice_busy can stay true for a while; the
// status word is cleared here without waiting for that.
void stop_output() {
    voice_stop();
    ctv_playing = false;
    set_status(0);
}

void far_return(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

uint16_t dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }

// The divisor runs from 1 to 256, so it is never zero. A time constant of 131 gives 1000000 / 125
// = 8000 Hz.
uint32_t rate_of(uint8_t tc) { return 1000000u / (256u - tc); }

// The output buffer of voc_decode.
struct Output {
    uint8_t* data = nullptr;
    uint32_t size = 0, capacity = 0;

    // Room for n more bytes, up to the cap; false when out of memory.
    bool reserve(uint32_t& n) {
        // Shortens the caller's n in place, so callers must write and count n as it stands
        // afterwards. size must not exceed the cap, or the subtraction would wrap.
        n = std::min(n, VOC_DECODE_CAP - size);
        uint32_t needed = size + n;
        if (needed <= capacity) return true;
        // Doubling keeps reallocations few: a need of 1,000 bytes allocates 3,024.
        uint32_t grown = uint32_t(std::min<uint64_t>(uint64_t(needed) * 2 + 1024, VOC_DECODE_CAP));
        auto* p = static_cast<uint8_t*>(std::realloc(data, grown ? grown : 1));
        if (!p) return false;
        data = p;
        capacity = grown;
        return true;
    }
};

}  // namespace

VocClip voc_decode(uint16_t segment, uint16_t offset) {
    uint32_t pos = linear(segment, offset);
    uint32_t rate = 0;
    Output out;
    uint32_t repeat_pos = 0, repeat_count = 0;
    bool failed = false;
    // A block too short for its type ends the data like one that would
    // reach past guest memory.
    bool truncated = false;

    for (int blocks = 0; blocks < VOC_MAX_BLOCKS && out.size < VOC_DECODE_CAP; ++blocks) {
        if (pos >= GUEST_MEM_SIZE) break;
        uint8_t type = mem_read_linear(pos);
        if (type == 0) break;
        // The terminator is a lone type byte, so it is tested before the other three header bytes
        // are required. Passing this check also keeps the subtraction below from wrapping.
        if (pos + 4 > GUEST_MEM_SIZE) break;
        uint32_t len = mem_read_linear(pos + 1) | mem_read_linear(pos + 2) << 8 | mem_read_linear(pos + 3) << 16;
        uint32_t body = pos + 4;
        if (len > GUEST_MEM_SIZE - body) break;
        uint32_t next = body + len;

        auto append_samples = [&](uint32_t from, uint32_t n) {
            if (!out.reserve(n)) return false;
            for (uint32_t i = 0; i < n; ++i) out.data[out.size + i] = mem_read_linear(from + i);
            out.size += n;
            return true;
        };

        switch (type) {
        case 1: {
            if (len < 2) {
                truncated = true;
                break;
            }
            uint8_t tc = mem_read_linear(body);
            if (mem_read_linear(body + 1) == 0) {
                // The first rate found holds for the whole clip; later blocks do not change it.
                // Blocks with a nonzero codec byte are skipped, rate included.
                if (!rate) rate = rate_of(tc);
                failed = !append_samples(body + 2, len - 2);
            }
            break;
        }
        case 2: failed = !append_samples(body, len); break;
        case 3: {
            if (len < 3) {
                truncated = true;
                break;
            }
            // The stored length is one less than the count, so 0 means one sample of silence, at
            // the unsigned midpoint 0x80.
            uint32_t n = uint32_t(mem_read_linear(body) | mem_read_linear(body + 1) << 8) + 1;
            if (!rate) rate = rate_of(mem_read_linear(body + 2));
            if (!out.reserve(n)) {
                failed = true;
                break;
            }
            std::fill(out.data + out.size, out.data + out.size + n, uint8_t(0x80));
            out.size += n;
            break;
        }
        case 6:
            if (len < 2) {
                truncated = true;
                break;
            }
            repeat_pos = next;
            repeat_count = mem_read_linear(body) | mem_read_linear(body + 1) << 8;
            break;
        case 7:
            // The count is of extra passes: 2 plays the section three times. 0xFFFF, the format's
            // endless repeat, plays it once, so the decoding can finish.
            if (repeat_count != 0 && repeat_count != 0xFFFF) {
                --repeat_count;
                next = repeat_pos;
            }
            break;
        default: break;
        }
        if (failed) {
            // A failed realloc leaves the old buffer allocated, so it is freed here and the
            // samples decoded so far are given up.
            std::free(out.data);
            return VocClip{nullptr, 0, 0};
        }
        if (truncated) break;
        pos = next;
    }
    if (out.size == 0) {
        std::free(out.data);
        return VocClip{nullptr, 0, 0};
    }
    return VocClip{out.data, out.size, rate ? rate : VOC_DEFAULT_RATE};
}

void ctvoice_poll() {
    // The flag lets the 0 be written once per clip; later polls leave the program's memory alone.
    if (ctv_playing && !voice_busy()) {
        ctv_playing = false;
        set_status(0);
    }
}

void ctvoice_entry(CpuState* cpu) {
    // Brings the status word up to date before the request is handled, so a clip that has just
    // ended is not taken for a playing one.
    ctvoice_poll();
    switch (cpu->BX) {
    case 0: cpu->AX = 0x0202; break;
    case 1:
    case 2:
    case 3:
    case 10:
    case 11: cpu->AX = 0; break;
    case 4: break;
    case 5:
        ctv_status_seg = cpu->ES;
        ctv_status_off = cpu->DI;
        ctv_status_set = true;
        set_status(0);
        break;
    case 6: {
        VocClip clip = voc_decode(cpu->ES, cpu->DI);
        // Data that decodes to nothing leaves the status word and any clip still playing as they
        // were, yet the call reports success.
        if (clip.size) {
            voice_play(clip.bytes, clip.size, clip.rate);
            ctv_playing = true;
            set_status(0xFFFF);
        }
        std::free(clip.bytes);
        cpu->AX = 0;
        break;
    }
    case 7: cpu->AX = 1; break;
    case 8:
    case 9:
    case 12: stop_output(); break;
    default:
        std::fprintf(stderr, "ctvoice: unknown function %u\n", unsigned(cpu->BX));
        cpu->AX = 1;
        break;
    }
    cpu->CF = 0;
    far_return(cpu);
}

void sb_detect(CpuState* cpu) {
    cpu->AX = 6;
    far_return(cpu);
}

void sb_irq_probe(CpuState* cpu) {
    mem_write16(dgroup(), gd::dg::sb_irq, 7);
    mem_write8(dgroup(), gd::dg::sb_irq_byte, 7);
    cpu->AX = 7;
    far_return(cpu);
}

void sb_dsp_reset(CpuState* cpu) {
    cpu->AX = 0;
    cpu->CF = 0;
    far_return(cpu);
}

void ctvoice_register() {
    far_register_native(native::ctvoice_entry.seg, native::ctvoice_entry.off, ctvoice_entry, "ctvoice_entry");
    far_register_native(native::sb_detect.seg, native::sb_detect.off, sb_detect, "sb_detect");
    far_register_native(native::sb_irq_probe.seg, native::sb_irq_probe.off, sb_irq_probe, "sb_irq_probe");
    far_register_native(native::sb_dsp_reset.seg, native::sb_dsp_reset.off, sb_dsp_reset, "sb_dsp_reset");
}

// Only this side's state is cleared: the guest's status word is not written and the mixer is not
// told to stop.
void ctvoice_reset() {
    ctv_status_seg = ctv_status_off = 0;
    ctv_status_set = false;
    ctv_playing = false;
}
