// The process entry: a machine with the game's routines, hooks and devices,
// then the start-up with the launcher, the sound and the picture connected.
#include <SDL.h>

#include "app/services.h"

int main(int argc, char** argv) {
    // Mesa's software rasteriser wakes a thread per core for every frame it
    // draws; for a 320 x 200 picture one thread costs a fraction of that
    // (a user's own setting wins).
    SDL_setenv("LP_NUM_THREADS", "0", 0);
    machine_start(game_machine_parts());
    return start_program(argc, argv, default_start_services());
}
