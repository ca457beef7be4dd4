// Where the arranged music's tracks are found: the search folders, the
// base names that the program gives its songs, and the lookup of a file
// whatever the case of its name, which takes only a regular file that
// opens for reading. Shared by the arranged-music files; the public side
// is runtime/audio/arranged.h.
#pragma once
#include <cstddef>

// The search folders, in order: the first ARRANGED_FOLDERS_MAX of the list
// (none when count is 0).
void arranged_folders_set(const char* const* list, int count);
// The real path of a track named by path, or else by a base name that
// gains ".ogg", then ".wav", in each search folder in turn; false when no
// file is found.
bool arranged_locate(const char* path, char* real, size_t size);
