// The host's pieces as the game executable connects them: the start's
// service table (signals, launcher, sound, picture, hooks, BIOS) and the
// devices that the host poll and the ports drive. The process entry uses
// these; so do tests that run the real start.
#pragma once
#include "app/start.h"

// Points the host poll's device slots at the hooks, the captures, the
// presentation, the voice driver and the mixer, the port layer's speaker
// hook at the mixer, and the arranged music at the game's track names.
void connect_host_devices();

// The start's service table with every piece connected.
StartServices default_start_services();
