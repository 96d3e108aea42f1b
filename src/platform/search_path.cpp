/*
 * Remembers the PATH found at the first call of at_startup and builds a job's PATH from a given
 * one. for_job splits the entries into those naming paraview in any letter case and the rest,
 * keeps the order within each group, and puts the solver's folder between them.
 */
#include "platform/search_path.h"

#include <cstdlib>
#include <vector>

#include "functions/textops.h"

namespace search_path {

namespace {

bool names_paraview(std::string_view entry) {
    std::string lower(entry);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return contains(lower, "paraview");
}

}  // namespace

const std::string& at_startup() {
    static const std::string startup = [] {
        const char* path = std::getenv("PATH");
        return std::string(path ? path : "");
    }();
    return startup;
}

std::string for_job(std::string_view startup, const std::string& solver_folder) {
    std::vector<std::string_view> paraview, others;
    // An empty PATH must add no entry, since an empty one would stand for the working folder.
    if (!startup.empty()) {
        for (std::string_view entry : split_view(startup, kSeparator)) {
            (names_paraview(entry) ? paraview : others).push_back(entry);
        }
    }
    std::string path;
    auto add = [&](std::string_view entry) {
        if (!path.empty()) path += kSeparator;
        path += entry;
    };
    for (std::string_view entry : paraview) add(entry);
    add(solver_folder);
    for (std::string_view entry : others) add(entry);
    return path;
}

}  // namespace search_path
