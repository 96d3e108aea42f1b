// Fixed solver texts (being written).
#include "functions/templates.h"

templates::templates(const std::string& title_) : title(title_) {}
void templates::make_template() {}
