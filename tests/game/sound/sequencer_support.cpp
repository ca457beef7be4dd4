#include "sequencer_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"
#include "support/processes.h"

SequencerLog seq_log;

namespace {

constexpr uint16_t MUSIC = 0x030C;
// The recording handlers stand at addresses of their own, outside the
// program.
constexpr uint16_t DOUBLES = 0x7000;
// Three different offsets, so that far_lookup can tell the handlers apart and the log shows each
// by its own name.
constexpr uint16_t CHANNEL_OFF = 0x0001, META_OFF = 0x0002, SYSEX_OFF = 0x0003;

uint16_t fseg() { return uint16_t(load_segment + gd::FAR_DATA_REL); }
// On entry to a far routine SP points at the return offset and SP + 2 at the return segment, so
// the first word argument lies at SP + 4.
uint16_t arg0(const CpuState* cpu) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4)); }
// Does what a plain far return does to the stack: it drops the four bytes of return address and
// leaves the arguments for the caller to remove.
void ret(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

// The current track's read position.
uint16_t pos_slot_off() { return mem_read16(fseg(), gd::fd::cur_track_ptr); }
uint16_t pos_slot_seg() { return mem_read16(fseg(), uint16_t(gd::fd::cur_track_ptr + 2)); }
// Two far pointers are followed: cur_track_ptr leads to the track's slot, and the slot holds the
// read position. The new position is written back to the slot, so the sequencer carries on after
// the bytes a double took. Just the offset advances, wrapping at 64 KB, and the segment stays.
uint8_t take_byte() {
    const uint16_t so = pos_slot_off(), ss = pos_slot_seg();
    const uint16_t off = mem_read16(ss, so), seg = mem_read16(ss, uint16_t(so + 2));
    mem_write16(ss, so, uint16_t(off + 1));
    return mem_read8(seg, off);
}
// A length through the sequencer's own reader, as the device handlers do.
uint32_t take_vlq(CpuState* cpu) {
    // The routine reads from the same track position and returns the length in DX:AX. The bytes 81
    // 00, for example, stand for 128 and leave DX 0 and AX 128.
    call_far(cpu, nullptr, MUSIC, 0x0245, uint16_t(load_segment + MUSIC), 0x0D80);
    return cpu->AX | uint32_t(cpu->DX) << 16;
}

// Notes the clock and the track before the handler consumes anything; the body starts empty and
// the caller fills it.
Dispatched begin(uint8_t status) {
    const uint16_t dgs = uint16_t(load_segment + gd::DGROUP_REL);
    return {seq_log.clock, int(mem_read16(dgs, gd::dg::cur_track)), status, {}};
}

void channel_double(CpuState* cpu) {
    const uint8_t status = uint8_t(arg0(cpu));
    Dispatched d = begin(status);
    // Program change (C0) and channel pressure (D0) carry one data byte and the other channel
    // messages two. Taking a wrong number would leave the track position in the middle of an event
    // and spoil all that follows.
    const uint8_t kind = status & 0xF0;
    int n = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
    // From F0 up the low nibble is no channel but part of the message type, so the count is chosen
    // again: two bytes for F2, one for F1 and F3, none for the rest.
    if (status >= 0xF0) n = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
    for (int i = 0; i < n; ++i) d.body.push_back(take_byte());
    seq_log.events.push_back(d);
    ret(cpu);
}

// Records the type and then the data. The length is consumed but not kept, and midicsv_events
// leaves it out as well, so the two lists can be compared directly.
void meta_double(CpuState* cpu) {
    Dispatched d = begin(uint8_t(arg0(cpu)));
    const uint8_t type = take_byte();
    d.body.push_back(type);
    const uint32_t length = take_vlq(cpu);
    for (uint32_t i = 0; i < length; ++i) d.body.push_back(take_byte());
    seq_log.events.push_back(d);
    // The end of a track has to reach the sequencer, not just the log: 2F is written through the
    // far pointer cur_track_status.
    if (type == 0x2F) {
        const uint16_t so = mem_read16(fseg(), gd::fd::cur_track_status);
        mem_write8(mem_read16(fseg(), uint16_t(gd::fd::cur_track_status + 2)), so, 0x2F);
    }
    // The data starts at body[1] because body[0] is the type. The bytes 07 A1 20 give 500000
    // microseconds per quarter note.
    if (type == 0x51 && length == 3) {
        const uint32_t t = uint32_t(d.body[1]) << 16 | d.body[2] << 8 | d.body[3];
        // The high word goes first so that the 32-bit tempo lies in memory low word first.
        // ticks_per_quarter is pushed last and so becomes the first argument; the three words are
        // six bytes, which the caller takes off again below.
        push16(cpu, uint16_t(t >> 16));
        push16(cpu, uint16_t(t));
        push16(cpu, mem_read16(fseg(), gd::fd::ticks_per_quarter));
        call_far(cpu, nullptr, MUSIC, 0x0552, uint16_t(load_segment + MUSIC), 0x0DA0);
        cpu->SP = uint16_t(cpu->SP + 6);
    }
    ret(cpu);
}

void sysex_double(CpuState* cpu) {
    Dispatched d = begin(uint8_t(arg0(cpu)));
    const uint32_t length = take_vlq(cpu);
    for (uint32_t i = 0; i < length; ++i) d.body.push_back(take_byte());
    seq_log.events.push_back(d);
    ret(cpu);
}

void rate_double(CpuState* cpu) {
    seq_log.rates.push_back(arg0(cpu));
    ret(cpu);
}
// play takes its first wait from this list, so the value has to be recorded, not just swallowed.
void countdown_double(CpuState* cpu) {
    seq_log.countdowns.push_back(arg0(cpu));
    ret(cpu);
}
// The stop: music_playing 0, as the driver's stop does first.
void stop_double(CpuState* cpu) {
    mem_write8(fseg(), gd::fd::music_playing, 0);
    ret(cpu);
}
void other_double(CpuState* cpu) { ret(cpu); }

// Runs ahead of each far call. Returning 0 lets the call go on to its routine, while 1 says that
// it has been dealt with here.
int log_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    const FarEntry* e = far_lookup(uint16_t(load_segment + rel_seg), off);
    seq_log.calls.push_back(e && e->name ? e->name : "?");
    // The counter goes down on _fmalloc calls alone, as the tests before it cut the condition
    // short for other routines. Starting from 1, the first call sees 1 and passes, the second sees
    // 0 and fails, and the counter is then -1, so later calls succeed again.
    if (rel_seg == native::fmalloc.seg && off == native::fmalloc.off && seq_log.fmalloc_fail_at >= 0 &&
        seq_log.fmalloc_fail_at-- == 0) {
        // A null far pointer in DX:AX. The routine itself will not run, so its return address has
        // to be popped here.
        cpu->AX = cpu->DX = 0;
        ret(cpu);
        return 1;
    }
    return 0;
}

void set_handler(uint16_t slot, uint16_t rel_seg, uint16_t off) {
    mem_write16(fseg(), slot, off);
    mem_write16(fseg(), uint16_t(slot + 2), uint16_t(load_segment + rel_seg));
}

// Splits one line of midicsv output. A comma inside quotes belongs to the text, and the quotes
// stay in the field: 1, 0, Title_t, "a, b" gives four fields, the last being "a, b" with its
// quotes. Spaces after a separating comma are dropped.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::string item;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            f.push_back(item);
            item.clear();
        } else if (!(c == ' ' && item.empty() && !quoted)) {
            item += c;
        }
    }
    f.push_back(item);
    return f;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Dispatched& d) {
    // The bytes are converted to int because they would otherwise print as characters. The stream
    // goes back to decimal at the end, so later output is not left in hex.
    os << "{clock " << d.clock << ", track " << d.track << ", status " << std::hex << int(d.status) << ":";
    for (uint8_t b : d.body) os << " " << int(b);
    return os << std::dec << "}";
}

void SequencerFixture::SetUp() {
    MachineTest::SetUp();
    seq_log = SequencerLog{};
    // A segment counts units of 16 bytes, hence the factor. Copying the image anew also undoes
    // what an earlier run changed in the program's data.
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    clib_register();
    clib_files_reset();
    dos_set_game_dir(dir.path().c_str());
    // Makes a quit jump back to main_env, the place where call_until_exit waits for it.
    dos_exit_hook = exit_to_main;
    // The doubles go first: the registry keeps the first routine at an
    // address, so they stand in for the driver's and back-ends' routines.
    register_double(0x1337, 0x0040, rate_double, "f_1337_0040");
    register_double(0x1337, 0x00C4, countdown_double, "f_1337_00C4");
    register_double(MUSIC, 0x0475, stop_double, "f_030C_0475");
    register_double(MUSIC, 0x00D5, other_double, "f_030C_00D5");
    register_double(0x0C6A, 0x0110, other_double, "f_0C6A_0110");
    register_double(DOUBLES, CHANNEL_OFF, channel_double, "channel handler");
    register_double(DOUBLES, META_OFF, meta_double, "meta handler");
    register_double(DOUBLES, SYSEX_OFF, sysex_double, "sysex handler");
    register_recompiled();
    use_handlers(DOUBLES, CHANNEL_OFF, META_OFF, SYSEX_OFF);
    call_intercept_hook = log_call;
}

void SequencerFixture::use_handlers(uint16_t rel_seg, uint16_t channel, uint16_t meta, uint16_t sysex) {
    set_handler(gd::fd::channel_handler, rel_seg, channel);
    set_handler(gd::fd::meta_handler, rel_seg, meta);
    set_handler(gd::fd::sysex_handler, rel_seg, sysex);
}

// The hook is global and would go on logging calls in tests that don't use this fixture.
void SequencerFixture::TearDown() {
    clib_files_reset();
    call_intercept_hook = nullptr;
}

void SequencerFixture::call(uint16_t off, std::initializer_list<uint16_t> args) {
    push_args(&cpu, args);
    call_guest(&cpu, MUSIC, off);
    // The called routine leaves its arguments on the stack, two bytes for each word; without this
    // SP would sink a little with every call.
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
}

int SequencerFixture::call_until_exit(uint16_t off) {
    // setjmp returns 0 when it is first passed, and the guest routine then runs. If the program
    // quits, control comes back here with another value and exit_code holds the status.
    if (setjmp(main_env) == 0) {
        call_guest(&cpu, MUSIC, off);
        return -1;
    }
    return exit_code;
}

uint16_t SequencerFixture::place_song(int n, const std::vector<uint8_t>& smf) {
    // An empty song still asks for one byte, so the request is never for zero bytes.
    const uint16_t seg = dos_alloc(uint32_t(std::max<size_t>(smf.size(), 1)));
    for (size_t i = 0; i < smf.size(); ++i) mem_write8(seg, uint16_t(i), smf[i]);
    mem_write16(fs(), uint16_t(gd::fd::song_data + 4 * n), 0);
    mem_write16(fs(), uint16_t(gd::fd::song_data + 4 * n + 2), seg);
    // play finds the song through this number, so the song placed last is the one it plays.
    mem_write8(dg(), gd::dg::song_number, uint8_t(n));
    return seg;
}

void SequencerFixture::play(uint32_t ticks) {
    const uint8_t n = mem_read8(dg(), gd::dg::song_number);
    seq_log.clock = 0;
    // The song's address goes in as two words, offset first. This call parses the song, and the
    // next one begins playback.
    call(0x030C, {mem_read16(fs(), uint16_t(gd::fd::song_data + 4 * n)),
                  mem_read16(fs(), uint16_t(gd::fd::song_data + 4 * n + 2))});
    call(0x040C);
    // The begin must set the countdown exactly once. Since the list is not emptied here, a second
    // play in one test needs the log cleared first.
    ASSERT_EQ(seq_log.countdowns.size(), 1u);
    ASSERT_EQ(mem_read8(fs(), gd::fd::music_playing), 1);
    uint32_t wait = seq_log.countdowns[0];
    while (mem_read8(fs(), gd::fd::music_playing) == 1) {
        // A wait of 0 would leave the clock where it is, and the loop might never end.
        ASSERT_GE(wait, 1u);
        // The clock moves before the tick runs, so that the handlers note the time at which their
        // events are due. A tick that falls exactly on the limit still runs; one beyond it does
        // not.
        seq_log.clock += wait;
        if (seq_log.clock > ticks) return;
        call(0x0F95);
        // The tick routine returns in AX how many MIDI ticks to wait for the next one.
        wait = cpu.AX;
    }
}

std::vector<uint8_t> seq_guest_bytes(uint16_t seg, uint16_t off, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = mem_read8(seg, uint16_t(off + i));
    return v;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<Dispatched> midicsv_events(const std::vector<uint8_t>& smf, const std::string& folder, uint16_t* division) {
    const std::string path = folder + "/song.mid";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before midicsv opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf.data()), std::streamsize(smf.size()));
    std::stringstream csv(run_command("midicsv '" + path + "'"));
    std::vector<std::tuple<uint32_t, int, int, Dispatched>> keyed;
    std::string line;
    int order = 0;
    // Maps midicsv's record names to the status byte and, for meta events, the type. Records with
    // other names, such as the header and the track starts, produce no event.
    const struct {
        const char* name;
        uint8_t status, meta;
    } kinds[] = {
        {"Note_off_c", 0x80, 0},   {"Note_on_c", 0x90, 0},        {"Poly_aftertouch_c", 0xA0, 0},
        {"Control_c", 0xB0, 0},    {"Program_c", 0xC0, 0},        {"Channel_aftertouch_c", 0xD0, 0},
        {"Pitch_bend_c", 0xE0, 0}, {"System_exclusive", 0xF0, 0}, {"Title_t", 0xFF, 0x03},
        {"Text_t", 0xFF, 0x01},    {"Tempo", 0xFF, 0x51},         {"Sequencer_specific", 0xFF, 0x7F},
        {"End_track", 0xFF, 0x2F},
    };
    while (std::getline(csv, line)) {
        const std::vector<std::string> f = fields(line);
        if (f.size() < 3) continue;
        // A header record reads track, time, Header, format, number of tracks, division, which
        // puts the division in field 5.
        if (f[2] == "Header" && division) *division = uint16_t(std::stoul(f[5]));
        for (const auto& k : kinds) {
            if (f[2] != k.name) continue;
            // midicsv counts tracks from 1 and the sequencer's cur_track from 0.
            Dispatched d{uint32_t(std::stoul(f[1])), std::stoi(f[0]) - 1, k.status, {}};
            if (k.status < 0xF0) {
                d.status = uint8_t(k.status | std::stoi(f[3]));
                if (k.status == 0xE0) {
                    const int v = std::stoi(f[4]);
                    // midicsv reports a bend as one 14-bit number, while the file stores two bytes
                    // of seven bits, the low one first. The centre, 8192, becomes 00 40.
                    d.body = {uint8_t(v & 0x7F), uint8_t(v >> 7)};
                } else {
                    // Field 3 was the channel, so the data bytes start at field 4: a note record
                    // with channel 0, key 60 and velocity 100 gives the body 3C 64.
                    for (size_t i = 4; i < f.size(); ++i) d.body.push_back(uint8_t(std::stoi(f[i])));
                }
            } else if (k.status == 0xF0 || k.meta == 0x7F) {
                // In these records field 3 is the length, which the doubles don't record either,
                // so the copy starts at field 4. A system exclusive has no type to put in front.
                if (k.meta) d.body.push_back(k.meta);
                for (size_t i = 4; i < f.size(); ++i) d.body.push_back(uint8_t(std::stoi(f[i])));
            } else {
                d.body.push_back(k.meta);
                if (k.meta == 0x51) {
                    const uint32_t t = uint32_t(std::stoul(f[3]));
                    d.body.insert(d.body.end(), {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
                } else if (k.meta != 0x2F) {
                    const std::string& s = f[3];
                    d.body.insert(d.body.end(), s.begin() + 1, s.end() - 1);  // without the quotes
                }
            }
            keyed.emplace_back(d.clock, d.track, order++, d);
        }
    }
    // midicsv lists one track after another, and the sort merges them by time. The running number
    // is unique, so events of one track at the same time keep their file order although std::sort
    // is not stable.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    std::vector<Dispatched> out;
    for (auto& k : keyed) out.push_back(std::get<3>(k));
    return out;
}
