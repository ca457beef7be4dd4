// The DOS executable loader on any file: a short input is padded with
// zeros to the smallest size the loader considers, so that the header
// fields are what the fuzzer works on.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "runtime/dos/loader.h"
#include "runtime/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_game_file("FUZZ.EXE");
    std::vector<uint8_t> file(data, data + size);
    if (file.size() < size_t(EXE_MIN_BYTES)) file.resize(size_t(EXE_MIN_BYTES), 0);
    fuzz_write(path, file.data(), file.size());
    guest_mem_clear();
    ExeInfo info{};
    exe_load(path.c_str(), 0x0800, " a v", &info);
    return 0;
}
