// The result conversion driver: the frd file beside the deck, made anew from the
// solver's step folders after every run.
#include <fnmatch.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "functions/textio.h"
#include "functions/textops.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeckExtension = ".inp";
constexpr std::string_view kFrdExtension = ".frd";
constexpr const char* kResultFolder = "fstrRES";
constexpr const char* kStepPattern = "STEP*";
constexpr const char* kResultFilePattern = "job.res.*";
constexpr std::string_view kStepWord = "STEP";
constexpr std::string_view kInitialStep = "STEP0";

bool name_matches(const std::string& name, const char* pattern) {
    return fnmatch(pattern, name.c_str(), 0) == 0;
}

// The entries of a folder whose names match the pattern, in the listing's order.
std::vector<fs::path> matching_entries(const fs::path& folder, const char* pattern) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (name_matches(entry.path().filename().string(), pattern)) found.push_back(entry.path());
    }
    return found;
}

// The deck's path with its final ".inp" replaced by ".frd".
// (".frd" is appended to a path without ".inp", which the driver never passes.)
std::string frd_path_of(const std::string& inp_path) {
    std::string_view deck(inp_path);
    if (deck.size() >= kDeckExtension.size() &&
        deck.substr(deck.size() - kDeckExtension.size()) == kDeckExtension) {
        deck.remove_suffix(kDeckExtension.size());
    }
    return std::string(deck) + std::string(kFrdExtension);
}

// The digits after the first "STEP" that a digit follows, without leading zeros, so that
// keys of any length compare by length first and then as texts.
std::optional<std::string> step_key(std::string_view name) {
    for (std::size_t at = name.find(kStepWord); at != std::string_view::npos;
         at = name.find(kStepWord, at + 1)) {
        std::size_t begin = at + kStepWord.size();
        std::size_t end = begin;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        if (end == begin) continue;
        std::string_view digits = name.substr(begin, end - begin);
        std::size_t first = digits.find_first_not_of('0');
        return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
    }
    return std::nullopt;
}

bool key_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The entries of the results folder that match "STEP*", in the order of their step keys;
// entries with equal keys keep the listing's order.
std::vector<std::string> sorted_step_folders(const std::string& results_dir) {
    struct Keyed {
        std::string key;
        fs::path path;
    };
    std::vector<Keyed> folders;
    for (auto& path : matching_entries(results_dir, kStepPattern)) {
        std::string name = path.filename().string();
        auto key = step_key(name);
        if (!key) {
            throw Failure("the result folder \"" + path.string() +
                          "\" has no step number after \"STEP\"");
        }
        folders.push_back({std::move(*key), std::move(path)});
    }
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Keyed& a, const Keyed& b) { return key_less(a.key, b.key); });
    std::vector<std::string> paths;
    paths.reserve(folders.size());
    for (auto& f : folders) paths.push_back(f.path.string());
    return paths;
}

// The file that the steps' loop reads first, as the result folder lists it now: the
// first file of the first step after the initial one. None when that step has no file
// or the folder cannot be listed (the loop then finds the same by itself).
std::optional<std::string> first_result_file(const std::string& results_dir) {
    try {
        for (const std::string& step : sorted_step_folders(results_dir)) {
            if (fs::path(step).filename().string() == kInitialStep) continue;
            std::vector<fs::path> files = matching_entries(step, kResultFilePattern);
            if (files.empty()) return std::nullopt;
            return files.front().string();
        }
    } catch (...) {
    }
    return std::nullopt;
}

// The rows of a table that the reading ahead did not come to allocate.
constexpr std::size_t kNotRead = SIZE_MAX;

// The first result file read into a result state of its own while the mesh blocks are
// written.
struct ReadAhead {
    res2frd state;
    std::exception_ptr failure;
};

// The state that a reading left in read, taken over by results as if it had read there.
void take_over(res2frd& results, res2frd& read) {
    results.ttime = read.ttime;
    results.nres_dict = std::move(read.nres_dict);
    results.eres_dict = std::move(read.eres_dict);
    results.nflags = std::move(read.nflags);
    results.eflags = std::move(read.eflags);
    // A table the reading did not come to keeps what it held, as when read there.
    if (read.node_res.rows != kNotRead) results.node_res = std::move(read.node_res);
    if (read.elem_res.rows != kNotRead) results.elem_res = std::move(read.elem_res);
}

}  // namespace

void WRITER::make_frd() {
    // Absolute paths: the model writer has made the output folder the working folder.
    const fs::path start(start_dir);
    const std::string frd_path = (start / frd_path_of(inp_path)).string();
    const std::string results_dir = (start / out_dir / kResultFolder).string();

    // The first result file is read while the mesh blocks are made and written: into a
    // state of its own that starts as this one would when the steps' loop reads it, and
    // that the loop takes over when it comes to that file first (a folder that changed
    // meanwhile is read as usual). Reading only reads the model.
    std::optional<ReadAhead> ahead;
    std::jthread reader;
    if (std::optional<std::string> file = first_result_file(results_dir)) {
        ahead.emplace();
        res2frd& state = ahead->state;
        state.ttime = ttime;
        state.totalnum = totalnum;
        state.newstep = true;
        state.nres_dict = nres_dict;
        state.eres_dict = eres_dict;
        state.res_dict = res_dict;
        state.resfile_name = *file;
        state.node_res.rows = state.elem_res.rows = kNotRead;
        reader = std::jthread([this, &ahead] {
            try {
                const MappedText text = MappedText::open(ahead->state.resfile_name);
                read_resfile_text(text.text(), ahead->state);
            } catch (...) {
                ahead->failure = std::current_exception();
            }
        });
    }

    {
        TextWriter frd(frd_path);
        const std::string header = frd_header(date_now, heading);
        frd.write(header);
        // The mesh blocks go to the file as they are made. An element the frd file
        // cannot hold fails the whole mesh: the file is cut back to its header, so
        // that no part of the mesh is left in it.
        try {
            model_write_to([&](std::string& piece) { frd.write(piece); });
        } catch (...) {
            std::error_code ec;
            try {
                frd.close();
            } catch (...) {
            }
            fs::resize_file(frd_path, header.size(), ec);
            throw;
        }
        frd.close();
    }

    const std::vector<std::string> steps = sorted_step_folders(results_dir);
    bool first_read = true;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (fs::path(steps[i]).filename().string() == kInitialStep) continue;
        std::vector<fs::path> files = matching_entries(steps[i], kResultFilePattern);
        newstep = true;
        for (const auto& file : files) {
            resfile_name = file.string();
            if (first_read && ahead && ahead->state.resfile_name == resfile_name) {
                reader = std::jthread();
                take_over(*this, ahead->state);
                const std::exception_ptr failure = ahead->failure;
                ahead.reset();
                if (failure) std::rethrow_exception(failure);
            } else {
                // Mapped rather than copied where it can be: a large result file is
                // then read straight from the page cache, without filling fresh memory
                // first, and cut into lines as they are read.
                const MappedText text = MappedText::open(resfile_name);
                read_resfile_text(text.text());
            }
            first_read = false;
            newstep = false;
        }
        write_frd(frd_path, static_cast<std::int64_t>(i));
    }
}
