#include "writer/writer.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string deck_name(const std::string& inp_path) {
    std::size_t sep = inp_path.find_last_of("/\\");
    std::string name = sep == std::string::npos ? inp_path : inp_path.substr(sep + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name;
    // A name whose part before the last dot is empty or only dots has no extension.
    if (name.find_first_not_of('.') >= dot) return name;
    return name.substr(0, dot);
}

WRITER::WRITER(const std::string& inp_path_, const std::string& dir_path_, const DateTime& dt_now)
    : templates("job"), CONVERTER() {
    inp_path = inp_path_;
    dir_path = dir_path_;
    dflag = false;
    date_now = dt_now;
    // When the working folder no longer exists, start_dir stays empty and the paths are
    // used as given.
    std::error_code no_folder;
    start_dir = fs::current_path(no_folder).string();
    out_dir = (fs::path(dir_path) / deck_name(inp_path)).string();
    fs::create_directories(out_dir);
    out_inc = (fs::path(out_dir) / "include").string();
    fs::create_directories(out_inc);
}
