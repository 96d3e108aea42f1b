// The application object of one pass and its step sequence.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "editor/editor.h"
#include "functions/timestamp.h"
#include "monitor/monitor.h"
#include "writer/writer.h"

// The value of "-nogui": absent, given without a value, or given with a text.
using NoGuiOption = std::variant<std::monostate, bool, std::string>;

// The no-window mode is on when the option was given without a value or with a
// non-empty text.
bool nogui_on(const NoGuiOption& option);

class Solvanto : public WRITER,
                 public MONITOR,
                 public virtual EDITOR,
                 public std::enable_shared_from_this<Solvanto> {
public:
    Solvanto(const std::string& inp_path, const std::string& dir_path, const std::string& exepath,
             const NoGuiOption& nogui, bool b2e);

    DateTime dt_now;
    bool back_to_editor = false;
    NoGuiOption nogui;
    bool partition = false;
    bool done = false;
    // The exit status of a no-window run that ends after a failed step or after its job.
    int exit_status = 0;

    void convert();
    void main();
    void run_exe();

private:
    void report_step_failure(const std::string& error_text, const std::string& error_folder);

    Solvanto(const std::string& inp_path, const std::string& dir_path, const std::string& exepath,
             const NoGuiOption& nogui, bool b2e, const DateTime& stamp);
};

// The pass's application object seen from any part of the class tree.
Solvanto& app_of(EDITOR_templates& part);
Solvanto& app_of(MONITOR& part);

// Captions of the steps of main().
inline constexpr const char* kStepCaptions[3] = {".inpファイル読み込み", "FrontISTRモデル書き出し",
                                                 "mshエディタ"};
// What the user is shown for a failure of the general kind.
inline constexpr const char* kUnexpectedErrorText =
    "予期しないエラーが発生しました.\nerror.logを確認してください.";
