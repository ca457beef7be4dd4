// Where the arranged music's tracks are found: the search folders, the
// base names that the program gives its songs, and the lookup of a file
// whatever the case of its name, which takes only a regular file that
// opens for reading. Shared by the arranged-music files; the public side
// is runtime/audio/arranged.h.
#pragma once
#include <cstddef>

// The first search folder; a null or empty dir leaves it as it is.
void arranged_folder_set(const char* dir);
// The first search folder back to "enhanced_music".
void arranged_folder_reset();
// The real path of a track named by path, or else by a base name that
// gains ".ogg", then ".wav", in each search folder in turn; false when no
// file is found.
bool arranged_locate(const char* path, char* real, size_t size);
