// Fuzz target: one solver result file read into the result tables of a small model and
// written out as an frd step, as the result conversion does. The input is the file's
// text. Only crashes, hangs, leaks and sanitizer reports count: the program's own
// failures (exceptions) are the expected answer to a bad result file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "converter/converter.h"
#include "functions/textio.h"

namespace fs = std::filesystem;

namespace {

void fill_model(CONVERTER& m) {
    m.node_id = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 12}};
    m.nodes_coord = {{0, 0, 0},     {1, 0, 0},   {0, 1, 0},   {0, 0, 1},     {0.5, 0, 0},
                     {0.5, 0.5, 0}, {0, 0.5, 0}, {0, 0, 0.5}, {0.5, 0, 0.5}, {-1.5, 2.5, 1e-5}};
    m.elems.resize(2);
    m.elems[0].push_back("1,1,2,3,4");
    m.elems[1].push_back("5, 1, 2, 3, 4, 6, 7, 5, 8, 9, 12");
    m.elem_id = {{1}, {5}};
    m.get_order();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path frd =
        fs::temp_directory_path() / ("solvanto_fuzz_results_" + std::to_string(getpid()) + ".frd");
    std::string text(reinterpret_cast<const char*>(data), size);
    normalise_line_ends(text);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(
            start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    CONVERTER m;
    fill_model(m);
    try {
        write_text_file(frd.string(), m.model_write());
        m.newstep = true;
        m.read_resfile(lines);
        m.newstep = false;
        // A second file of the same step, as a split run gives.
        m.read_resfile(lines);
        m.write_frd(frd.string(), 1);
    } catch (const std::exception&) {
    }
    return 0;
}
