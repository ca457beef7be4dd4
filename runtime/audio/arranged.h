// Arranged music: recorded .ogg or .wav tracks that replace the FM songs
// while they play. Ogg tracks are decoded on the audio thread as they
// play; WAV tracks are loaded and converted to stereo whole when they
// open. A track at another rate than the output's is resampled as it
// plays, through a band-limited resampler. Both loop until closed, without
// a seam.
//
// runtime/audio/arranged_find.cpp finds the tracks, arranged_probe.cpp
// tries an Ogg track in a child process before it plays, and arranged.cpp
// plays it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The base names that the program gives its songs' tracks, besides the
// numbered names every song has: by_song[song] (null for a song without
// one); the table's size is the number of songs. Until it is set, songs
// have only their numbered names, and a folder probe finds none. The table
// must outlive its use; a reset keeps it.
void arranged_set_track_names(std::span<const char* const> by_song);

// The folders searched for tracks, in order (none until set); the first
// ARRANGED_FOLDERS_MAX are kept.
constexpr int ARRANGED_FOLDERS_MAX = 8;
void arranged_set_folders(const char* const* folders, int count);
// Switching the option off closes the track at once.
void arranged_enable(int on);
// Opens the track of a song number (1), or closes the current one when the
// song has none (0). Does nothing while the option is off.
int arranged_play_song(int song);
void arranged_stop();
void arranged_shutdown();
// Whether a track is open; read by the mixer once per buffer.
bool arranged_active();
// The next frames of the open track, converted to the output rate.
void arranged_mix(int16_t* out, int frames, int rate);
// The path of the first track file of the song that opens, searched by
// folder, then by the song's name, then by its number (names match
// case-insensitively).
int arranged_find_track(int song, char* out_path, size_t path_size);
// Opens a track by path, or by base name in the search folders.
int arranged_open(const char* path);
// Releases the track; callers hold the music mutex.
void arranged_close();
// Whether a folder (the first search folder when empty or null) holds a
// track of any song, by its name or its number; the launcher shows it.
int arranged_dir_has_tracks(const char* dir);

// Back to the start of a run: no track, option off, no folders.
// The probe and the track names stay as they are.
void arranged_reset();
// Where the Ogg probe runs: in a child process of its own for every track
// (the default; the game's way), or in one kept child that probes track
// after track (a fuzzer opens thousands of tracks a second, and forking
// its whole process for each costs more than the rest); a new child
// replaces it when it has died on a track, and after some hundred tracks.
// Either way a crash or a crawl of the decoder ends only the child.
void arranged_probe_child_kept(bool on);
