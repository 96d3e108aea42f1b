// The result conversion driver (being written).
#include "writer/writer.h"

void WRITER::make_frd() { throw Failure("make_frd is not built yet"); }
