// The model file writer (being written).
#include "writer/writer.h"

void WRITER::out_msh() { throw Failure("out_msh is not built yet"); }
std::string WRITER::make_step_form() { return ""; }
