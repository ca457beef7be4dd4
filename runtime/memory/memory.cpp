/*
 * Holds the guest's memory and write counters, and sets the memory's starting contents.
 */
#include "runtime/memory/memory.h"

#include <cstring>

uint8_t guest_mem[GUEST_MEM_SIZE];
uint32_t guest_write_count = 0;
uint32_t vga_write_count = 0;

void guest_mem_clear() {
    std::memset(guest_mem, 0, sizeof guest_mem);
    guest_mem[0x463] = 0xD4;
    guest_mem[0x464] = 0x03;
}
