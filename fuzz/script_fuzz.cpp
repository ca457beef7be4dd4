// The "--keys" and "--shots" texts: the input up to its first newline is
// the keys text, the rest the shots text. The script is parsed and its
// key events are played into the keyboard queue.
#include <string>

#include "fuzz/fuzz_machine.h"
#include "runtime/host/input.h"
#include "runtime/host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\n');
    const std::string keys = text.substr(0, cut), shots = cut == std::string::npos ? "" : text.substr(cut + 1);
    input_reset();
    host_options = HostOptions{};
    host_options.keys_spec = keys.c_str();
    host_options.shots_spec = shots.c_str();
    script_parse();
    for (const ScriptEvent* e = script_next(); e; e = script_next()) {
        if (e->kind != SCRIPT_SCREENSHOT) key_event(e->scancode, e->kind == SCRIPT_KEY_PRESS);
        script_advance();
    }
    host_options = HostOptions{};
    return 0;
}
