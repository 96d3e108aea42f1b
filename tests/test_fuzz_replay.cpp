// Every input kept in the fuzz corpora (tests/fuzz/corpus/<target>/) run once through
// the same entry function as its libFuzzer target, so that an input once found to
// reach new code, or to crash, is tried again in every build, the sanitizer one
// included. An input passes when it neither crashes nor trips a sanitizer; the entry
// functions catch the program's own failures. The tags of the editor's text need a
// display and run with the window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "functions/textio.h"
#include "fuzz_entries.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

struct Target {
    const char* name;
    void (*entry)(std::string_view);
};

void PrintTo(const Target& target, std::ostream* os) {
    *os << target.name;
}

const Target kTargets[] = {
    {"fuzz_deck", fuzz_entry::deck},
    {"fuzz_results", fuzz_entry::results},
    {"fuzz_status", fuzz_entry::status},
    {"fuzz_save", fuzz_entry::save_text},
};

// The input being run, named when a sanitizer ends the process (a test failure
// message would never be printed then).
std::string current_input;

[[maybe_unused]] void name_current_input() {
    std::fprintf(stderr, "fuzz corpus replay: the input was %s\n", current_input.c_str());
}

class FuzzCorpusReplay : public testing::TestWithParam<Target> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_death_callback(name_current_input);
#endif
    }
};

void replay_corpus(const Target& target) {
    const fs::path dir = fs::path(SOLVANTO_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / target.name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    // A corpus folder that lost its files would pass without testing anything.
    ASSERT_GE(inputs.size(), 10u) << dir;
    const fs::path start = fs::current_path();
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        current_input = input.string();
        target.entry(read_file_bytes(input.string()));
        ASSERT_EQ(fs::current_path(), start) << "the entry left the working folder elsewhere";
    }
}

TEST_P(FuzzCorpusReplay, EveryKeptInputRunsThrough) {
    replay_corpus(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

// The editor's tags need a display: one editor window for all inputs, as in the
// fuzz target; beside the other window tests.
TEST(FuzzTagsReplay, EveryKeptInputRunsThrough) {
    REQUIRE_DISPLAY();
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(name_current_input);
#endif
    replay_corpus({"fuzz_tags", fuzz_entry::tags});
    fuzz_entry::close_tags();
}

}  // namespace
