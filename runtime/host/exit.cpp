/*
 * Carries the exit code across a longjmp in a global.
 */
#include "runtime/host/exit.h"

int32_t exit_code = 0;
std::jmp_buf main_env;
void (*dos_exit_hook)(int) = nullptr;
void (*host_exit_hook)(int) = nullptr;

void exit_to_main(int code) {
    exit_code = code;
    // setjmp returns 1 even when code is 0.
    std::longjmp(main_env, 1);
}

void set_exit_hook(void (*hook)(int)) { host_exit_hook = hook; }
