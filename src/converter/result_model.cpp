// The model's side of the result conversion (being written).
#include "converter/converter.h"

std::string CONVERTER::model_write() { throw Failure("model_write is not built yet"); }
void CONVERTER::read_resfile(const std::vector<std::string_view>&) {
    throw Failure("read_resfile is not built yet");
}
void CONVERTER::write_frd(const std::string&, std::int64_t) {
    throw Failure("write_frd is not built yet");
}
