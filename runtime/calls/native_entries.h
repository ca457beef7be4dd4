// Entry addresses (load-relative segment and offset) of every native that
// stands in for code of the DOS program: its C library, the blitter module,
// the mode-Y setter, the CT-VOICE driver and the Sound Blaster probes. The
// natives are registered at these addresses, and recompiled routines
// far-call them there.
#pragma once
#include <cstdint>

namespace native {

struct Entry {
    uint16_t seg;
    uint16_t off;
};

// ---- C library (segment 134D) ------------------------------------------------
constexpr uint16_t CLIB = 0x134D;
constexpr Entry exit_{CLIB, 0x01DF};
constexpr Entry fclose{CLIB, 0x06A6};
constexpr Entry fopen{CLIB, 0x07A0};
constexpr Entry fread{CLIB, 0x07BC};
constexpr Entry fwrite{CLIB, 0x092E};
constexpr Entry puts{CLIB, 0x0AC6};
constexpr Entry fmalloc{CLIB, 0x19CC};
constexpr Entry ffree{CLIB, 0x19D2};
constexpr Entry fmsize{CLIB, 0x1C92};
constexpr Entry fstrcpy{CLIB, 0x1CE6};
constexpr Entry fstrlen{CLIB, 0x1D1C};
constexpr Entry fseek{CLIB, 0x1D7C};
constexpr Entry sprintf{CLIB, 0x1F98};
constexpr Entry inp{CLIB, 0x2004};
constexpr Entry outp{CLIB, 0x2012};
constexpr Entry fmemmove{CLIB, 0x2020};
constexpr Entry fmemset{CLIB, 0x2148};
constexpr Entry abs{CLIB, 0x21F4};
constexpr Entry rand{CLIB, 0x2214};
constexpr Entry dos_allocmem{CLIB, 0x224C};
constexpr Entry chain_intr{CLIB, 0x2266};
constexpr Entry dos_getvect{CLIB, 0x2282};
constexpr Entry dos_findfirst{CLIB, 0x229F};
constexpr Entry dos_setvect{CLIB, 0x22D2};
constexpr Entry disable{CLIB, 0x22E8};
constexpr Entry enable{CLIB, 0x22EA};
constexpr Entry aFldiv{CLIB, 0x22EC};
constexpr Entry aFlmul{CLIB, 0x2386};
constexpr Entry aFlrem{CLIB, 0x23B8};
constexpr Entry aFlshl{CLIB, 0x2458};
constexpr Entry aFlshr{CLIB, 0x2464};
constexpr Entry fmemcpy{CLIB, 0x2470};
constexpr Entry fmemset2{CLIB, 0x24CE};

// ---- blitter module (segment 10A7) ------------------------------------------
constexpr uint16_t BLIT = 0x10A7;
constexpr Entry blit_sprite{BLIT, 0x002D};
constexpr Entry blit_sprite_mono{BLIT, 0x01A7};
constexpr Entry blit_sprite_opaque{BLIT, 0x030D};
constexpr Entry blit_glyph16{BLIT, 0x0390};
constexpr Entry blit_glyph8x16{BLIT, 0x0466};
constexpr Entry blit_glyph8x8{BLIT, 0x056C};
constexpr Entry blit_sprite_shrunk{BLIT, 0x061C};
constexpr Entry blit_show_page{BLIT, 0x070C};
constexpr Entry blit_scroll_strip{BLIT, 0x0721};
constexpr Entry blit_scale_sprite{BLIT, 0x07AE};

// ---- video module ------------------------------------------------------------
constexpr Entry set_mode_y{0x04A4, 0x00A2};

// ---- sound: the CT-VOICE driver and the Sound Blaster probes -----------------
constexpr Entry ctvoice_entry{0x15E5, 0x0000};
constexpr Entry sb_irq_probe{0x159E, 0x00E8};
constexpr Entry sb_detect{0x159E, 0x01F4};
constexpr Entry sb_dsp_reset{0x159E, 0x036C};

}  // namespace native
