// Model preparation (being written).
#include "converter/converter.h"

void CONVERTER::get_SGROUP() {}
void CONVERTER::get_order() {}
void CONVERTER::redirect_set() {}
void CONVERTER::del_empty_cond() {}
