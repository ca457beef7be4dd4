// The process entry: the start-up with the launcher, the emulated PC's
// devices, the sound, the picture and the game hooks connected.
#include "runtime/host/services.h"

int main(int argc, char** argv) {
    connect_host_devices();
    return host_main(argc, argv, default_host_services());
}
