// Fuzz target: the include file editor's header and comment tags through edits (see
// fuzz_entry::tags).
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_entry::tags({reinterpret_cast<const char*>(data), size});
    return 0;
}
