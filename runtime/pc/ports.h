// The emulated PC's I/O ports: every IN and OUT of the DOS program.
#pragma once
#include <cstdint>

uint8_t port_in8(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);
// The IRQ0 rate that channel 0's reload value gives (0 counts as 65536).
double pit_rate_hz();

// Port state; zero at start.
extern uint8_t pic_mask;
extern uint16_t pit_reload[3];
extern uint8_t pit_flipflop[3];
extern uint8_t port60_latch;
extern uint8_t port61_value;
extern uint16_t opl_index;
// End-of-interrupt commands (0x20 to port 0x20) seen so far.
extern uint32_t pic_eoi_count;
// Bytes written to ports, to any port (an OUT of a word counts two): the
// host counts them as work, as it counts bytes written to memory.
extern uint32_t port_write_count;

// Told the speaker state (port 61h and channel 2's reload) whenever either
// is written, so that the sound side can read it without sharing these
// variables across threads. Empty until machine_start connects the
// devices, where the program connects the mixer.
extern void (*speaker_hook)(uint8_t port61, uint16_t channel2_reload);

// Back to the power-on state (all zero): a fresh machine for tests.
void ports_reset();
