// A fresh machine: every piece of the emulated PC's and the host's state as
// a new process has it, then the routines registered in the order that
// decides which of two at one address holds (the first): the natives, the
// DOS program's routines, the hooks on the far call. Every run starts from
// one, made before anything else: the program's entry before its start-up,
// each test, each fuzz input, each benchmark.
#pragma once

// What the game adds to a machine. The runtime reaches it only through these
// slots, which app/ fills; a null slot is a piece the machine goes without
// (a test's machine has no program, no hooks and no devices).
struct MachineParts {
    bool natives;                // the C library, mode Y, the blitters, CT-VOICE and the Sound Blaster probes
    void (*reset_game)();        // the game hooks' and game services' own state back to a run's start
    void (*connect_devices)();   // the devices that the host poll, the ports and the quit reach
    void (*register_program)();  // the DOS program's routines
    void (*install_hooks)();     // the hooks on the far call
};

// Resets everything, connects the devices and registers the routines. The
// machine then has no game folder, no DOS arena, no program in memory and
// default run options: loading a program and starting the devices come
// after.
void machine_start(const MachineParts& parts);
