// The program's entry: the command line, then the cycle of passes.
#include <filesystem>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "functions/errors.h"
#include "main.h"
#include "platform/memory.h"
#include "platform/program_dir.h"
#include "platform/search_path.h"

int main(int argc, char** argv) {
    return_large_blocks_at_once();
    // Kept before any job sets the search path of its own.
    search_path::at_startup();
    std::vector<std::string> args(argv + 1, argv + argc);
    CommandLineResult cl = parse_command_line(args);
    // A false run covers both a help request, with status 0 and out_text filled, and a rejected
    // command line, with status 2 and err_text filled.
    if (!cl.run) {
        std::cout << cl.out_text << std::flush;
        std::cerr << cl.err_text << std::flush;
        return cl.status;
    }
    try {
        const std::string inp_path = absolute_deck_path(cl.line.input);
        const std::string dir_path = std::filesystem::path(inp_path).parent_path().string();
        const std::string exepath =
            (std::filesystem::path(program_dir()) / "FrontISTR-DEV250506").string();
        bool b2e = false;
        // Each pass builds a fresh Solvanto for the same deck, and only b2e carries over to the
        // next. The loop ends when dflag is set after main(), which skips run_exe(), or when done
        // is set after it.
        while (true) {
            auto app = std::make_shared<Solvanto>(inp_path, dir_path, exepath, cl.line.nogui, b2e);
            app->main();
            app->close_window();
            if (app->dflag) return app->exit_status;
            app->run_exe();
            app->close_window();
            if (app->done) {
                std::cout << std::flush;
                return app->exit_status;
            }
            b2e = app->back_to_editor;
        }
    } catch (const ProgramExit& exit) {
        // A ProgramExit carries its own status, so it ends the program without the failure text
        // printed below.
        std::cout << std::flush;
        return exit.status;
    } catch (...) {
        // std::current_exception() gives the failure only while this handler is active.
        std::cerr << failure_full_text(std::current_exception()) << std::flush;
        return 1;
    }
}
