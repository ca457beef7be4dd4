// voice.dat: eighteen VOC files back to back, each exactly the size that
// the game's clip size table gives, 8-bit unsigned mono at 8,000 Hz. The
// clips are synthetic "speech": voiced syllables whose pitch and number
// tell the clips apart.
#include <cmath>

#include "image/voice_files.h"
#include "tools/vak-testgame/testgame.h"

namespace testgame {

namespace {

constexpr int VOC_HEADER_BYTES = 26;

void voc_header(Bytes& b) {
    for (const char* sig = "Creative Voice File\x1A"; *sig; sig++) b.push_back(uint8_t(*sig));
    put16(b, VOC_HEADER_BYTES);  // first data block
    put16(b, 0x010A);            // version 1.10
    put16(b, uint16_t(~0x010A + 0x1234));
}

void block_header(Bytes& b, uint8_t type, uint32_t length) {
    b.push_back(type);
    b.push_back(uint8_t(length));
    b.push_back(uint8_t(length >> 8));
    b.push_back(uint8_t(length >> 16));
}

uint8_t sample(int clip, int i, int total) {
    double t = double(i) / VOC_RATE;
    int syllables = 2 + clip % 4;
    double syl_len = double(total) / VOC_RATE / syllables;
    double in_syl = std::fmod(t, syl_len) / syl_len;
    if (in_syl > 0.8) return 0x80;  // gap between syllables
    double env = std::sin(in_syl / 0.8 * 3.14159265358979);
    double pitch = 110 + clip * 12 + 30 * std::sin(t * 3);
    // A buzz through two formant-like partials.
    double v = 0.55 * std::sin(2 * 3.14159265358979 * pitch * t) +
               0.3 * std::sin(2 * 3.14159265358979 * pitch * 3 * t) +
               0.15 * std::sin(2 * 3.14159265358979 * (700 + 40 * clip) * t);
    return uint8_t(std::lround(128 + 100 * env * v));
}

}  // namespace

VocLayout voc_layout(int clip) {
    int size = voice_files::CLIP_SIZES[clip];
    // header, type-1 block (4 + 2 + n), terminator
    if (clip != 0) return {size - VOC_HEADER_BYTES - 6 - 1, 0};
    // header, type 1 (4 + 2 + a), type 2 (4 + b), terminator
    int samples = size - VOC_HEADER_BYTES - 6 - 4 - 1;
    int first = samples / 2;
    return {first, samples - first};
}

Bytes make_voc_clip(int clip) {
    Bytes b;
    voc_header(b);
    VocLayout l = voc_layout(clip);
    int total = l.first + l.second;
    block_header(b, 1, uint32_t(l.first + 2));
    b.push_back(VOC_TIME_CONSTANT);
    b.push_back(0);  // 8-bit unsigned PCM
    for (int i = 0; i < l.first; i++) b.push_back(sample(clip, i, total));
    if (l.second) {
        block_header(b, 2, uint32_t(l.second));
        for (int i = 0; i < l.second; i++) b.push_back(sample(clip, l.first + i, total));
    }
    b.push_back(0);  // terminator
    return b;
}

Bytes make_voice_dat() {
    Bytes out;
    for (int clip = 0; clip < voice_files::CLIP_COUNT; clip++) {
        Bytes c = make_voc_clip(clip);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

}  // namespace testgame
