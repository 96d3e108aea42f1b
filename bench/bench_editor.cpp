// Editor benchmark: the editor window on a generated include file "node.msh" of a
// million node lines (about 50 MB). Selects the file in the list, then types 100
// characters at places spread over the file and deletes a line, each key through the
// event queue and followed by waiting until the window is idle; then saves.
//
// bench_editor [lines] [folder]   (needs a display: xvfb-run -a bench_editor)
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "functions/errors.h"
#include "functions/textio.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A node file as the writer makes them: the header, then " id, x,y,z" lines.
void write_node_file(const fs::path& path, long lines) {
    TextWriter out(path.string());
    out.write("!NODE, NGRP=NALL\n");
    std::string block;
    char line[128];
    for (long i = 1; i < lines; ++i) {
        const int n = std::snprintf(
            line, sizeof line, " %ld, %.16g,%.16g,%.16g\n", i, (i % 1000) * 0.123456789012345,
            (i / 1000 % 1000) * 0.0123456789012, (i % 97) * 0.0314159265358979);
        block.append(line, static_cast<std::size_t>(n));
        if (block.size() > (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    out.close();
}

// Handles the window's pending events and idle work (the key, the <<Modified>> it
// causes, the redisplay); the text widget's background line measuring, which runs from
// timers in slices of a millisecond, is left to go on between keys.
void wait_for_idle() {
    while (Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS | TCL_DONT_WAIT) != 0) {
    }
}

}  // namespace

int run(int argc, char** argv) {
    const long lines = argc > 1 ? std::stol(argv[1]) : 1000000;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "solvanto_editor_bench";
    const fs::path include = folder / "model" / "include";
    fs::create_directories(include);
    const fs::path node_file = include / "node.msh";
    write_node_file(node_file, lines);
    std::printf("node.msh        %ld lines, %.1f MB\n", lines,
                static_cast<double>(fs::file_size(node_file)) / (1024.0 * 1024.0));

    auto editor = std::make_unique<EDITOR>((folder / "model.inp").string(), "solver", true);
    tk::Host& host = *editor->tk_host;
    host.eval({"wm", "geometry", ".", "580x500+100+100"});
    editor->make_window();
    host.eval({"update"});

    auto start = Clock::now();
    editor->file_tree.call({"selection", "set", "node.msh"});
    wait_for_idle();
    const double load_ms = ms_since(start);
    if (editor->current_file != "node.msh") throw Failure("node.msh was not loaded");
    std::printf("load            %.0f ms (selection to the text shown, tagged and idle)\n",
                load_ms);

    const std::string text = editor->text.path();
    host.eval({"focus", "-force", text});
    const char* keysyms[] = {"a", "1", "exclam", "numbersign", "space", "z", "Return", "9"};
    std::vector<double> key_ms;
    for (int k = 0; k < 100; ++k) {
        const long line = 1 + (static_cast<long>(k) * 104729) % lines;
        const std::string at = std::to_string(line) + "." + std::to_string(k % 7);
        editor->text.call({"mark", "set", "insert", at});
        editor->text.call({"see", "insert"});
        wait_for_idle();
        start = Clock::now();
        host.eval(
            {"event", "generate", text, "<KeyPress>", "-keysym", keysyms[k % 8], "-when", "tail"});
        wait_for_idle();
        key_ms.push_back(ms_since(start));
    }
    // A whole line selected and deleted with the Delete key.
    editor->text.call({"tag", "add", "sel", "500000.0", "500001.0"});
    editor->text.call({"mark", "set", "insert", "500000.0"});
    wait_for_idle();
    start = Clock::now();
    host.eval({"event", "generate", text, "<KeyPress>", "-keysym", "Delete", "-when", "tail"});
    wait_for_idle();
    const double delete_ms = ms_since(start);

    std::vector<double> sorted = key_ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[49] + sorted[50]) / 2;
    std::printf(
        "keystroke       median %.2f ms, worst %.2f ms (100 keys; goal: every key within "
        "50 ms)\n",
        median, sorted.back());
    std::printf("line deleted    %.2f ms\n", delete_ms);

    // For comparison: what re-tagging the whole text after every key would cost.
    start = Clock::now();
    editor->highlight_syntax();
    std::printf("whole re-tag    %.0f ms (the rule over the whole text, once)\n", ms_since(start));

    start = Clock::now();
    editor->save_file();
    std::printf("save            %.0f ms\n", ms_since(start));
    if (!editor->editing_files.empty()) throw Failure("the save failed");
    editor.reset();
    fs::remove_all(folder);
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "bench_editor failed:\n%s",
                     failure_full_text(std::current_exception()).c_str());
        return 1;
    }
}
