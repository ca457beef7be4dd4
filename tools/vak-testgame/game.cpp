// The whole folder, in memory.
#include "game/sound/song_files.h"
#include "image/builtin_image.h"
#include "image/game_data.h"
#include "tools/vak-testgame/testgame.h"

namespace testgame {

// The caller must keep type within the table, as nothing checks it here. make_sprites uses the
// sprite and frame numbers to place each enemy's pictures.
EnemyType enemy_type(int type) {
    const uint8_t* row = builtin_image() + gd::DGROUP_IMAGE + gd::dg::enemy_types + gd::enemy_type::size * type;
    return {get16(row + gd::enemy_type::sprite), get16(row + gd::enemy_type::hit_points),
            row[gd::enemy_type::fire_code], row[gd::enemy_type::frames]};
}

// Five rows of {u32 score in points / 10, 12-byte name, level}, best first.
Bytes make_score_dat() {
    namespace hr = gd::hiscore_rec;
    const char* names[hr::count] = {"TESTER", "PLAYER", "PILOT", "ROOKIE", "CADET"};
    const uint8_t levels[hr::count] = {7, 5, 5, 3, 3};
    Bytes out;
    for (int i = 0; i < hr::count; i++) {
        // Falls by 12000 a row to keep the best first: with five rows, 60000 (600000 points) down
        // to 12000 (120000 points).
        uint32_t score = uint32_t(hr::count - i) * 12000;
        // Low byte first: 60000 is 0xEA60, stored as 60 EA 00 00.
        for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(score >> s));
        char name[hr::name_bytes] = {};
        // Stops one byte short, so the zeroed array always leaves a terminator.
        for (int k = 0; names[i][k] && k < hr::name_bytes - 1; k++) name[k] = names[i][k];
        out.insert(out.end(), name, name + hr::name_bytes);
        out.push_back(levels[i]);
    }
    return out;
}

// If the fonts fail to load, this returns before the clear, so the caller's list stays as it was.
bool make_game(uint32_t seed, bool with_score, std::vector<GameFile>& files, std::string& error) {
    Fonts fonts;
    if (!load_fonts(fonts, error)) return false;
    files.clear();
    files.push_back({"VAK.DAT", make_vak_dat(fonts)});
    files.push_back({"VSPRITE.PAT", make_vsprite_pat(make_sprites(fonts, seed))});
    files.push_back({"STAGE.DAT", make_stage_dat(seed)});
    // Relies on the Device values being consecutive and, less one, in the order of the name table.
    for (int d = SPEAKER; d <= SC55; d++)
        files.push_back({song_files::SONG_FILE_NAMES[d - 1], make_song_file(Device(d), seed)});
    files.push_back({"VOICE.DAT", make_voice_dat()});
    if (with_score) files.push_back({"SCORE.DAT", make_score_dat()});
    return true;
}

}  // namespace testgame
