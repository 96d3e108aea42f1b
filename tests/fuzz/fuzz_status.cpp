// Fuzz target: solver output lines fed to the status table, as the job runner does
// with every line of the solver's standard output, in a temporary working folder. The
// input is the output text. Only crashes, hangs, leaks and sanitizer reports count.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "functions/make_std_sta.h"
#include "monitor/widgets.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path dir = [] {
        fs::path d =
            fs::temp_directory_path() / ("solvanto_fuzz_status_" + std::to_string(getpid()));
        fs::create_directories(d);
        fs::current_path(d);
        return d;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    noGUI_dummy box;
    try {
        sta_init(box);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t nl = text.find('\n', start);
            std::size_t stop = nl == std::string_view::npos ? text.size() : nl + 1;
            control_std_sta(text.substr(start, stop - start), box);
            start = stop;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
