// vsprite.pat: the sprites' data back to back in sprite-number order (raw
// pixels or RLE packets), then the directory of {width, height, packed
// size} at the end of the file.
#include "tools/vak-testgame/testgame.h"

namespace testgame {

Packing sprite_packing(int n, const Picture& p) {
    // Every fourth sprite of each kind, so that every screen loads some of each.
    Packing want = Packing(n % 4);
    if (want == Packing::Raw || p.px.empty()) return Packing::Raw;
    // Packed data must fit the 64,000-byte work buffer; pictures that would
    // not shrink enough stay raw.
    if (rle_encode(p.px.data(), p.px.size(), want).size() > size_t(gd::WORK_BUFFER_BYTES)) return Packing::Raw;
    return want;
}

Bytes rle_encode(const uint8_t* px, size_t n, Packing packing) {
    Bytes out;
    size_t i = 0, packets = 0;
    size_t last_packet = 0;
    while (i < n) {
        if (packing == Packing::RleWithEmptyPackets && packets % 5 == 0) {
            out.push_back(packets % 10 == 0 ? 0x00 : 0x80);
            if (out.back() == 0x80) out.push_back(0x55);  // an empty run still carries its value byte
        }
        size_t run = 1;
        while (i + run < n && run < 127 && px[i + run] == px[i]) run++;
        last_packet = out.size();
        if (run >= 3) {
            out.push_back(uint8_t(0x80 | run));
            out.push_back(px[i]);
            i += run;
        } else {
            size_t lit = 0;
            while (i + lit < n && lit < 127) {
                size_t r = 1;
                while (i + lit + r < n && r < 3 && px[i + lit + r] == px[i + lit]) r++;
                if (r >= 3) break;
                lit++;
            }
            out.push_back(uint8_t(lit));
            out.insert(out.end(), px + i, px + i + lit);
            i += lit;
        }
        packets++;
    }
    if (packing == Packing::RleOverlong && !out.empty()) {
        // Lengthen the last packet: a run by a few copies, a literal by a few
        // bytes that must never reach the picture.
        uint8_t& control = out[last_packet];
        int extra = std::min(4, 127 - (control & 0x7F));
        if (extra > 0) {
            control = uint8_t(control + extra);
            if (!(control & 0x80))
                for (int k = 0; k < extra; k++) out.push_back(0xEE);
        }
    }
    return out;
}

Bytes make_vsprite_pat(const std::vector<Picture>& sprites) {
    Bytes data, dir;
    for (int n = 0; n < gd::sprite_rec::count; n++) {
        const Picture& p = sprites[n];
        Packing packing = sprite_packing(n, p);
        uint16_t packed = 0;
        if (packing == Packing::Raw) {
            data.insert(data.end(), p.px.begin(), p.px.end());
        } else {
            Bytes rle = rle_encode(p.px.data(), p.px.size(), packing);
            packed = uint16_t(rle.size());
            data.insert(data.end(), rle.begin(), rle.end());
        }
        put16(dir, uint16_t(p.w));
        put16(dir, uint16_t(p.h));
        put16(dir, packed);
    }
    // A few bytes between the data and the directory, which the game never reads.
    for (uint8_t b : {0x56, 0x41, 0x4B, 0x00}) data.push_back(b);
    data.insert(data.end(), dir.begin(), dir.end());
    return data;
}

}  // namespace testgame
