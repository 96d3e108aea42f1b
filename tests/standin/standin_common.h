// Shared pieces of the stand-in solver tools: reading the control files and meshes
// of the solver's input format, as far as the stand-ins need them. Standard library
// only: these programs link nothing of the system.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

// A failure that the tool reports in its own way (the solver on standard output with
// status 0, the partitioner on standard error with status 1).
struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

inline std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Fatal("cannot open file: " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline bool is_comment(const std::string& line) {
    std::string t = trim(line);
    return t.empty() || t[0] == '#' || t.rfind("!!", 0) == 0;
}

// True when the header line is the keyword (followed by a comma, a blank or nothing).
inline bool is_keyword(const std::string& line, const std::string& keyword) {
    std::string t = upper(trim(line));
    if (t.rfind(keyword, 0) != 0) return false;
    return t.size() == keyword.size() || t[keyword.size()] == ',' || t[keyword.size()] == ' ';
}

// The value of NAME=value in a header line ("" when absent); names are case-blind.
inline std::string parameter(const std::string& line, const std::string& name) {
    std::string up = upper(line);
    std::string key = upper(name) + "=";
    std::size_t at = 0;
    while ((at = up.find(key, at)) != std::string::npos) {
        bool starts = at == 0 || up[at - 1] == ',' || up[at - 1] == ' ';
        if (starts) {
            std::size_t begin = at + key.size();
            std::size_t end = line.find(',', begin);
            return trim(line.substr(begin, end == std::string::npos ? end : end - begin));
        }
        at += key.size();
    }
    return "";
}

inline std::vector<std::string> split_commas(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(trim(field));
    return fields;
}

inline long long to_integer(const std::string& text, const std::string& where) {
    try {
        std::size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
        return value;
    } catch (const std::exception&) {
        throw Fatal("not an integer: \"" + text + "\" in " + where);
    }
}

inline double to_real(const std::string& text, const std::string& where) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
        return value;
    } catch (const std::exception&) {
        throw Fatal("not a number: \"" + text + "\" in " + where);
    }
}

// The run control file: each "!MESH"/"!CONTROL"/"!RESULT" entry by its NAME, with
// its TYPE and the file name on the next line; and whether "!SUBDIR, ON" is given.
struct RunControl {
    struct Entry {
        std::string type;
        std::string file;
    };
    std::map<std::string, Entry> entries;
    bool subdir = false;

    const Entry& at(const std::string& name) const {
        auto found = entries.find(upper(name));
        if (found == entries.end()) throw Fatal("hecmw_ctrl.dat names no " + name);
        return found->second;
    }
};

inline RunControl read_run_control(const std::string& path) {
    std::vector<std::string> lines = read_lines(path);
    RunControl control;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_comment(line)) continue;
        if (is_keyword(line, "!SUBDIR")) {
            control.subdir = upper(line).find("ON") != std::string::npos;
            continue;
        }
        if (is_keyword(line, "!MESH") || is_keyword(line, "!CONTROL") ||
            is_keyword(line, "!RESULT") || is_keyword(line, "!RESTART")) {
            std::string name = upper(parameter(line, "NAME"));
            if (i + 1 >= lines.size() || trim(lines[i + 1]).empty() || lines[i + 1][0] == '!') {
                throw Fatal("hecmw_ctrl.dat: no file name after line " + std::to_string(i + 1));
            }
            control.entries[name] = {upper(parameter(line, "TYPE")), trim(lines[i + 1])};
            ++i;
        }
    }
    return control;
}

struct Node {
    long long id;
    double x, y, z;
};
struct Element {
    long long id;
    std::vector<long long> nodes;
};
struct Mesh {
    std::vector<Node> nodes;
    std::vector<Element> elements;
};

// As the real solver: a mesh include file whose last line has no line break stops it.
inline void require_final_line_break(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in || in.tellg() <= 0) return;
    in.seekg(-1, std::ios::end);
    if (in.get() != '\n') throw Fatal("Invalid token in " + path + ": NL required");
}

// Reads the node and element blocks of a mesh file and of the files it includes
// ("!INCLUDE, INPUT=path", relative to the working folder).
inline void read_mesh_into(const std::string& path, Mesh& mesh, int depth = 0) {
    if (depth > 20) throw Fatal("include files nest too deep: " + path);
    if (depth > 0) require_final_line_break(path);
    std::vector<std::string> lines = read_lines(path);
    char block = ' ';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_comment(line)) continue;
        const std::string where = path + " line " + std::to_string(i + 1);
        if (trim(line)[0] == '!') {
            block = ' ';
            if (is_keyword(line, "!INCLUDE")) {
                std::string input = parameter(line, "INPUT");
                if (input.empty()) throw Fatal("!INCLUDE without INPUT= in " + where);
                read_mesh_into(input, mesh, depth + 1);
            } else if (is_keyword(line, "!NODE")) {
                block = 'N';
            } else if (is_keyword(line, "!ELEMENT")) {
                block = 'E';
            }
            continue;
        }
        std::vector<std::string> f = split_commas(line);
        if (block == 'N') {
            if (f.size() < 4) throw Fatal("node line needs a number and 3 coordinates: " + where);
            mesh.nodes.push_back({to_integer(f[0], where), to_real(f[1], where),
                                  to_real(f[2], where), to_real(f[3], where)});
        } else if (block == 'E') {
            if (f.size() < 2) throw Fatal("element line needs a number and nodes: " + where);
            Element e{to_integer(f[0], where), {}};
            for (std::size_t k = 1; k < f.size(); ++k) {
                if (!f[k].empty()) e.nodes.push_back(to_integer(f[k], where));
            }
            mesh.elements.push_back(std::move(e));
        }
    }
}

// The number of analysis steps: the "!STEP" lines of the control file and of the files
// it includes.
inline int count_steps(const std::string& path, int depth = 0) {
    if (depth > 20) throw Fatal("include files nest too deep: " + path);
    int steps = 0;
    for (const std::string& line : read_lines(path)) {
        if (is_comment(line)) continue;
        if (is_keyword(line, "!STEP")) ++steps;
        if (is_keyword(line, "!INCLUDE")) {
            std::string input = parameter(line, "INPUT");
            if (!input.empty()) steps += count_steps(input, depth + 1);
        }
    }
    return steps;
}

// One domain of a distributed mesh, in the format the stand-in partitioner writes and
// the stand-in solver reads: the mesh file syntax with global numbers.
inline std::string domain_file(const std::string& base, int rank) {
    return base + "." + std::to_string(rank);
}

inline int env_int(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return fallback;
    try {
        return std::stoi(value);
    } catch (const std::exception&) {
        return fallback;
    }
}

inline bool env_on(const char* name) {
    return env_int(name, 0) != 0;
}

// True when an executable file of this name lies in one of the folders of PATH.
inline bool on_search_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::stringstream entries(path);
    std::string folder;
    while (std::getline(entries, folder, ':')) {
        if (folder.empty()) continue;
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::file_status status = fs::status(fs::path(folder) / program, ec);
        constexpr fs::perms kExecutable =
            fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if (!ec && fs::is_regular_file(status) &&
            (status.permissions() & kExecutable) != fs::perms::none) {
            return true;
        }
    }
    return false;
}

}  // namespace standin
