// Initial data of the music driver and its tick scheduler: the
// installed flag, the music tick's private stack (filled with 'S') and the
// scheduler's words in its own code segment, zero until the install.
#include "image/image_tables.h"

using namespace image;

namespace {
constexpr uint32_t SCHED = 0x13370;  // scheduler code paragraph 0x1337

ImageDatum fill(uint32_t offset, const char* name, size_t n, uint8_t v) {
    return {offset, name, std::vector<uint8_t>(n, v)};
}
}  // namespace

const std::vector<ImageDatum> image_table_music_driver = {
    u8(DGROUP + 0x00B7, "scheduler_installed", 0),
    fill(DGROUP + 0x0EEA, "music_tick_stack", 512, 0x53),
    u16(SCHED + 0x000E, "sched_rate_zero", 0),
    u16(SCHED + 0x0010, "sched_rate", 0),
    u16(SCHED + 0x0012, "sched_accum", 0),
    words(SCHED + 0x0014, "sched_prev_vector", {0, 0}),
    u16(SCHED + 0x0018, "sched_ds", 0),
    u16(SCHED + 0x001A, "sched_outer_ss", 0),
    u16(SCHED + 0x001C, "sched_outer_sp", 0),
    u16(SCHED + 0x001E, "sched_countdown", 0),
    u8(SCHED + 0x0020, "sched_busy", 0),
};
