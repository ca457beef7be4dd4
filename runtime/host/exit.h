// The ways out of a run: the DOS program's own exits and the host's (window
// closed, time limit) both store the exit code and jump back to the
// host's start-up, host_main, which reports and shuts down.
#pragma once
#include <csetjmp>
#include <cstdint>

extern int32_t exit_code;
// The jump point in host_main that exit_to_main returns to.
extern std::jmp_buf main_env;

// Stores the code and jumps to main_env, abandoning every native frame in
// between. Never returns.
[[noreturn]] void exit_to_main(int code);

// Called by int 21h AH=4Ch and the exit() native.
extern void (*dos_exit_hook)(int code);
// Called by the window's close event and the time limit.
extern void (*host_exit_hook)(int code);
void set_exit_hook(void (*hook)(int code));
