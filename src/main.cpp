/*
 * Takes one input deck through a pass of up to three steps: reading and converting it, writing the
 * mesh, and opening the editor or, without a window, writing the partition data. The constructor
 * creates the output folders first, because convert() opens its log inside them. main() drives the
 * steps in order and turns a step's exception into an error log entry plus a message, with dflag
 * marking the failure that ends the pass. Result folders of an earlier run are removed only after
 * the steps have succeeded.
 */
#include "main.h"

#include <filesystem>
#include <iostream>

#include "functions/errors.h"
#include "functions/textio.h"
#include "tk/dialogs.h"

namespace fs = std::filesystem;

bool nogui_on(const NoGuiOption& option) {
    // A bool counts by its value and a text by being non-empty, so "" gives false; the monostate
    // of an absent option falls through to false.
    if (std::holds_alternative<bool>(option)) return std::get<bool>(option);
    if (std::holds_alternative<std::string>(option)) return !std::get<std::string>(option).empty();
    return false;
}

// The clock is read once here, so that WRITER and dt_now carry the same stamp.
Solvanto::Solvanto(const std::string& inp_path, const std::string& dir_path,
                   const std::string& exepath, const NoGuiOption& nogui, bool b2e)
    : Solvanto(inp_path, dir_path, exepath, nogui, b2e, DateTime::now()) {}

Solvanto::Solvanto(const std::string& inp_path_, const std::string& dir_path_,
                   const std::string& exepath_, const NoGuiOption& nogui_, bool b2e,
                   const DateTime& stamp)
    : EDITOR(inp_path_, exepath_, !nogui_on(nogui_)),
      WRITER(inp_path_, dir_path_, stamp),
      dt_now(stamp) {
    inp_path = inp_path_;
    dir_path = dir_path_;
    dflag = false;
    back_to_editor = b2e;
    nogui = nogui_;
    out_dir = (fs::path(dir_path) / deck_name(inp_path)).string();
    fs::create_directories(out_dir);
    out_inc = (fs::path(out_dir) / "include").string();
    fs::create_directories(out_inc);
}

// No-window mode: a failed step is shown on standard error, with the text the error box
// would show and the path of the error log, and the run ends with status 1.
void Solvanto::report_step_failure(const std::string& error_text, const std::string& error_folder) {
    std::cerr << error_text;
    if (!error_text.empty() && error_text.back() != '\n') std::cerr << '\n';
    std::cerr << error_log_line(error_folder) << std::flush;
    exit_status = 1;
}

// EDITOR is a virtual base of Solvanto, and static_cast cannot go down through a virtual base;
// dynamic_cast throws std::bad_cast if the object is no Solvanto.
Solvanto& app_of(EDITOR_templates& part) {
    return dynamic_cast<Solvanto&>(part);
}
// MONITOR is a non-virtual base, so static_cast works, but unchecked: part must belong to a
// Solvanto.
Solvanto& app_of(MONITOR& part) {
    return static_cast<Solvanto&>(part);
}

void Solvanto::convert() {
    log_file = std::make_unique<TextWriter>((fs::path(out_dir) / "convert.log").string());
    log_file->write("### convert " + dt_now.text() + " ###\n");
    log_file->write("# inp_file: \"" + inp_path + "\"\n");
    log_file->write("# FSTR_dir: \"" + out_dir + "\"\n");
    log_file->write("\n---- CONVERT LOG ----\n");

    {
        // The inner scope destroys lines before the later steps run.
        DeckLines lines;
        lines.append(MappedText::open(inp_path), inp_path, -1);
        main_process(lines);
    }
    get_SGROUP();
    get_order();
    redirect_set();
    if (!transform.empty()) {
        calc_t();
        rot_condition();
    }
    del_empty_cond();
    carry_conditions();
}

void Solvanto::main() {
    const std::string error_folder = (fs::path(dir_path) / deck_name(inp_path)).string();
    std::string error_text;
    for (int number = 0; number < 3; ++number) {
        // Coming back to the editor skips the mesh step.
        if (back_to_editor && number == 1) continue;
        if (nogui_on(nogui) && number == 2) {
            write_part_dat();
            continue;
        }
        try {
            switch (number) {
                case 0:
                    convert();
                    break;
                case 1:
                    out_msh();
                    break;
                default:
                    editor();
                    break;
            }
            std::cout << "正常に終了：" << kStepCaptions[number] << std::endl;
        } catch (const ProgramExit&) {
            // Must stand before the catch-all, which would otherwise log a requested exit as an
            // unexpected error.
            throw;
        } catch (const ExpectedError& e) {
            error_text = expected_error_text(e);
            write_err_damp(error_folder, dt_now, error_text, inp_error_log);
            dflag = true;
        } catch (...) {
            // The log gets the full failure text, the user only the general message.
            write_err_damp(error_folder, dt_now, failure_full_text(std::current_exception()),
                           inp_error_log);
            error_text = kUnexpectedErrorText;
            dflag = true;
        }
        // Reached after success and failure alike; log_file is null if opening it was what failed.
        if (number == 0 && log_file) {
            if (dflag) log_file->write(error_text);
            log_file->write("\n-- CONVERT LOG END --\n");
            log_file->close();
            log_file.reset();
        }
        if (dflag) {
            if (nogui_on(nogui)) {
                report_step_failure(error_text, error_folder);
            } else {
                dialogs().show_error("エラー", error_text);
            }
            return;
        }
    }
    // A job of the pass before, left when the user went back to the editor, may still
    // be converting its results from these folders.
    wait_for_jobs_left_behind();
    for (const char* folder : {"vis_out", "fstrRES"}) {
        fs::path p = fs::path(out_dir) / folder;
        if (fs::is_directory(p)) fs::remove_all(p);
    }
}
