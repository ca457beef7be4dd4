// DOS and video BIOS services reached by software interrupts.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

void dos_int(CpuState* cpu, uint8_t number);
