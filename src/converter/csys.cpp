// Local coordinate systems (being written).
#include "converter/converter.h"

Vec3 normalize(const Vec3& v) { return v; }
void CONVERTER::calc_t() { throw Failure("calc_t is not built yet"); }
void CONVERTER::rot_condition() { throw Failure("rot_condition is not built yet"); }
std::string CONVERTER::get_equ_text(const Row&, std::int64_t) { throw Failure("not built"); }
std::vector<Row> CONVERTER::get_rot_cload(const Row&, std::int64_t) { throw Failure("not built"); }
std::string CONVERTER::make_eq(const Vec3&, double, const Member&) { throw Failure("not built"); }
