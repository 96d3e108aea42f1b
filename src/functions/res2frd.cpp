// Result tables (being written).
#include "functions/res2frd.h"

#include "functions/errors.h"

res2frd::res2frd() {}
void res2frd::get_result_dict(const std::vector<std::int64_t>&, const std::vector<std::string>&,
                              int) {}
void res2frd::extract_result(int) {}
void res2frd::allocate_resarray(std::int64_t, int) {}
void res2frd::get_data(const std::vector<double>&, int, std::int64_t) {}
std::string res2frd::frd_head(std::int64_t, std::int64_t) { return ""; }
