// Writes one large solver result file: gen_results <path> [nodes] [elements].
#include <cstdio>
#include <cstdlib>

#include "results_gen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: gen_results <path> [nodes] [elements]\n");
        return 2;
    }
    std::int64_t nodes = argc > 2 ? std::atoll(argv[2]) : 1000000;
    std::int64_t elements = argc > 3 ? std::atoll(argv[3]) : 1000000;
    bench_results::write_result_file(argv[1], nodes, elements, 1.0);
    return 0;
}
