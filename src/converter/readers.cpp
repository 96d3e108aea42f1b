// Data-line readers (being written).
#include "converter/converter.h"

#define NOT_BUILT(name) throw Failure(name " is not built yet")
void CONVERTER::input_node(std::string_view) { NOT_BUILT("input_node"); }
void CONVERTER::input_elem(std::string_view) { NOT_BUILT("input_elem"); }
void CONVERTER::input_nset(std::string_view) { NOT_BUILT("input_nset"); }
void CONVERTER::input_elset(std::string_view) { NOT_BUILT("input_elset"); }
void CONVERTER::input_surface(std::string_view) { NOT_BUILT("input_surface"); }
void CONVERTER::input_contact(std::string_view) { NOT_BUILT("input_contact"); }
void CONVERTER::input_material(std::string_view) { NOT_BUILT("input_material"); }
void CONVERTER::input_amp(std::string_view) { NOT_BUILT("input_amp"); }
void CONVERTER::input_temprature(std::string_view) { NOT_BUILT("input_temprature"); }
void CONVERTER::input_boundary(std::string_view) { NOT_BUILT("input_boundary"); }
void CONVERTER::input_cload(std::string_view) { NOT_BUILT("input_cload"); }
void CONVERTER::input_dload(std::string_view) { NOT_BUILT("input_dload"); }
void CONVERTER::input_friction(std::string_view) { NOT_BUILT("input_friction"); }
void CONVERTER::input_tied(std::string_view) { NOT_BUILT("input_tied"); }
void CONVERTER::input_transform(std::string_view) { NOT_BUILT("input_transform"); }
void CONVERTER::input_step(std::string_view) { NOT_BUILT("input_step"); }
void CONVERTER::input_icond(std::string_view) { NOT_BUILT("input_icond"); }
void CONVERTER::input_elem_end() {}
