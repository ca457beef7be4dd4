// Placeholder until the DOS services land: int 10h AX=3 is accepted and
// does nothing (no mode but 13h is ever set).
#include "runtime/dos/dos.h"

void dos_int(CpuState*, uint8_t) {}
