#include "runtime/audio/opl.h"

uint8_t opl_status = 0;

void opl_queue_write(uint16_t reg, uint8_t value) {
    if (reg == 0x004) {
        if (value & 0x80) {
            opl_status = 0;
        } else if (value & 0x01) {
            opl_status |= 0xC0;
            if (value & 0x02) opl_status |= 0xA0;
        }
    }
}
