// vak-testgame DIR [--seed N] [--score]: writes a complete game folder of
// our own into DIR (created if missing). Prints nothing on success.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/vak-testgame/testgame.h"

namespace {

// Returns the exit status for bad arguments, so main can return the call directly; failures at
// work exit with 1.
int usage() {
    fprintf(stderr, "usage: vak-testgame DIR [--seed N] [--score]\n");
    return 2;
}

bool write_file(const std::string& path, const testgame::Bytes& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // A short write only sets the flag, so that the file still gets closed below.
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing flushes buffered data and can fail by itself, for instance on a full disk, so both
    // results count.
    return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    uint32_t seed = 1;
    bool score = false;
    for (int i = 1; i < argc; i++) {
        // A trailing --seed without a value falls through to the dash test below and ends in
        // usage.
        if (!strcmp(argv[i], "--seed") && i + 1 < argc) {
            char* end = nullptr;
            // strtoul sets errno on overflow but never clears it.
            errno = 0;
            // Base 0 takes decimal, hex and octal: 16, 0x10 and 020 are the same seed.
            unsigned long v = strtoul(argv[++i], &end, 0);
            if (errno || !end || *end || v > 0xFFFFFFFFul) return usage();
            seed = uint32_t(v);
        } else if (!strcmp(argv[i], "--score")) {
            score = true;
        } else if (argv[i][0] == '-' || !dir.empty()) {
            return usage();
        } else {
            dir = argv[i];
        }
    }
    if (dir.empty()) return usage();
    // Creates only the last path component; parents must exist.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "vak-testgame: cannot create %s: %s\n", dir.c_str(), strerror(errno));
        return 1;
    }
    std::vector<testgame::GameFile> files;
    std::string error;
    // All files are built in memory first, so a failure here writes none.
    if (!testgame::make_game(seed, score, files, error)) {
        fprintf(stderr, "vak-testgame: %s\n", error.c_str());
        return 1;
    }
    for (const auto& f : files) {
        std::string path = dir + "/" + f.name;
        if (!write_file(path, f.data)) {
            fprintf(stderr, "vak-testgame: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
