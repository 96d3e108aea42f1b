// Fuzz target: solver output lines fed to the status table (see fuzz_entry::status).
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_entry::status({reinterpret_cast<const char*>(data), size});
    return 0;
}
