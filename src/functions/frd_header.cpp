// The frd file header (being written).
#include "functions/templates.h"

std::string templates::frd_header(const DateTime&, const std::string&) const { return ""; }
