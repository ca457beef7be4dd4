// The process entry: a machine with the game's routines, hooks and devices,
// then the start-up with the launcher, the sound and the picture connected.
#include <SDL.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "app/services.h"

namespace {

// A process started with stdin, stdout or stderr closed (a desktop launcher
// or a daemon may start it so) would hand that number to the next file it
// opens, and the lines meant for stderr would land in a capture or a saved
// file. Each closed one is opened on /dev/null: stdin for reading, the
// others for writing.
void open_closed_standard_streams() {
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    open_closed_standard_streams();
    // Mesa's software rasteriser wakes a thread per core for every frame it
    // draws; for a 320 x 200 picture one thread costs a fraction of that
    // (a user's own setting wins).
    SDL_setenv("LP_NUM_THREADS", "0", 0);
    machine_start(game_machine_parts());
    return start_program(argc, argv, default_start_services());
}
