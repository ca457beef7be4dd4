#include "runtime/audio/opl.h"

#include "runtime/audio/audio.h"

uint8_t opl_status = 0;
uint32_t opl_ring[OPL_RING_SIZE];
std::atomic<uint32_t> opl_ring_head{0};
std::atomic<uint32_t> opl_ring_tail{0};

void opl_queue_write(uint16_t reg, uint8_t value) {
    // The timers are not simulated: starting one raises its overflow flag
    // and the IRQ flag at once, which is all an AdLib detection looks for.
    if (reg == 0x004) {
        if (value & 0x80) {
            opl_status = 0;
        } else {
            if (value & 0x01) opl_status |= 0xC0;
            if (value & 0x02) opl_status |= 0xA0;
        }
    }
    uint32_t head = opl_ring_head.load(std::memory_order_relaxed);
    if (head - opl_ring_tail.load(std::memory_order_acquire) >= OPL_RING_SIZE) {
        audio_stats.opl_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    opl_ring[head & (OPL_RING_SIZE - 1)] = uint32_t(reg & 0x1FF) << 8 | value;
    opl_ring_head.store(head + 1, std::memory_order_release);
    audio_stats.opl_writes.fetch_add(1, std::memory_order_relaxed);
}

void opl_ring_reset() {
    opl_ring_head.store(0);
    opl_ring_tail.store(0);
    opl_status = 0;
}
