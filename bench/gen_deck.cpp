// Writes a deck of a structured block of 10-node tetrahedra for the conversion
// benchmark: gen_deck <node count> <deck path> [steps].
//
// steps: "1" (the default) one step holding the bottom face with a load at the top corner;
// "3" three steps, each giving the supports again and the corner load a new value; "set"
// a first step loading every node (the set NALL) beside the supports, then a second step
// giving the corner node a value of its own.
//
// The block is n x n x n cubes, each cut into six tetrahedra around its main diagonal
// (the same cut in every cube, so the faces match). Every point of the grid at half
// the cube size is a corner or a mid-side node, so the deck has (2n + 1)^3 nodes; n is
// chosen to come closest to the node count asked for.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Output {
public:
    explicit Output(const char* path) : file_(std::fopen(path, "wb")) {
        if (!file_) {
            std::perror(path);
            std::exit(1);
        }
        buf_.reserve(kChunk + 4096);
    }
    ~Output() {
        flush();
        std::fclose(file_);
    }
    void text(const char* s) { buf_ += s; }
    void num(std::int64_t v) {
        char b[24];
        buf_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    }
    void real(double v) {
        char b[32];
        buf_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    }
    void end_line() {
        buf_ += '\n';
        if (buf_.size() >= kChunk) flush();
    }

private:
    static constexpr std::size_t kChunk = 1 << 20;
    void flush() {
        if (std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) {
            std::perror("write");
            std::exit(1);
        }
        buf_.clear();
    }
    std::FILE* file_;
    std::string buf_;
};

}  // namespace

int main(int argc, char** argv) {
    const char* steps = argc == 4 ? argv[3] : "1";
    const bool three = std::strcmp(steps, "3") == 0, set = std::strcmp(steps, "set") == 0;
    if ((argc != 3 && argc != 4) || (!three && !set && std::strcmp(steps, "1") != 0)) {
        std::fprintf(stderr, "usage: gen_deck <node count> <deck path> [1|3|set]\n");
        return 2;
    }
    const double wanted = std::atof(argv[1]);
    const std::int64_t n = std::max<std::int64_t>(1, std::llround((std::cbrt(wanted) - 1) / 2));
    const std::int64_t m = 2 * n + 1;  // grid points per edge
    const double spacing = 0.5;        // half a cube
    auto node = [m](std::int64_t i, std::int64_t j, std::int64_t k) {
        return 1 + i + m * (j + m * k);
    };

    Output out(argv[2]);
    out.text("*HEADING");
    out.end_line();
    out.text("benchmark block of C3D10, UNIT SYSTEM mm N");
    out.end_line();

    out.text("*NODE, NSET=NALL");
    out.end_line();
    for (std::int64_t k = 0; k < m; ++k) {
        for (std::int64_t j = 0; j < m; ++j) {
            for (std::int64_t i = 0; i < m; ++i) {
                out.num(node(i, j, k));
                out.text(", ");
                out.real(i * spacing);
                out.text(", ");
                out.real(j * spacing);
                out.text(", ");
                out.real(k * spacing * 1.25);
                out.end_line();
            }
        }
    }

    // The six paths from corner (0,0,0) to (1,1,1) along the cube's edges.
    const std::array<std::array<int, 3>, 6> orders = {
        {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}}};
    // Mid-side nodes of C3D10 in the element's own order: 1-2, 2-3, 3-1, 1-4, 2-4, 3-4.
    const std::array<std::array<int, 2>, 6> edges = {
        {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}};

    out.text("*ELEMENT, TYPE=C3D10, ELSET=EALL");
    out.end_line();
    std::int64_t eid = 0;
    for (std::int64_t ck = 0; ck < n; ++ck) {
        for (std::int64_t cj = 0; cj < n; ++cj) {
            for (std::int64_t ci = 0; ci < n; ++ci) {
                for (std::size_t t = 0; t < orders.size(); ++t) {
                    // Corners on the fine grid (twice the cube index).
                    std::array<std::array<std::int64_t, 3>, 4> c{};
                    c[0] = {2 * ci, 2 * cj, 2 * ck};
                    for (int s = 1; s <= 3; ++s) {
                        c[s] = c[s - 1];
                        c[s][orders[t][s - 1]] += 2;
                    }
                    // The odd permutations give a negative volume: swap two corners.
                    if (t >= 3) std::swap(c[1], c[2]);
                    out.num(++eid);
                    for (const auto& p : c) {
                        out.text(",");
                        out.num(node(p[0], p[1], p[2]));
                    }
                    for (const auto& e : edges) {
                        const auto& a = c[e[0]];
                        const auto& b = c[e[1]];
                        out.text(",");
                        out.num(node((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2));
                    }
                    out.end_line();
                }
            }
        }
    }

    // The bottom face is held; the elements of the top layer carry a surface.
    out.text("*NSET, NSET=FIX");
    out.end_line();
    for (std::int64_t j = 0, count = 0; j < m; ++j) {
        for (std::int64_t i = 0; i < m; ++i) {
            out.num(node(i, j, 0));
            if (++count % 16 == 0 || (i == m - 1 && j == m - 1)) {
                out.end_line();
            } else {
                out.text(", ");
            }
        }
    }
    out.text("*ELSET, ELSET=ETOP");
    out.end_line();
    const std::int64_t per_layer = 6 * n * n;
    const std::int64_t first_top = eid - per_layer + 1;
    for (std::int64_t e = first_top, count = 0; e <= eid; ++e) {
        out.num(e);
        if (++count % 16 == 0 || e == eid) {
            out.end_line();
        } else {
            out.text(", ");
        }
    }
    out.text("*SURFACE, NAME=STOP, TYPE=ELEMENT");
    out.end_line();
    out.text("ETOP, S2");
    out.end_line();

    out.text("*MATERIAL, NAME=STEEL");
    out.end_line();
    out.text("*ELASTIC");
    out.end_line();
    out.text("210000., 0.3");
    out.end_line();
    out.text("*DENSITY");
    out.end_line();
    out.text("7.85E-9");
    out.end_line();
    out.text("*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL");
    out.end_line();

    const std::int64_t corner = node(m - 1, m - 1, m - 1);
    auto line = [&out](const char* text) {
        out.text(text);
        out.end_line();
    };
    auto corner_load = [&](const char* value) {
        line("*CLOAD");
        out.num(corner);
        out.text(", 3, ");
        out.text(value);
        out.end_line();
    };
    const int step_count = three ? 3 : set ? 2 : 1;
    const char* corner_values[] = {"-100.0", "-150.0", "-200.0"};
    for (int s = 0; s < step_count; ++s) {
        line("*STEP");
        line("*STATIC");
        if (s == 0 || three) {
            line("*BOUNDARY");
            line("FIX, 1, 3, 0.0");
        }
        if (set && s == 0) {
            line("*CLOAD");
            line("NALL, 3, -0.001");
        } else {
            corner_load(corner_values[s]);
        }
        line("*END STEP");
    }

    std::printf("%lld nodes, %lld elements\n", static_cast<long long>(m * m * m),
                static_cast<long long>(eid));
    return 0;
}
