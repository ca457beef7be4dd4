/*
 * Builds the guest's starting state in an order where each step feeds the next: the loader yields
 * the heap start, the arena opened there yields the argument block, and the pointers to that block
 * go onto the stack of the freshly set CPU record. A refused folder or a failed load returns
 * before the arena, exit hooks and CPU record are touched.
 */
#include "runtime/host/boot.h"

#include <cstdio>
#include <cstring>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint16_t ARG_BLOCK_BYTES = 512;
// Strings begin just past the largest pointer table: 14 argv entries and two null pointers, 16 * 4
// = 64 bytes.
constexpr uint16_t ARG_STRINGS = 0x40;
constexpr size_t TAIL_MAX = 127;
constexpr int ARGV_MAX_TOKENS = 13;

// The DOS program's argument block: argv and envp as far pointers into a
// 512-byte block from the DOS arena.
struct ArgBlock {
    int argc;
    uint16_t argv_seg, argv_off;
    uint16_t envp_seg, envp_off;
};

// argv[0], then the tokens of the tail (split at blanks and tabs).
ArgBlock build_argv(const char* argv0, const char* tail) {
    const uint16_t block = dos_alloc(ARG_BLOCK_BYTES);
    char work[TAIL_MAX + 1];
    // strtok writes into its input, so it works on a copy, cut to 127 characters.
    std::snprintf(work, sizeof work, "%s", tail ? tail : "");
    const char* args[1 + ARGV_MAX_TOKENS] = {argv0 ? argv0 : ""};
    int argc = 1;
    for (char* t = std::strtok(work, " \t"); t && argc <= ARGV_MAX_TOKENS; t = std::strtok(nullptr, " \t"))
        args[argc++] = t;
    uint16_t at = ARG_STRINGS;
    for (int i = 0; i < argc; ++i) {
        mem_write16(block, uint16_t(4 * i), at);
        mem_write16(block, uint16_t(4 * i + 2), block);
        for (const char* c = args[i];; ++c) {
            mem_write8(block, at++, uint8_t(*c));
            if (!*c) break;
        }
    }
    // Two null far pointers: one ends argv, the other is an empty envp. With argc 3 they lie at 12
    // and 16.
    for (int w = 0; w < 4; ++w) mem_write16(block, uint16_t(4 * argc + 2 * w), 0);
    return ArgBlock{argc, block, 0, block, uint16_t(4 * argc + 4)};
}

}  // namespace

int dos_boot(const DosBootRequest& request, ExeInfo* info, CpuState* cpu) {
    *info = ExeInfo{};
    if (!dos_set_game_dir(request.game_dir)) return -1;
    if (exe_load(request.exe_path, request.load_segment, request.tail, info) != 0) return -1;
    dos_heap_init(info->heap_start, 0xA000);
    clib_files_reset();  // the C library's file block, first in the arena

    set_exit_hook(exit_to_main);
    dos_exit_hook = exit_to_main;

    *cpu = CpuState{};
    cpu->SP = gd::DGROUP_STACK_TOP;
    // load_segment was set by exe_load, so this must follow it.
    cpu->DS = cpu->ES = cpu->SS = uint16_t(load_segment + gd::DGROUP_REL);
    cpu->IF = 1;
    for (uint32_t off = gd::DGROUP_INIT_END; off < gd::DGROUP_BSS_END; ++off) mem_write8(cpu->DS, uint16_t(off), 0);
    const ArgBlock args = build_argv(request.argv0, request.tail);
    // Pushed last to first, leaving argc on top with argv and envp above it.
    for (uint16_t word : {args.envp_seg, args.envp_off, args.argv_seg, args.argv_off, uint16_t(args.argc)})
        push16(cpu, word);
    return 0;
}
