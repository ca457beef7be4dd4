// "vsprite.pat" through the start-up's directory read and the sprite
// loader with its RLE decoder, sixteen sprites at a time, and one blit of
// every loaded sprite (each blitter in turn). The clip window is small and
// large pictures go to the opaque blitter shrunk, to keep the pixel work
// of a run low.
#include "fuzz/fuzz_machine.h"
#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/native_entries.h"
#include "runtime/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_write(fuzz_game_file("VSPRITE.PAT"), data, size);
    fuzz_machine_start(60);
    if (!fuzz_call(0x116B, 0x0004)) return 0;
    const uint16_t fs = fuzz_far_seg();
    const uint16_t bl = uint16_t(load_segment + gd::BLITTER_REL);
    mem_write16(bl, gd::bl::clip_x0, 0);
    mem_write16(bl, gd::bl::clip_x1, 96);
    mem_write16(bl, gd::bl::clip_y0, 0);
    mem_write16(bl, gd::bl::clip_y1, 60);
    constexpr int BATCH = 16;
    constexpr uint32_t OPAQUE_MOST_PIXELS = 8192;
    for (int first = 0; first < gd::sprite_rec::count; first += BATCH) {
        if (!fuzz_call(0x04A4, 0x11DF)) return 0;  // release, clears the flags
        for (int n = first; n < first + BATCH && n < gd::sprite_rec::count; ++n)
            mem_write8(fs, uint16_t(gd::fd::sprite_needed + n), 1);
        if (!fuzz_call(0x116B, 0x05F9)) return 0;
        for (int n = first; n < first + BATCH && n < gd::sprite_rec::count; ++n) {
            const uint16_t rec = gd::sprite_record(n);
            bool ok = true;
            switch (n % 4) {
            case 0: ok = fuzz_call(native::blit_sprite.seg, native::blit_sprite.off, {160, 100, rec, fs}); break;
            case 1:
                ok = fuzz_call(native::blit_sprite_mono.seg, native::blit_sprite_mono.off, {10, 190, rec, fs});
                break;
            case 2:
                if (uint32_t(mem_read16(fs, rec)) * mem_read16(fs, uint16_t(rec + 2)) <= OPAQUE_MOST_PIXELS) {
                    ok = fuzz_call(native::blit_sprite_opaque.seg, native::blit_sprite_opaque.off, {0, 0, rec, fs});
                    break;
                }
                [[fallthrough]];
            default:
                ok = fuzz_call(native::blit_sprite_shrunk.seg, native::blit_sprite_shrunk.off, {160, 100, 4, rec, fs});
                break;
            }
            if (!ok) return 0;
        }
    }
    return 0;
}
