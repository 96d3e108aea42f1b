/*
 * Finds the program's folder through /proc/self/exe, or gives the working folder when that link
 * cannot be read.
 */
#include "platform/program_dir.h"

#include <filesystem>

std::string program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path().string();
    return exe.parent_path().string();
}
