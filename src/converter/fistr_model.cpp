#include "converter/fistr_model.h"

// Every container starts empty; the line record starts at [0, ""].
fistr_model::fistr_model() = default;
