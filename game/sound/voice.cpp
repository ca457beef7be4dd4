// Digitized voice clips: the Sound Blaster set-up at start-up, loading
// clips of "voice.dat" (one at a time, or the effects block of clips 8 to
// 17) into work_buffer, and starting them through the CT-VOICE library.
// Every routine does nothing while voice_disabled is set.
#include "game/guest_calls.h"
#include "game/routines.h"
#include "image/voice_files.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t SB_BASE_PORT = 0x220;
constexpr uint16_t DSP_PRESENT = 4;  // bit of sb_detect's answer
constexpr uint8_t FIRST_EFFECT = 8;
constexpr uint16_t FROM_START = 0;  // fseek origin

bool disabled() { return mem_read8(dgroup_seg(), gd::dg::voice_disabled) != 0; }

uint16_t voice_size(int i) { return mem_read16(dgroup_seg(), uint16_t(gd::dg::voice_sizes + 2 * i)); }

FarPtr clip_ptr() { return read_far(far_seg(), gd::fd::voice_clip_ptr); }

void set_clip_offset(uint16_t off) { mem_write16(far_seg(), gd::fd::voice_clip_ptr, off); }

void start_at_work_buffer() { write_far(far_seg(), gd::fd::voice_clip_ptr, read_far(far_seg(), gd::fd::work_buffer)); }

// Cuts off a clip still playing and points voice_clip_ptr back at the
// start of work_buffer.
void stop_and_rewind(CpuState* cpu, uint16_t ret_ip) {
    call_with(cpu, f_159E_0403, CTV_LIB_SEG, 0x0403, VOICE_SEG, ret_ip, {});
    start_at_work_buffer();
}

// Steps voice_clip_ptr over the clip's VOC header and hands its data
// blocks to the driver.
void output_clip(CpuState* cpu, uint16_t ret_ip) {
    FarPtr p = clip_ptr();
    set_clip_offset(uint16_t(p.off + mem_read16(p.seg, uint16_t(p.off + voice_files::VOC_DATA_OFFSET_FIELD))));
    p = clip_ptr();
    call_with(cpu, f_159E_0432, CTV_LIB_SEG, 0x0432, VOICE_SEG, ret_ip, {p.off, p.seg});
}
}  // namespace

void f_113E_0002(CpuState* cpu) {
    if (disabled()) {
        retf(cpu);
        return;
    }
    const uint16_t dg = dgroup_seg();
    mem_write16(dg, gd::dg::sb_base_port, SB_BASE_PORT);
    call_native(cpu, native::sb_detect, VOICE_SEG, 0x0015, {});
    if (cpu->AX & DSP_PRESENT) {
        call_native(cpu, native::sb_irq_probe, VOICE_SEG, 0x0022, {});
        call_with(cpu, f_159E_03A5, CTV_LIB_SEG, 0x03A5, VOICE_SEG, 0x0027, {});
    } else {
        mem_write8(dg, gd::dg::voice_disabled, 1);
    }
    call_with(cpu, f_159E_03DF, CTV_LIB_SEG, 0x03DF, VOICE_SEG, 0x0039, {1});
    retf(cpu);
}

void f_113E_0056(CpuState* cpu) {
    if (!disabled()) call_with(cpu, f_159E_040C, CTV_LIB_SEG, 0x040C, VOICE_SEG, 0x0065, {});
    retf(cpu);
}

// (n): effect n of the effects block, past the clips 8..n-1 before it.
void f_113E_007B(CpuState* cpu) {
    const int16_t n = int16_t(arg(cpu, 0));
    if (disabled()) {
        retf(cpu);
        return;
    }
    stop_and_rewind(cpu, 0x008D);
    // The keyboard handler may nest a call of its own at the poll here, which
    // leaves voice_clip_ptr at its own effect: the offset is summed aside
    // and stored once the loop is done.
    uint16_t off = clip_ptr().off;
    for (int16_t i = FIRST_EFFECT; i < n; ++i) {
        off = uint16_t(off + voice_size(i));
        back_edge(cpu, image_address(VOICE_SEG, 0x00C8));
    }
    write_far(far_seg(), gd::fd::voice_clip_ptr, {off, read_far(far_seg(), gd::fd::work_buffer).seg});
    output_clip(cpu, 0x0106);
    retf(cpu);
}

void f_113E_010D(CpuState* cpu) {
    if (disabled()) {
        retf(cpu);
        return;
    }
    stop_and_rewind(cpu, 0x011B);
    output_clip(cpu, 0x0170);
    retf(cpu);
}

// (n): clip n below 8 into work_buffer, else the whole effects block.
void f_113E_0178(CpuState* cpu) {
    const uint8_t n = lo(arg(cpu, 0));
    if (disabled()) {
        retf(cpu);
        return;
    }
    const uint16_t dg = dgroup_seg(), fs = far_seg();
    call_native(cpu, native::fopen, VOICE_SEG, 0x0196, {gd::dg::str_voice_dat, dg, gd::dg::str_voice_rb, dg});
    write_far(fs, gd::fd::file_handle, result_far(cpu));
    if (is_null(result_far(cpu))) {
        // Without its clips the driver would play whatever work_buffer
        // holds: the program ends as it does without its song file.
        file_failed(dg, gd::dg::str_voice_dat);
        quit(cpu, VOICE_SEG, 0x01A2);
        retf(cpu);
        return;
    }
    start_at_work_buffer();

    uint32_t offset = voice_files::EFFECTS_OFFSET;
    uint16_t bytes = uint16_t(voice_files::EFFECTS_BYTES);
    if (n < FIRST_EFFECT) {
        offset = 0;
        for (int i = 0; i < n; ++i) {
            offset += voice_size(i);
            back_edge(cpu, image_address(VOICE_SEG, 0x01E0));
        }
        bytes = voice_size(n);
    }
    FarPtr f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fseek, VOICE_SEG, 0x01F8,
                {f.off, f.seg, uint16_t(offset), uint16_t(offset >> 16), FROM_START});
    const FarPtr buf = read_far(fs, gd::fd::work_buffer);
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fread, VOICE_SEG, 0x0218, {buf.off, buf.seg, bytes, 1, f.off, f.seg});
    f = read_far(fs, gd::fd::file_handle);
    call_native(cpu, native::fclose, VOICE_SEG, 0x0232, {f.off, f.seg});
    retf(cpu);
}
