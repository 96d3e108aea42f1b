// The contact include files: contact pairs (group 1) and ties (group 2), each as the
// pairs of the mesh file and the parameters of the control file.
#include <cstdio>
#include <string>

#include "functions/errors.h"
#include "writer/writer.h"

namespace {

constexpr const char* kContactPairHead = "!CONTACT PAIR, NAME=";
constexpr const char* kContactPairName = "CP";
constexpr const char* kTiedPairName = "TP";
constexpr const char* kPairType = ", TYPE=SURF-SURF\n ";
constexpr const char* kTiedGroupLine =
    "!CONTACT, GRPID=2, INTERACTION = TIED, CONTACTPARAM=CPARAM_TIED\n";
// Every tie: friction 0.3, penalty 1.0e3.
constexpr const char* kTiedPairSettings = ", 0.3, 1.0e3";
constexpr const char* kContactPenalty = ", 1.0e3";

// A friction coefficient as the contact lines carry it: three decimals, at least five
// characters wide.
std::string friction_text(double friction) {
    char buf[352];  // room for the widest double in fixed form
    int n = std::snprintf(buf, sizeof buf, "%5.3f", friction);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

void WRITER::write_cpair_file() {
    ModelFileOut out(model_file::kCpair);
    for (std::size_t i = 0; i < cpairs.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        out.add(kContactPairHead);
        out.add(kContactPairName);
        out.add(number);
        out.add(kPairType);
        // A block is one pair: its first data line; further lines are not used.
        if (cpairs[i].lines.empty()) {
            throw Failure("the contact pair CP" + number + " (interaction \"" +
                          cpairs[i].interaction + "\") has no data line naming its surfaces");
        }
        out.add(cpairs[i].lines.front());
        out.end_line();
    }
    out.close();
}

void WRITER::write_tied_files() {
    ModelFileOut pairs(model_file::kTpair);
    ModelFileOut params(model_file::kTied);
    params.add(tied_cparam);
    params.add(kTiedGroupLine);
    for (std::size_t i = 0; i < tied.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        pairs.add(kContactPairHead);
        pairs.add(kTiedPairName);
        pairs.add(number);
        pairs.add(kPairType);
        pairs.add(tied[i]);
        pairs.end_line();
        params.add(' ');
        params.add(kTiedPairName);
        params.add(number);
        params.add(kTiedPairSettings);
        params.end_line();
    }
    pairs.close();
    params.close();
}

void WRITER::write_contact_file() {
    ModelFileOut out(model_file::kContact);
    out.add(cparam_format);
    out.add(contact_format);
    for (std::size_t i = 0; i < cpairs.size(); ++i) {
        const std::string& interaction = cpairs[i].interaction;
        const double* friction = contact_info.find(interaction);
        if (!friction) {
            throw Failure("the contact pair CP" + std::to_string(i + 1) +
                          " names the surface interaction \"" + interaction +
                          "\", which the deck does not define (*SURFACE INTERACTION)");
        }
        out.add(' ');
        out.add(kContactPairName);
        out.add_int(static_cast<std::int64_t>(i + 1));
        out.add(", ");
        out.add(friction_text(*friction));
        out.add(kContactPenalty);
        out.end_line();
    }
    out.close();
}
