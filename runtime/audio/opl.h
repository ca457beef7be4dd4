// The OPL chip as the port layer sees it: the status byte that IN 388h
// returns and the ring of register writes that the mixer applies on the
// audio side.
#pragma once
#include <atomic>
#include <cstdint>

extern uint8_t opl_status;

constexpr uint32_t OPL_RING_SIZE = 8192;

// Register writes waiting for the mixer: (register << 8) | value. head
// counts the entries ever written (main thread only), tail those ever
// applied (audio thread only); the ring is full when head - tail is 8192.
extern uint32_t opl_ring[OPL_RING_SIZE];
extern std::atomic<uint32_t> opl_ring_head;
extern std::atomic<uint32_t> opl_ring_tail;

// Queues one register write (0x000-0x0FF bank 0, 0x100-0x1FF bank 1) for
// the audio side and updates the timer status flags. A write that finds
// the ring full is dropped and counted.
void opl_queue_write(uint16_t reg, uint8_t value);

// Empties the ring and clears the status byte.
void opl_ring_reset();
