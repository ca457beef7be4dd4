// stage.dat: six blocks of 4,096 bytes, one per stage: 8 lanes of 256
// timeline steps, lane-major, a cell being {enemy type or 100 for empty,
// pattern byte: bits 0-4 movement pattern, bits 5-7 item code}.
//
// The waves of the six stages together use every enemy type, every stage
// movement pattern and every item code; the rest is drawn from the seed.
#include <algorithm>
#include <set>

#include "tools/vak-testgame/testgame.h"

namespace testgame {

namespace {

// The ordinary types: those below the boss's arms.
constexpr int ORDINARY_TYPES = gd::enemy_type::UPPER_ARM;

// A homing enemy only stops chasing the ship when it is destroyed; give
// that pattern only to enemies that a ram destroys.
bool fits(int type, int pattern) {
    if (pattern == 9) return enemy_type(type).hit_points <= 3;
    return true;
}

struct Wave {
    int type, pattern, item;
};

constexpr int WAVES_PER_STAGE = 20, FIRST_STEP = 8, WAVE_GAP = 12;

}  // namespace

Bytes make_stage_dat(uint32_t seed) {
    Rng rng(seed ^ 0x57A6Eu);
    constexpr int total = STAGE_COUNT * WAVES_PER_STAGE;
    constexpr int npatterns = int(sizeof STAGE_PATTERNS / sizeof STAGE_PATTERNS[0]);
    std::vector<Wave> waves(total);
    // Wave w goes to stage w % 6. The first 38 waves bring one enemy type
    // each; the rest pick ordinary types (0..26) at random.
    for (int w = 0; w < total; w++) {
        Wave& v = waves[w];
        v.type = w < gd::enemy_type::count ? w : rng.below(ORDINARY_TYPES);
        v.pattern = STAGE_PATTERNS[(uint32_t(w) * 7 + seed) % npatterns];
        if (!fits(v.type, v.pattern)) v.pattern = 0;
        v.item = rng.below(8);
    }
    // Make sure every pattern and every item code occurs, on waves whose
    // type is not one of the required ones.
    for (int k = 0; k < npatterns; k++) {
        int p = STAGE_PATTERNS[k];
        if (std::any_of(waves.begin(), waves.end(), [&](const Wave& v) { return v.pattern == p; })) continue;
        for (int w = gd::enemy_type::count + k; w < total; w += npatterns)
            if (fits(waves[w].type, p)) {
                waves[w].pattern = p;
                break;
            }
    }
    for (int item = 0; item < 8; item++) waves[gd::enemy_type::count + 40 + item].item = item;

    Bytes out(size_t(STAGE_COUNT) * gd::STAGE_BLOCK_BYTES);
    for (size_t i = 0; i < out.size(); i += 2) {
        out[i] = gd::STAGE_EMPTY_CELL;
        out[i + 1] = 0;
    }
    for (int w = 0; w < total; w++) {
        const Wave& v = waves[w];
        int stage = w % STAGE_COUNT, step = FIRST_STEP + (w / STAGE_COUNT) * WAVE_GAP;
        uint8_t* block = &out[size_t(stage) * gd::STAGE_BLOCK_BYTES];
        auto put = [&](int lane, int st, bool carrier) {
            uint8_t* cell = block + lane * 512 + st * 2;
            cell[0] = uint8_t(v.type);
            cell[1] = uint8_t(v.pattern | ((carrier ? v.item : 0) << 5));
        };
        bool heavy = enemy_type(v.type).hit_points >= 20 || v.type == gd::enemy_type::BOSS_PART;
        int count = heavy ? 1 : rng.range(2, 5);
        if (v.pattern >= 11 || v.pattern == 16 || v.pattern == 17) {
            // Lane-free patterns: a train, one enemy per step.
            int lane = rng.below(LANES);
            for (int k = 0; k < count; k++) put(lane, step + k, k == count - 1);
        } else {
            int first = rng.below(LANES - count + 1);
            for (int k = 0; k < count; k++) put(first + k, step, k == count - 1);
        }
    }
    return out;
}

}  // namespace testgame
