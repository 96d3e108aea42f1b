// The result conversion on a large model: one step's result file of a million nodes and
// a million 4-node elements converted into the frd file, against the I/O floor (reading
// the result bytes and writing as many bytes as the frd file holds) measured in the same
// run. Usage: bench_results [work folder] [grid side] [keep]
// (with "keep" the work folder and its frd file stay for comparison)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "functions/textops.h"
#include "results_gen.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double peak_mib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// side x side nodes on a grid in the plane; element (i, j) joins the corners of cell
// (i, j), the last row and column wrapping round, so there are as many elements as nodes.
void build_model(fistr_model& m, std::int64_t side) {
    const std::int64_t n = side * side;
    m.heading = "RESULT BENCHMARK";
    m.node_id.assign(1, {});
    m.node_id[0].reserve(static_cast<std::size_t>(n));
    m.nodes_coord.reserve(static_cast<std::size_t>(n));
    m.elems.assign(1, TextList());
    m.elem_id.assign(1, {});
    auto id = [side](std::int64_t i, std::int64_t j) { return (i % side) * side + (j % side) + 1; };
    std::string text;
    for (std::int64_t i = 0; i < side; ++i) {
        for (std::int64_t j = 0; j < side; ++j) {
            m.node_id[0].push_back(id(i, j));
            m.nodes_coord.push_back(
                {0.1 * static_cast<double>(i), 0.1 * static_cast<double>(j), 0.0});
            text = std::to_string(id(i, j)) + "," + std::to_string(id(i, j)) + "," +
                   std::to_string(id(i + 1, j)) + "," + std::to_string(id(i + 1, j + 1)) + "," +
                   std::to_string(id(i, j + 1));
            m.elems[0].push_back(text);
            m.elem_id[0].push_back(id(i, j));
        }
    }
    m.gl_node_id.assign(m.node_id[0].begin(), m.node_id[0].end());
    m.gl_elem_id.assign(m.elem_id[0].begin(), m.elem_id[0].end());
    m.nnode = m.nelem = n;
    m.node_order.assign(static_cast<std::size_t>(n) + 1, -1);
    m.elem_order.assign(static_cast<std::size_t>(n) + 1, -1);
    for (std::int64_t k = 0; k < n; ++k) {
        m.node_order[static_cast<std::size_t>(m.gl_node_id[k])] = k;
        m.elem_order[static_cast<std::size_t>(m.gl_elem_id[k])] = k;
    }
}

// The result bytes read through the page cache in pieces of 4 MB into one buffer used
// again and again: no page faults of fresh memory.
std::uintmax_t read_in_pieces(const std::string& path) {
    std::vector<char> piece(std::size_t{4} << 20);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::uintmax_t total = 0;
    while (const std::size_t n = std::fread(piece.data(), 1, piece.size(), f)) total += n;
    std::fclose(f);
    return total;
}

// Reading the result bytes and writing as many bytes as the frd file holds. The plain
// floor reads in large pieces; the fresh-buffer one reads into one new buffer of the
// file's size, as the conversion does, and so also pays its page faults.
double io_floor(const std::string& result_path, std::uintmax_t frd_bytes,
                const std::string& scratch, bool plain) {
    auto t0 = std::chrono::steady_clock::now();
    {
        std::string bytes;
        if (plain) {
            if (read_in_pieces(result_path) == 0) std::puts("empty result file");
        } else {
            bytes = read_file_bytes(result_path);
            if (bytes.empty()) std::puts("empty result file");
        }
        std::string block(1 << 20, 'x');
        TextWriter out(scratch);
        for (std::uintmax_t left = frd_bytes; left > 0;) {
            std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
            out.write(std::string_view(block).substr(0, n));
            left -= n;
        }
        out.close();
    }
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "solvanto_bench_results";
    std::int64_t side = argc > 2 ? std::atoll(argv[2]) : 1000;
    fs::remove_all(work);
    fs::create_directories(work);

    WRITER w((work / "bench.inp").string(), work.string(), DateTime::now());
    build_model(w, side);
    const fs::path step = fs::path(w.out_dir) / "fstrRES" / "STEP1";
    fs::create_directories(step);
    const std::string result_path = (step / "job.res.0.1").string();
    bench_results::write_result_file(result_path, side * side, side * side, 1.0);
    const double model_mib = peak_mib();

    auto t0 = std::chrono::steady_clock::now();
    w.make_frd();
    const double convert_s = seconds_since(t0);
    const double convert_peak_mib = peak_mib();

    const fs::path frd = work / "bench.frd";
    const std::uintmax_t frd_bytes = fs::file_size(frd);
    const std::uintmax_t res_bytes = fs::file_size(result_path);
    // Each floor the best of three, so that none pays for a cold cache alone.
    double floor_s = 1e9, fresh_floor_s = 1e9;
    for (int round = 0; round < 3; ++round) {
        floor_s = std::min(floor_s,
                           io_floor(result_path, frd_bytes, (work / "floor.out").string(), true));
        fresh_floor_s = std::min(
            fresh_floor_s, io_floor(result_path, frd_bytes, (work / "floor.out").string(), false));
    }

    std::printf("nodes %lld, elements %lld\n", static_cast<long long>(side * side),
                static_cast<long long>(side * side));
    std::printf("result file %.1f MiB, frd file %.1f MiB\n", res_bytes / 1048576.0,
                frd_bytes / 1048576.0);
    std::printf("conversion %.3f s, I/O floor %.3f s, ratio %.2f (goal: 3)\n", convert_s, floor_s,
                convert_s / floor_s);
    std::printf("fresh-buffer floor %.3f s, ratio %.2f\n", fresh_floor_s,
                convert_s / fresh_floor_s);
    std::printf("peak RSS: %.0f MiB with the model built, %.0f MiB after the conversion\n",
                model_mib, convert_peak_mib);

    // Where the time goes: the conversion's stages run once more one by one.
    const std::string stage_frd = (work / "stage.frd").string();
    t0 = std::chrono::steady_clock::now();
    {
        TextWriter out(stage_frd);
        w.model_write_to([&](std::string& piece) { out.write(piece); });
        out.close();
    }
    const double mesh_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    MappedText text = MappedText::open(result_path);
    const double map_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    w.newstep = true;
    w.resfile_name = result_path;
    w.read_resfile_text(text.text());
    const double parse_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    w.write_frd(stage_frd, 1);
    const double write_s = seconds_since(t0);
    text.release();
    std::printf(
        "stages: mesh blocks %.3f s, map and check %.3f s, read records %.3f s, "
        "write step %.3f s\n",
        mesh_s, map_s, parse_s, write_s);
    if (argc <= 3 || std::string(argv[3]) != "keep") fs::remove_all(work);
    return 0;
}
