// The OPL chip as the port layer sees it: the status byte that IN 388h
// returns and the queue of register writes that the mixer applies.
#pragma once
#include <cstdint>

extern uint8_t opl_status;

// Queues one register write (0x000-0x0FF bank 0, 0x100-0x1FF bank 1) for
// the audio side and updates the timer status flags.
void opl_queue_write(uint16_t reg, uint8_t value);
