// The voice clip file: eighteen complete VOC files back to back, no header
// of its own. Clips 0..7 are loaded one at a time, clips 8..17 together as
// the effects block.
#pragma once
#include <cstdint>

namespace voice_files {

constexpr int CLIP_COUNT = 18;
constexpr uint16_t CLIP_SIZES[CLIP_COUNT] = {17423, 14037, 16191, 17515, 17637, 17773, 19813, 16161, 6349,
                                             5603,  4233,  6855,  7237,  5823,  8131,  8155,  6521,  3533};
constexpr uint32_t FILE_BYTES = 198990;
constexpr uint32_t EFFECTS_OFFSET = 136550;  // clip 8
constexpr uint32_t EFFECTS_BYTES = 62440;    // clips 8..17
// The u16 at this offset of a VOC header gives the offset of its first data block.
constexpr uint32_t VOC_DATA_OFFSET_FIELD = 0x14;

}  // namespace voice_files
