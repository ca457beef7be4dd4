// The names of the arranged music's tracks: recorded music beside the game
// that plays in place of its FM songs, named after what it plays, by the
// song numbers of the DOS program's music driver. Warning and Top Member
// have no name; every song also has its numbered names ("track_05", "05",
// ...).
#pragma once

namespace arranged_tracks {

constexpr int SONG_COUNT = 20;

constexpr const char* NAMES[SONG_COUNT] = {
    nullptr,        // 0 Warning
    "boss",         // 1 Boss
    "stage_clear",  // 2 Warp
    "gameover",     // 3 Game Over
    "title",        // 4 Title
    "stage1",       // 5 stage 1
    "stage2",       // 6 stage 2
    "stage3",       // 7 stage 3
    "stage4",       // 8 stage 4
    "stage5",       // 9 stage 5
    "stage6",       // 10 stage 6
    nullptr,        // 11 Top Member
    "intro",        // 12 the opening
    "intro",        // 13 the opening
    "intro",        // 14 the opening
    "intro",        // 15 the opening
    "intro",        // 16 the opening
    "ending",       // 17 the ending
    "ending",       // 18 the ending
    "intro",        // 19 the opening
};

}  // namespace arranged_tracks
