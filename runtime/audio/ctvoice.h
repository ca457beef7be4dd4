// The Sound Blaster as the DOS program sees it: natives in place of the
// CT-VOICE driver's entry point and of the three probes of its Sound
// Blaster library. Voice output decodes the VOC blocks in guest memory
// into a clip for the mixer and keeps the driver's status word current.
#pragma once
#include <cstdint>

#include "runtime/cpu/cpu.h"

// Decoded clips never grow beyond this.
constexpr uint32_t VOC_DECODE_CAP = 16u << 20;

// 8-bit unsigned PCM decoded from VOC blocks; bytes is malloc'd and owned
// by the caller (null when nothing decoded).
struct VocClip {
    uint8_t* bytes;
    uint32_t size;
    uint32_t rate;
};

// Decodes the VOC data blocks that start at segment:offset (the file
// header is not read). Blocks that would reach past guest memory, or are
// too short for their type, end the decoding with what came before.
VocClip voc_decode(uint16_t segment, uint16_t offset);

// The driver: function number in BX, far return with CF = 0.
void ctvoice_entry(CpuState* cpu);
void sb_detect(CpuState* cpu);
void sb_irq_probe(CpuState* cpu);
void sb_dsp_reset(CpuState* cpu);

// Registers the four natives at the DOS program's entry addresses.
void ctvoice_register();
// Clears the status word once the mixer has finished the clip; called by
// the host poll and at every driver call.
void ctvoice_poll();
// Forgets the status word address and the playing clip.
void ctvoice_reset();
