/*
 * Routes the DOS program's port traffic to the interrupt mask, timer, keyboard and speaker state
 * kept here, or onward to the VGA and the OPL sound chip. The timer's reload values are built from
 * byte pairs; channel 0's sets the IRQ0 rate, and channel 2's goes to speaker_hook together with
 * port 61h. A port that nothing answers reads as 0xFF and ignores writes.
 */
#include "runtime/pc/ports.h"

#include "runtime/audio/opl.h"
#include "runtime/video/vga.h"

uint8_t pic_mask = 0;
uint16_t pit_reload[3] = {0, 0, 0};
uint8_t pit_flipflop[3] = {0, 0, 0};
uint8_t port60_latch = 0;
uint8_t port61_value = 0;
uint16_t opl_index = 0;
uint32_t pic_eoi_count = 0;
uint32_t port_write_count = 0;
void (*speaker_hook)(uint8_t, uint16_t) = nullptr;

namespace {

constexpr double PIT_INPUT_HZ = 1193181.667;

bool is_vga_port(uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }

void speaker_changed() {
    if (speaker_hook) speaker_hook(port61_value, pit_reload[2]);
}

// A data byte for timer channel n: low byte, then high byte, alternately.
void pit_data(int n, uint8_t value) {
    if (pit_flipflop[n] == 0) {
        // Writing 0x34 and then 0x12 gives 0x1234; between the two, the reload holds the new low
        // byte with the old high one.
        pit_reload[n] = uint16_t((pit_reload[n] & 0xFF00) | value);
        pit_flipflop[n] = 1;
    } else {
        pit_reload[n] = uint16_t((pit_reload[n] & 0x00FF) | value << 8);
        pit_flipflop[n] = 0;
    }
}

// The control byte only selects a channel and restarts its byte pairing;
// access, mode and BCD bits are not modelled, nor the read-back command.
void pit_control(uint8_t value) {
    int channel = value >> 6;
    if (channel < 3) pit_flipflop[channel] = 0;
}

}  // namespace

uint8_t port_in8(uint16_t port) {
    switch (port) {
    case 0x21: return pic_mask;
    case 0x60: return port60_latch;
    case 0x61: return port61_value;
    case 0x64: return 0x14;  // controller idle, both buffers empty
    case 0x228:
    case 0x388: return opl_status;
    default: break;
    }
    if (is_vga_port(port)) return vga_port_read(&vga_state, port);
    return 0xFF;
}

void port_out8(uint16_t port, uint8_t value) {
    ++port_write_count;
    switch (port) {
    case 0x20:
        if (value == 0x20) ++pic_eoi_count;
        return;
    case 0x21: pic_mask = value; return;
    case 0x40:
    case 0x41: pit_data(port - 0x40, value); return;
    case 0x42:
        pit_data(2, value);
        speaker_changed();
        return;
    case 0x43: pit_control(value); return;
    case 0x61:
        port61_value = value;
        speaker_changed();
        return;
    case 0x228:
    case 0x388: opl_index = value; return;
    // Bit 8 marks the second register bank: 0x05 here selects 0x105. The data ports share
    // opl_index, so a data byte goes to whichever register was selected last.
    case 0x38A: opl_index = uint16_t(0x100 | value); return;
    case 0x229:
    case 0x389:
    case 0x38B: opl_queue_write(opl_index, value); return;
    default: break;
    }
    if (is_vga_port(port)) vga_port_write(&vga_state, port, value);
    // Everything else is ignored.
}

void port_out16(uint16_t port, uint16_t value) {
    if (is_vga_port(port)) {
        // This path does not pass through port_out8, so it counts its two bytes itself.
        port_write_count += 2;
        vga_port_write16(&vga_state, port, value);
        return;
    }
    // Low byte first matters for index and data pairs: 0x0105 to port 0x388 selects register 5,
    // then writes 1 to it through 0x389.
    port_out8(port, uint8_t(value));
    port_out8(uint16_t(port + 1), uint8_t(value >> 8));
}

double pit_rate_hz() {
    // A reload of 0 gives about 18.2 Hz, one of 1193 about 1000 Hz.
    double reload = pit_reload[0] ? double(pit_reload[0]) : 65536.0;
    return PIT_INPUT_HZ / reload;
}

void ports_reset() {
    pic_mask = 0;
    for (int n = 0; n < 3; ++n) {
        pit_reload[n] = 0;
        pit_flipflop[n] = 0;
    }
    port60_latch = 0;
    port61_value = 0;
    opl_index = 0;
    pic_eoi_count = 0;
    port_write_count = 0;
    // The speaker connection goes too, so it has to be made again after a reset.
    speaker_hook = nullptr;
}
