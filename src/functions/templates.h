// The fixed text blocks of the solver files and the two accumulators of include
// lines from which the solver mesh file and control file are assembled.
#pragma once

#include <string>

#include "functions/timestamp.h"

class templates {
public:
    explicit templates(const std::string& title);
    virtual ~templates() = default;

    std::string title;
    std::string model_files;
    std::string control_files;
    std::string tied_cparam;

    std::string msh_format;
    std::string cnt_format;
    std::string cparam_format;
    std::string contact_format;
    std::string spring_format;
    std::string output_text;
    std::string output_format;

    void make_template();
    // The four header lines of the frd file, for the model's heading.
    std::string frd_header(const DateTime& date_now, const std::string& heading) const;
};
