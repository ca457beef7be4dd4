// Host paths looked up whatever the case of their names: the DOS game asks
// for "vak.dat" where users have "VAK.DAT", "Vak.Dat" or "vak.dat".
#pragma once
#include <cstddef>

struct HostFolder;

// Resolves name below folder. The folder is taken as written; "" stands for
// the current folder, and then a name that begins with '/' starts at the
// root. Each '/'-separated component of name (empty ones vanish) is taken
// as written when that entry exists, else as the entry of its folder that
// matches it ignoring ASCII case (the lowest in byte order when several
// do), else as written: a file about to be created keeps the name it was
// given. The resolved path (the folder, '/', the components; no folder
// part for "") goes to out, which is left empty when it does not fit.
// Returns true when something exists at that path.
bool host_find_path(const char* folder, const char* name, char* out, size_t out_size);
// The same below a held folder (host_file.h), looked up through the hold:
// out gets the components alone, and *size, when asked, the size of what
// is there. A folder that is not held matches nothing: the components go
// to out as written.
bool host_find_path(const HostFolder& folder, const char* name, char* out, size_t out_size, long long* size = nullptr);
