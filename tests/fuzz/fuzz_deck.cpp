// Fuzz target: a deck and one include file read, prepared and written (see
// fuzz_entry::deck).
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_entry::deck({reinterpret_cast<const char*>(data), size});
    return 0;
}
