// The solver model writer: the include files, job.msh and job.cnt, and the driver of
// the result conversion.
#pragma once

#include <string>

#include "converter/converter.h"
#include "functions/templates.h"
#include "functions/timestamp.h"

class WRITER : public templates, public CONVERTER {
public:
    WRITER(const std::string& inp_path, const std::string& dir_path, const DateTime& dt_now);

    std::string inp_path;
    std::string dir_path;
    bool dflag = false;
    DateTime date_now;
    std::string out_dir;
    std::string out_inc;

    void out_msh();
    std::string make_step_form();
    void make_frd();
};

// The deck's name: the last path component less its extension (beam.old.inp -> beam.old).
std::string deck_name(const std::string& inp_path);
