// Hardware interrupts as the DOS program sees them, and the few BIOS
// routines of the emulated PC: the vector table, the three native BIOS
// entries in segment F000 and the delivery of IRQ0 and IRQ1.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

constexpr uint16_t BIOS_SEG = 0xF000;
constexpr uint16_t BIOS_IRET_OFF = 0xFF53;
constexpr uint16_t BIOS_INT08_OFF = 0xFEA5;
constexpr uint16_t BIOS_INT09_OFF = 0xE987;

// BIOS data area: the CRTC port base word, the timer tick dword and the
// midnight flag.
constexpr uint16_t BIOS_DATA_SEG = 0x0040;
constexpr uint16_t BIOS_CRTC_PORT_OFF = 0x0063;
constexpr uint16_t BIOS_TICKS_OFF = 0x006C;
constexpr uint16_t BIOS_MIDNIGHT_OFF = 0x0070;
// Ticks of one day at 18.2 Hz; the count wraps to 0 past it.
constexpr uint32_t BIOS_TICKS_PER_DAY = 0x1800B0;

// IRQs whose vector pointed at no registered routine (only the first is
// reported).
extern uint32_t unhandled_irq_reports;

// Fills the vector table with the BIOS entries, registers them, installs
// the host poll and the retrace probe, and sets the first frame and timer
// deadlines from the current host time.
void bios_setup();

// Raises IRQ0 (irq 0) or IRQ1 (irq 1) now: runs whatever vector 8 + irq
// holds as an interrupt handler on the guest stack. The caller has checked
// IF, the nesting depth and the mask.
void deliver_irq(CpuState* cpu, int irq);

void bios_iret(CpuState* cpu);
void bios_int08(CpuState* cpu);
void bios_int09(CpuState* cpu);

// Forgets the reported IRQ: a fresh machine for tests.
void bios_reset();
