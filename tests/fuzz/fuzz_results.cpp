// Fuzz target: one solver result file read and written as an frd step (see
// fuzz_entry::results).
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_entry::results({reinterpret_cast<const char*>(data), size});
    return 0;
}
