// The model file writer: the order of the include files and the job files, the
// include lines they add to the two job files, and the text of STEP.msh.
#include <filesystem>
#include <optional>

#include "functions/errors.h"
#include "functions/numtext.h"
#include "writer/writer.h"

namespace fs = std::filesystem;

namespace {

// Writes the solver model into the include folder first and the two job files into the output
// folder last. out_msh runs the file steps in a fixed order and, for the parts the model has, adds
// lines to two shared strings, model_files and control_files, so the order of its calls is also
// the order of the include lines. The file steps gather text in a ModelFileOut, which passes it on
// in pieces of about a megabyte. make_step_form builds the step text in memory from the step
// records and from whether contact pairs or ties exist.
constexpr const char* kIncludeLineHead = "!INCLUDE, INPUT=include/";

// The folder prefix is needed because the include files are created by bare name inside include/,
// while the job files stand one level above: "NGRP.msh" becomes "!INCLUDE,
// INPUT=include/NGRP.msh".
void append_include_line(std::string& accumulator, const char* file) {
    accumulator += kIncludeLineHead;
    accumulator += file;
    accumulator += '\n';
}

// True for an empty list too, so a list holding nothing but empty strings counts the same as no
// entries.
bool all_empty(const std::vector<std::string>& texts) {
    for (const auto& t : texts) {
        if (!t.empty()) return false;
    }
    return true;
}

// STEP.msh: the automatic increment table, the step blocks, the solver choice.
constexpr const char* kStepHead =
    "#!SECTION,SECNUM=1,FORM341=FI/SELECTIVE_ESNS\n"
    "#!SECTION,SECNUM=1,FORM361=FI/IC/FBAR/BBAR\n"
    "!AUTOINC_PARAM, NAME=AP1\n"
    " 0.75, 10, 20, 5, 1\n"
    " 1.25,  5, 15, 3, 1\n"
    " 0.25,  5\n";
constexpr const char* kStepTail =
    "### Solver Control\n"
    "!SOLVER,METHOD=MUMPS\n";
constexpr const char* kStepLineHead = "!STEP,INC_TYPE=";
constexpr const char* kStepSubsteps = ",SUBSTEPS=";
constexpr const char* kStepSettings =
    ",MAXITER=25,CONVERG=1.0e-4,CONVERG_DDISP=1.0e-4,MAXRES=1.0e5";
constexpr const char* kStepContactIter = ",MAXCONTITER=10";
constexpr const char* kStepAutoParam = ",AUTOINCPARAM=AP1";
constexpr const char* kAutoType = "AUTO";
constexpr const char* kBoundaryGroup = " BOUNDARY,";
constexpr const char* kLoadGroup = " LOAD,";
constexpr const char* kContactGroup = " CONTACT, 1\n";
constexpr const char* kTiedGroup = " CONTACT, 2\n";
constexpr const char* kSpringGroup = " LOAD,99\n";

}  // namespace

ModelFileOut::ModelFileOut(const std::string& path) : file_(path) {
    // The chunk is handed on only after a line has taken it past 1 MiB; the extra 64 KiB lets that
    // last line fit without a reallocation.
    chunk_.reserve(kChunkSize + (1 << 16));
}

ModelFileOut::~ModelFileOut() {
    if (closed_) return;
    // Unwinding from a failure: keep what was gathered; the failure being reported
    // matters more than one in writing its rest.
    try {
        // An exception leaving a destructor during unwinding would end the process, so one thrown
        // here is dropped.
        file_.write(chunk_);
    } catch (...) {
    }
}

void ModelFileOut::add_int(std::int64_t value) {
    append_int(chunk_, value);
}

void ModelFileOut::add_number(double value) {
    append_plain_number(chunk_, value);
}

// Clearing after the write keeps the text from being written twice.
void ModelFileOut::hand_on() {
    file_.write(chunk_);
    chunk_.clear();
}

void ModelFileOut::close() {
    if (closed_) return;
    // Set before the write: if that throws, the destructor returns at once and does not write the
    // same chunk again.
    closed_ = true;
    file_.write(chunk_);
    chunk_.clear();
    file_.close();
}

// Steps are numbered from 1 in the failures. A step of type AUTO with 100 substeps in a model with
// contact pairs gets "!STEP,INC_TYPE=AUTO,SUBSTEPS=100", the fixed settings, then
// ",MAXCONTITER=10,AUTOINCPARAM=AP1".
std::string WRITER::make_step_form() {
    std::string text = kStepHead;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const StepRecord& step = steps[i];
        const std::string number = std::to_string(i + 1);
        if (!step.type) {
            throw Failure("step " + number +
                          " has no static analysis settings (*STATIC): its increment type is "
                          "not known");
        }
        if (!step.increment) throw Failure("step " + number + " has no increment line");
        if (!step.substeps) throw Failure("step " + number + " has no number of substeps");
        text += kStepLineHead;
        text += *step.type;
        text += kStepSubsteps;
        append_int(text, *step.substeps);
        text += kStepSettings;
        if (!cpairs.empty()) text += kStepContactIter;
        // AP1 is the table defined in kStepHead; the two names must stay equal.
        if (*step.type == kAutoType) text += kStepAutoParam;
        text += "\n ";
        text += *step.increment;
        text += '\n';
        // Tests whether a group number is present, not its value, so a group 0 would still get its
        // line.
        if (step.boundary) {
            text += kBoundaryGroup;
            append_int(text, *step.boundary);
            text += '\n';
        }
        if (step.load) {
            text += kLoadGroup;
            append_int(text, *step.load);
            text += '\n';
        }
        // Contact pairs and ties belong to the whole model, so these groups are repeated in every
        // step.
        if (!cpairs.empty()) text += kContactGroup;
        if (!tied.empty()) text += kTiedGroup;
        text += kSpringGroup;
    }
    text += kStepTail;
    return text;
}

void WRITER::out_msh() {
    // The folders as absolute paths, so that a relative deck folder still names them
    // after the working folder has changed.
    const fs::path include_folder = fs::absolute(out_inc);
    const fs::path output_folder = fs::absolute(out_dir);
    // The file steps open bare file names, so they depend on this change of the process's working
    // folder. It is not undone here, even when a step throws.
    fs::current_path(include_folder);

    write_node_file();
    write_elem_file();
    if (!ngrp.empty()) {
        write_ngrp_file();
        append_include_line(model_files, model_file::kNgrp);
    }
    if (!egrp.empty()) {
        write_egrp_file();
        append_include_line(model_files, model_file::kEgrp);
    }
    if (!sgrp.empty()) {
        write_sgrp_file();
        append_include_line(model_files, model_file::kSgrp);
    }
    if (!cpairs.empty()) {
        write_cpair_file();
        append_include_line(model_files, model_file::kCpair);
        // Only the include line is added here; CONTACT.msh itself is written after make_template,
        // under the same condition.
        append_include_line(control_files, model_file::kContact);
    }
    if (!tied.empty()) {
        write_tied_files();
        append_include_line(model_files, model_file::kTpair);
        append_include_line(control_files, model_file::kTied);
    }
    write_matsec_file();
    write_plastic_file();
    append_include_line(control_files, model_file::kPlastic);
    if (!temperature.empty()) {
        write_temp_file();
        append_include_line(control_files, model_file::kTemp);
    }
    if (!boundary.empty()) {
        write_bc_file();
        append_include_line(control_files, model_file::kBc);
    }
    if (!cload.empty()) {
        write_cload_file();
        append_include_line(control_files, model_file::kCload);
    }
    if (!dload.empty()) {
        write_dload_file();
        append_include_line(control_files, model_file::kDload);
    }
    if (!amp.empty()) {
        write_amp_file();
        append_include_line(model_files, model_file::kAmp);
    }
    if (!initial_conditions.empty()) {
        write_init_file();
        append_include_line(control_files, model_file::kInit);
    }
    // Tests the strings rather than the list's size, so entries that are all empty produce neither
    // the file nor its include line.
    if (!all_empty(equation)) {
        write_equation_file();
        append_include_line(model_files, model_file::kEquation);
    }

    // Both include lists are complete from here on; a line added later would come after the
    // templates are made.
    make_template();
    if (!cpairs.empty()) write_contact_file();
    {
        // Created before its text is built: a step that cannot be written leaves it empty.
        TextWriter step_file(model_file::kStep);
        step_file.write(make_step_form());
        step_file.close();
    }
    write_text_file(model_file::kOutput, output_format);
    write_text_file(model_file::kSpring, spring_format);

    fs::current_path(output_folder);
    write_text_file(title + ".msh", msh_format);
    write_text_file(title + ".cnt", cnt_format);
}
