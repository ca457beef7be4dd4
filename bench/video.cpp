// Cost of the picture path: one VGA byte write through guest memory, 100
// sprites of 32 x 32 drawn by the blit_sprite native, and one frame
// converted for presentation.
#include <chrono>
#include <cstdio>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/boot.h"
#include "runtime/host/machine.h"
#include "runtime/memory/memory.h"
#include "runtime/video/vga.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns nanoseconds per call of the body, not per item inside it; a caller whose body loops must
// divide or label the result accordingly. The body runs reps + 1 times, the first time untimed.
template <class F>
double ns_per(long reps, F&& body) {
    body();  // warm up
    const auto start = Clock::now();
    for (long i = 0; i < reps; ++i) body();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(reps);
}

uint32_t frame[320 * 480];

}  // namespace

int main() {
    MachineParts natives_only{};
    natives_only.natives = true;
    machine_start(natives_only);
    CpuState cpu{};
    ExeInfo info{};
    if (dos_boot(DosBootRequest{}, &info, &cpu) != 0) return 1;
    vga_mode_y_init(&vga_state);

    uint8_t v = 0;
    // One timed call makes 16,777,216 writes, hence the division. As 7 is odd, a * 7 cut to 16
    // bits visits each of the 65,536 offsets once before repeating, in steps of 7 rather than in
    // sequence.
    const double write_ns = ns_per(1,
                                   [&] {
                                       for (uint32_t a = 0; a < 16u << 20; ++a)
                                           mem_write8(0xA000, uint16_t(a * 7), v++);
                                   }) /
                            double(16u << 20);

    // A 32 x 32 sprite with a transparent border, drawn 100 times.
    const uint16_t data = dos_alloc(0x0100 + 32 * 32), rec = 0x0010, pixels = 0x0100;
    // The record and its pixels share one segment: the record at 0x0010, the 1,024 pixel bytes
    // from 0x0100 to 0x04FF.
    mem_write16(data, rec + gd::sprite_rec::width, 32);
    mem_write16(data, rec + gd::sprite_rec::height, 32);
    mem_write16(data, rec + gd::sprite_rec::pixels_off, pixels);
    mem_write16(data, rec + gd::sprite_rec::pixels_seg, data);
    for (int i = 0; i < 32 * 32; ++i) {
        const int x = i % 32, y = i / 32;
        // Colour 0 is the transparent one. The border is 4 pixels wide, which leaves 24 x 24 = 576
        // opaque pixels with values from 1 to 250, never 0.
        mem_write8(data, uint16_t(pixels + i), (x < 4 || x > 27 || y < 4 || y > 27) ? 0 : uint8_t(1 + i % 250));
    }
    const uint16_t bl = uint16_t(load_segment + gd::BLITTER_REL);
    mem_write16(bl, gd::bl::draw_page_seg, 0xA400);
    mem_write16(bl, gd::bl::clip_x1, 320);
    mem_write16(bl, gd::bl::clip_y1, 200);
    const double sprites_ns = ns_per(2000, [&] {
        for (int s = 0; s < 100; ++s) {
            push16(&cpu, data);
            push16(&cpu, rec);
            // Spreads the sprites without a random source: s = 1 gives 57 here and 63 below. As 37
            // and 200 share no factor, the 100 values differ.
            push16(&cpu, uint16_t(20 + (s * 37) % 200));
            push16(&cpu, uint16_t(10 + (s * 53) % 300));
            far_call(&cpu, bl, 0x002D, 0xF000, 0xFFF0);
            // The caller removes the four argument words; without this the stack would sink by 8
            // bytes a sprite.
            cpu.SP = uint16_t(cpu.SP + 8);
        }
    });

    // The mask keeps the value within the 0 to 63 range of a VGA palette component.
    for (int i = 0; i < 256; ++i) vga_state.palette[i][0] = uint8_t(i & 63);
    const double frame_ns = ns_per(2000, [&] { vga_render(&vga_state, frame, 320); });

    std::printf("VGA byte write (mode Y, through guest memory): %8.2f ns\n", write_ns);
    std::printf("100 sprites of 32 x 32 (blit_sprite):          %8.1f us\n", sprites_ns / 1000);
    std::printf("one 320 x 200 frame converted (vga_render):    %8.1f us\n", frame_ns / 1000);
    return 0;
}
