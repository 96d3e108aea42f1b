// The fixed texts of the solver mesh file, the solver control file and the include
// files that carry no model data. Every blank in them matters to the solver's reader
// or to the users who compare the files, so each text is kept exactly once, here.
#include "functions/templates.h"

namespace {

// Head of TIED.msh: the contact parameters and the algorithm of the tied pairs.
constexpr const char* kTiedContactParam =
    "!CONTACT_PARAM, NAME=CPARAM_TIED\n"
    " 1.0e-4, 5.0e-3, 1.0e-2, 1.0e-4\n"
    " 1.0e0, -1.0e-6, 1.0,   -1.0e-8, 1.5\n"
    "!CONTACT_ALGO,TYPE=SLAGRANGE\n";

// The include lines every mesh file starts with.
constexpr const char* kMeshHead =
    "!INCLUDE, INPUT=include/node.msh\n"
    "!INCLUDE, INPUT=include/elem.msh\n"
    "!INCLUDE, INPUT=include/MATSEC.msh\n";

// The control file: its head, the accumulated include lines, then its tail.
constexpr const char* kControlHead =
    "## Converted from inp file by tarnvex\n"
    "!VERSION\n"
    " 5\n"
    "!SOLUTION, TYPE=STATIC, NONLINEAR\n"
    "#### Include Files\n"
    "!INCLUDE, INPUT=include/OUTPUT.msh\n"
    "!INCLUDE, INPUT=include/SPRING.msh\n";
constexpr const char* kControlTail =
    "##### STEP\n"
    "!INCLUDE, INPUT=include/STEP.msh\n"
    "### Post Control\n"
    "!VISUAL, method=PSR\n"
    "!surface_num=1\n"
    "!surface 1\n"
    "!output_type=BIN_VTK\n"
    "!END\n";

// Head of CONTACT.msh: parameters of the contact pairs (spaced unlike the tie rows).
constexpr const char* kContactParam =
    "!CONTACT_PARAM, NAME=CPARAM1\n"
    " 1.0e-4,  5.0e-3,  1.0e-2,  1.0e-4\n"
    " 1.0e-6, -1.0e-6,  1.0,    -1.0e-8,  1.05\n";
constexpr const char* kContactAlgo =
    "!CONTACT_ALGO,TYPE=SLAGRANGE\n"
    "!CONTACT, GRPID=1,INTERACTION=FSLID, CONTACTPARAM=CPARAM1\n";

// SPRING.msh: weak springs on every node that keep an unconstrained model solvable.
constexpr const char* kSpring =
    "!SPRING, follow=YES, GRPID=99\n"
    " ALL, 1, -1.0e-3\n"
    " ALL, 2, -1.0e-3\n"
    " ALL, 3, -1.0e-3\n";

// The visual output items; the last has no line end (the output tail supplies it).
constexpr const char* kOutputItems =
    " DISP,ON\n"
    " TEMP,ON\n"
    " NSTRESS,ON\n"
    " ESTRESS,ON\n"
    " NSTRAIN,ON\n"
    " ESTRAIN,ON\n"
    " EMISES,ON\n"
    " NMISES,ON\n"
    " PRINC_NSTRESS,ON\n"
    " PRINC_ESTRESS,ON\n"
    " CONTACT_STATE,ON\n"
    " CONTACT_NTRACTION,ON\n"
    " CONTACT_FTRACTION,ON\n"
    " CONTACT_NFORCE,ON\n"
    " CONTACT_FRICTION,ON\n"
    " MATERIAL_ID,ON\n"
    " SECTION_ID,ON\n"
    " REACTION,ON\n"
    " TEMP,OFF\n"
    " NODE_ID,OFF\n"
    " ELEM_ID,OFF\n"
    " PL_ESTRAIN,OFF";
constexpr const char* kOutputHead =
    "!WRITE,VISUAL\n"
    "!OUTPUT_VIS\n";
constexpr const char* kOutputTail =
    "\n"
    "!WRITE,RESULT\n"
    "!OUTPUT_RES\n"
    " NMISES, OFF\n"
    " NSTRESS, OFF\n"
    " DISP, ON\n"
    " REACTION, ON\n"
    " ESTRESS, ON\n"
    " ESTRAIN, ON\n";

}  // namespace

templates::templates(const std::string& title_)
    : title(title_), model_files(), control_files(), tied_cparam(kTiedContactParam) {}

void templates::make_template() {
    msh_format = std::string(kMeshHead) + model_files;
    cnt_format = std::string(kControlHead) + control_files + kControlTail;
    cparam_format = kContactParam;
    contact_format = kContactAlgo;
    spring_format = kSpring;
    output_text = kOutputItems;
    output_format = std::string(kOutputHead) + output_text + kOutputTail;
}
