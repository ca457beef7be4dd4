// The host's pieces as the game executable connects them: the game's share
// of the machine (the DOS program's routines, the hooks, their state, and
// the devices that the host poll, the ports and the quit reach) and the
// start's service table (signals, launcher, sound, picture, BIOS). main
// uses these; so do tests that run the real start.
#pragma once
#include "app/start.h"
#include "runtime/host/machine.h"

// The game's share of a machine: the DOS program's routines, the hooks on
// the far call, their state, and the devices: the host poll's slots at the
// hooks, the captures, the presentation, the voice driver and the mixer,
// the port layer's speaker hook at the mixer, the quit at the game's quit
// routine, the arranged music at the game's track names.
MachineParts game_machine_parts();

// The game hooks', the game services' and the sequencer's state back to a
// run's start.
void game_state_reset();

// The start's service table with every piece connected.
StartServices default_start_services();
