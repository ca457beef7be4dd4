/*
 * Runs one music back-end handler at a time in guest memory and records the far calls it makes.
 * SetUp loads the image, registers the doubles and the recompiled routines and lays out a single
 * track; dispatch then writes an event into the song area and enters the handler through
 * call_music. Meanwhile log_call turns the handler's far calls into text, and the doubles leave
 * bends, timbres and the read position where a test can look at them. The doubles are plain
 * functions without access to the fixture, so results pass through guest memory and globals.
 */
#include "backends_support.h"

#include <cstdio>
#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/clib/clib.h"

namespace backends_test {

std::vector<std::string> calls;
std::array<uint16_t, 28> last_timbre;

namespace {

uint16_t fs() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
// On entry to a far routine words 0 and 1 are the return IP and CS, so arguments start at word 2.
uint16_t stack_word(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 2 * n)); }
// Drops only the return IP and CS; the argument words stay for the caller to remove, as call_music
// does.
void far_return(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

// Argument words of the routines the back-ends call.
int arg_count(uint16_t rel_seg, uint16_t off) {
    struct {
        uint16_t seg, off;
        int n;
    } const known[] = {
        {0x030C, 0x07C4, 3}, {0x030C, 0x0835, 3}, {0x030C, 0x0CBE, 3}, {0x030C, 0x0552, 3},
        {0x030C, 0x0245, 0}, {0x0E0C, 0x0090, 1}, {0x0E0C, 0x014B, 0}, {0x1265, 0x00EE, 1},
        {0x1265, 0x01C7, 1}, {0x1265, 0x022C, 3}, {0x1265, 0x02FF, 2}, {0x1265, 0x03A3, 2},
        {0x1265, 0x0400, 2}, {0x1265, 0x04DF, 1}, {0x134D, 0x2386, 4}, {0x134D, 0x2464, 0},
    };
    for (const auto& k : known)
        if (k.seg == rel_seg && k.off == off) return k.n;
    // A routine outside the table is still logged, with empty parentheses.
    return 0;
}

// The routine of segment 030C whose code a return address lies in.
std::string caller_of(uint16_t ret_ip) {
    // Must stay in ascending order, since neighbours bound one routine; the last entry only closes
    // the range before it. A return IP of 0x0840 lies between 0x0835 and 0x0A02 and gives "0835".
    static const uint16_t starts[] = {ADLIB_NOTE, SPEAKER_NOTE, ADLIB_CHANNEL, SPEAKER_CHANNEL,
                                      FM_COMMAND, META,         SYSEX,         0x0F95};
    char b[16];
    std::snprintf(b, sizeof b, "?%04X", ret_ip);
    for (size_t i = 0; i + 1 < std::size(starts); ++i)
        if (ret_ip > starts[i] && ret_ip < starts[i + 1]) std::snprintf(b, sizeof b, "%04X", starts[i]);
    return b;
}

int log_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    // Only the back-ends' own calls; not the test's, nor those of the
    // routines they call.
    if (stack_word(cpu, 1) != uint16_t(load_segment + 0x030C)) return 0;
    const FarEntry* e = far_lookup(uint16_t(load_segment + rel_seg), off);
    // Return IP 0x0840 and argument words 3 and 0x2000 on a call to 1265:03A3 give "0835>
    // f_1265_03A3(3,2000)".
    std::string s = caller_of(stack_word(cpu, 0)) + "> " + (e && e->name ? e->name : "?") + "(";
    for (int i = 0, n = arg_count(rel_seg, off); i < n; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, i ? ",%X" : "%X", stack_word(cpu, 2 + i));
        s += b;
    }
    calls.push_back(s + ")");
    return 0;
}

// The FM driver's routines as far as the back-ends meet them: the bend
// store and the range setter keep their values where the speaker reads
// them; the timbre is copied out for the test.
void fm_recorded(CpuState* cpu) { far_return(cpu); }
void fm_bend(CpuState* cpu) {
    const uint16_t ch = stack_word(cpu, 2), bend = stack_word(cpu, 3);
    // Channels from 9 up store nothing, and a bend of 0x5000 is kept as 0x3FFF.
    if (ch < 9) mem_write16(fs(), uint16_t(gd::fd::voice_bend + 2 * ch), bend > 0x3FFF ? 0x3FFF : bend);
    far_return(cpu);
}
void fm_bend_range(CpuState* cpu) {
    // Read as signed, so 0xFFFF counts as -1 and is stored as 1, while 20 is stored as 12.
    const int16_t r = int16_t(stack_word(cpu, 2));
    mem_write16(uint16_t(load_segment + gd::DGROUP_REL), gd::dg::bend_range, uint16_t(r < 1 ? 1 : r > 12 ? 12 : r));
    far_return(cpu);
}
void fm_timbre(CpuState* cpu) {
    const uint16_t off = stack_word(cpu, 3), seg = stack_word(cpu, 4);
    for (int i = 0; i < 28; ++i) last_timbre[i] = mem_read16(seg, uint16_t(off + 2 * i));
    far_return(cpu);
}

// The sequencer's variable-length quantity reader at the current track's
// read position.
void read_vlq(CpuState* cpu) {
    // cur_track_ptr is a far pointer to the slot holding the track's own far pointer, so reaching
    // the song bytes takes two loads.
    const uint16_t eo = mem_read16(fs(), gd::fd::cur_track_ptr), es = mem_read16(fs(), gd::fd::cur_track_ptr + 2);
    uint16_t off = mem_read16(es, eo);
    const uint16_t seg = mem_read16(es, uint16_t(eo + 2));
    uint32_t v = 0;
    uint8_t b;
    do {
        b = mem_read8(seg, off++);
        // Bytes 0x81 0x48 give 1 << 7 | 0x48 = 200, returned as DX 0 and AX 0xC8.
        v = v << 7 | (b & 0x7F);
    } while (b & 0x80);
    mem_write16(es, eo, off);
    cpu->AX = uint16_t(v);
    cpu->DX = uint16_t(v >> 16);
    far_return(cpu);
}

}  // namespace

void BackendsTest::SetUp() {
    MachineTest::SetUp();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    calls.clear();
    // The marker remains until fm_timbre runs, so a test can tell that no timbre was sent.
    last_timbre.fill(0xDEAD);
    // Doubles first: the registry keeps the first routine of an address.
    register_double(0x1265, 0x00EE, fm_recorded, "f_1265_00EE");
    register_double(0x1265, 0x02FF, fm_recorded, "f_1265_02FF");
    register_double(0x1265, 0x0400, fm_recorded, "f_1265_0400");
    register_double(0x1265, 0x04DF, fm_recorded, "f_1265_04DF");
    register_double(0x1265, 0x01C7, fm_bend_range, "f_1265_01C7");
    register_double(0x1265, 0x022C, fm_timbre, "f_1265_022C");
    register_double(0x1265, 0x03A3, fm_bend, "f_1265_03A3");
    register_double(0x030C, 0x0245, read_vlq, "f_030C_0245");
    register_double(0x030C, 0x0552, fm_recorded, "f_030C_0552");
    clib_register();
    register_recompiled();
    call_intercept_hook = log_call;

    // One track, the current one.
    mem_write16(fs(), gd::fd::track_ptr, SONG_OFF);
    mem_write16(fs(), gd::fd::track_ptr + 2, SONG_SEG);
    // Points at the track_ptr slot, not at the song, so what read_vlq advances is what read_offset
    // reads.
    mem_write16(fs(), gd::fd::cur_track_ptr, gd::fd::track_ptr);
    mem_write16(fs(), gd::fd::cur_track_ptr + 2, fs());
    mem_write16(fs(), gd::fd::cur_track_status, gd::fd::track_status);
    mem_write16(fs(), gd::fd::cur_track_status + 2, fs());
}

// The hook is global and would otherwise outlive this fixture.
void BackendsTest::TearDown() { call_intercept_hook = nullptr; }

int BackendsTest::dispatch(uint16_t handler, const std::vector<uint8_t>& event) {
    uint16_t o = SONG_OFF;
    for (uint8_t b : event) mem_write8(SONG_SEG, o++, b);
    mem_write16(fs(), gd::fd::track_ptr, SONG_OFF + 1);
    call_music(handler, {event[0]});
    // The event must hold at least its status byte. If a handler consumes both data bytes of a
    // three-byte event, the offset goes from 0x0101 to 0x0103 and the result is 2.
    return int16_t(read_offset() - (SONG_OFF + 1));
}

void BackendsTest::call_music(uint16_t off, std::initializer_list<uint16_t> args) {
    // Taken before the arguments are pushed, so the SP check covers both the routine's return and
    // the removal of its arguments.
    const CpuState before = cpu;
    push_args(&cpu, args);
    call_guest(&cpu, 0x030C, off);
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    EXPECT_EQ(cpu.SP, before.SP);
    EXPECT_EQ(cpu.BP, before.BP);
    EXPECT_EQ(cpu.SI, before.SI);
    EXPECT_EQ(cpu.DI, before.DI);
    EXPECT_EQ(cpu.DS, before.DS);
    EXPECT_EQ(cpu.SS, before.SS);
}

}  // namespace backends_test
