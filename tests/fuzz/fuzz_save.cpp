// Fuzz target: the include file editor's saving rules (see fuzz_entry::save_text).
#include <cstdint>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_entry::save_text({reinterpret_cast<const char*>(data), size});
    return 0;
}
