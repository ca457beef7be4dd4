// The process entry: the start-up with the launcher, the emulated PC's
// devices, the sound, the picture and the game hooks connected.
#include <SDL.h>

#include "app/services.h"

int main(int argc, char** argv) {
    // Mesa's software rasteriser wakes a thread per core for every frame it
    // draws; for a 320 x 200 picture one thread costs a fraction of that
    // (a user's own setting wins).
    SDL_setenv("LP_NUM_THREADS", "0", 0);
    connect_host_devices();
    return start_program(argc, argv, default_start_services());
}
