// The solver model writer: the include files, job.msh and job.cnt, and the driver of
// the result conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "converter/converter.h"
#include "functions/templates.h"
#include "functions/textio.h"
#include "functions/timestamp.h"

// Names of the include files of the solver model, relative to the include folder.
namespace model_file {
inline constexpr const char* kNode = "node.msh";
inline constexpr const char* kElem = "elem.msh";
inline constexpr const char* kNgrp = "NGRP.msh";
inline constexpr const char* kEgrp = "EGRP.msh";
inline constexpr const char* kSgrp = "SGRP.msh";
inline constexpr const char* kCpair = "CPAIR.msh";
inline constexpr const char* kContact = "CONTACT.msh";
inline constexpr const char* kTpair = "TPAIR.msh";
inline constexpr const char* kTied = "TIED.msh";
inline constexpr const char* kMatsec = "MATSEC.msh";
inline constexpr const char* kPlastic = "PLASTIC.msh";
inline constexpr const char* kTemp = "TEMP.msh";
inline constexpr const char* kBc = "BC.msh";
inline constexpr const char* kCload = "CLOAD.msh";
inline constexpr const char* kDload = "DLOAD.msh";
inline constexpr const char* kAmp = "AMP.msh";
inline constexpr const char* kInit = "INIT.msh";
inline constexpr const char* kEquation = "EQUATION.msh";
inline constexpr const char* kStep = "STEP.msh";
inline constexpr const char* kOutput = "OUTPUT.msh";
inline constexpr const char* kSpring = "SPRING.msh";
}  // namespace model_file

class WRITER : public templates, public CONVERTER {
public:
    WRITER(const std::string& inp_path, const std::string& dir_path, const DateTime& dt_now);

    std::string inp_path;
    std::string dir_path;
    bool dflag = false;
    DateTime date_now;
    std::string out_dir;
    std::string out_inc;
    // The working folder when the object was made. A relative deck path or output folder
    // is taken from it, also after the model writer has moved into the output folder.
    std::string start_dir;

    void out_msh();
    std::string make_step_form();
    void make_frd();

    // The file steps of out_msh. Each writes one include file (two for the ties) into
    // the working folder from the model as it stands; a model entry that does not fit
    // is a Failure naming it, and the file keeps what was written before it.
    void write_node_file();
    void write_elem_file();
    void write_ngrp_file();
    void write_egrp_file();
    void write_sgrp_file();
    void write_cpair_file();
    void write_tied_files();
    void write_contact_file();
    void write_matsec_file();
    void write_plastic_file();
    void write_temp_file();
    void write_bc_file();
    void write_cload_file();
    void write_dload_file();
    void write_amp_file();
    void write_init_file();
    void write_equation_file();
};

// One model file being written: text is gathered in a chunk that goes to the file's
// buffered stream whenever it grows past about a megabyte. When a failure unwinds
// past it, what was gathered still reaches the file, so the file ends where the
// writing stopped; close() reports a failure to write the rest.
class ModelFileOut {
public:
    explicit ModelFileOut(const std::string& path);
    ~ModelFileOut();
    ModelFileOut(const ModelFileOut&) = delete;
    ModelFileOut& operator=(const ModelFileOut&) = delete;

    void add(std::string_view text) { chunk_.append(text); }
    void add(char c) { chunk_.push_back(c); }
    void add_int(std::int64_t value);
    void add_number(double value);
    // A line end, and the chunk handed on when it has grown large.
    void end_line() {
        chunk_.push_back('\n');
        if (chunk_.size() >= kChunkSize) hand_on();
    }
    // The text gathered so far, for appending lines directly; after each line
    // hand_on_if_large() keeps the gathered text small.
    std::string& text() { return chunk_; }
    void hand_on_if_large() {
        if (chunk_.size() >= kChunkSize) hand_on();
    }
    // A large piece of text: what was gathered, then the piece, go to the file (the
    // piece directly, not copied through the file's buffer).
    void write_through(std::string_view text) {
        hand_on();
        file_.write_large(text);
    }
    void close();

private:
    static constexpr std::size_t kChunkSize = 1 << 20;
    void hand_on();

    TextWriter file_;
    std::string chunk_;
    bool closed_ = false;
};

// The deck's name: the last path component less its extension (beam.old.inp -> beam.old).
std::string deck_name(const std::string& inp_path);
