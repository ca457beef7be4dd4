// The trial of an Ogg track before it plays: a child process opens it and
// decodes its start, so that a crash or a crawl of the system's decoder on
// a damaged stream ends only the child. Shared by the arranged-music
// files; the public side (where the probe runs) is runtime/audio/arranged.h.
#pragma once

struct stb_vorbis;

// The decoder of an Ogg track, reading it through a stream that only a
// regular file opens (as the decoder would open it itself, but never
// waiting on a FIFO); nullptr when it does not open or decode. The probe
// and the player open a track alike.
stb_vorbis* arranged_vorbis_open(const char* path);
// Whether the track decodes its first half minute, in good time, in a
// child process; true where no child process can be made.
bool arranged_ogg_survives_probe(const char* path);
