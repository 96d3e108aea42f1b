// The generator of large solver result files for the result conversion benchmark: one
// ASCII result file for a model whose nodes and elements are numbered 1 to n, with the
// kinds the solver writes for our models (displacement and reaction force on nodes,
// strain and stress on elements) in its "%.16E" value form, five values a line.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "functions/textio.h"

namespace bench_results {

inline void append_value(std::string& out, double v) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
    for (char* p = buf; p != res.ptr; ++p) {
        if (*p == 'e') *p = 'E';
    }
    std::size_t len = static_cast<std::size_t>(res.ptr - buf);
    out.append(len < 24 ? 24 - len : 0, ' ');
    out.append(buf, len);
}

// A record: the number line, then the values five to a line.
inline void append_record(std::string& out, std::int64_t number, int values, std::uint64_t& seed) {
    out += std::to_string(number);
    out += '\n';
    for (int k = 0; k < values; ++k) {
        // Varied mantissas and signs over a few decades, as real results have.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        double v = static_cast<double>(static_cast<std::int64_t>(seed >> 11) - (1LL << 52)) * 1e-17;
        append_value(out, v);
        if (k % 5 == 4 || k == values - 1) out += '\n';
    }
    if (values == 0) out += '\n';
}

inline void write_result_file(const std::string& path, std::int64_t nodes, std::int64_t elements,
                              double time) {
    TextWriter file(path);
    std::string chunk;
    chunk += "*fstrresult 2.0\n*comment\n benchmark\n*global\n1\n1\nTOTALTIME\n";
    append_value(chunk, time);
    chunk += "\n*data\n " + std::to_string(nodes) + " " + std::to_string(elements) + "\n 2 2\n";
    chunk += " 3 3\nDISPLACEMENT\nREACTION_FORCE\n";
    std::uint64_t seed = 12345;
    for (std::int64_t n = 1; n <= nodes; ++n) {
        append_record(chunk, n, 6, seed);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    chunk += " 6 6\nElementalSTRAIN\nElementalSTRESS\n";
    for (std::int64_t e = 1; e <= elements; ++e) {
        append_record(chunk, e, 12, seed);
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    file.close();
}

}  // namespace bench_results
