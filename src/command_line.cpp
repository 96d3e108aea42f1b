/*
 * Turns the argument list into either a deck path with its nogui value or a text with an exit
 * status; it prints nothing and leaves that to the caller. Parsing looks for help first, then
 * sorts words into positionals and the option, and last settles which word is the deck, of which
 * there must be exactly one. The path is made absolute in a separate call on the accepted input.
 */
#include "command_line.h"

#include <filesystem>

namespace {

std::string usage(const std::string& prog) {
    return "usage: " + prog + " [-h] [-nogui [/path/to/.vmk]] input\n";
}

std::string help(const std::string& prog) {
    return usage(prog) +
           "\n"
           "positional arguments:\n"
           "  input                 INPファイルのパス\n"
           "\n"
           "options:\n"
           "  -h, --help            show this help message and exit\n"
           "  -nogui [/path/to/.vmk]\n"
           "                        設定ファイルのパス(指定しない場合はsession.vmkzを使用)\n";
}

CommandLineResult malformed(const std::string& prog, const std::string& complaint) {
    CommandLineResult r;
    r.status = 2;
    r.err_text = usage(prog) + prog + ": error: " + complaint + "\n";
    return r;
}

// A lone "-" is no option, so it can be the deck or the value of -nogui.
bool looks_like_option(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

CommandLineResult parse_command_line(const std::vector<std::string>& args,
                                     const std::string& prog) {
    // The help option wins wherever it stands (before "--").
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            CommandLineResult r;
            r.out_text = help(prog);
            return r;
        }
    }
    std::vector<std::string> positionals;
    NoGuiOption nogui;
    bool nogui_took_value = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-nogui") {
            if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
                nogui = args[++i];
                nogui_took_value = true;
            } else {
                nogui = true;
                nogui_took_value = false;
            }
            continue;
        }
        if (arg.rfind("-nogui=", 0) == 0) {
            nogui = arg.substr(7);
            // A value joined by "=" is never taken back as the deck: "-nogui=deck.inp" alone fails
            // for want of an input.
            nogui_took_value = false;
            continue;
        }
        if (arg == "--") {
            // Words after "--" are positionals even with a leading dash, as in "-- -a.inp".
            positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1,
                               args.end());
            break;
        }
        if (looks_like_option(arg)) return malformed(prog, "unrecognized arguments: " + arg);
        positionals.push_back(arg);
    }
    // "-nogui deck.inp": the word after the option is the deck when nothing else is.
    if (positionals.empty() && nogui_took_value) {
        // The flag is true only while nogui holds the word that followed it, so std::get finds a
        // string.
        positionals.push_back(std::get<std::string>(nogui));
        nogui = true;
    }
    if (positionals.empty()) {
        return malformed(prog, "the following arguments are required: input");
    }
    if (positionals.size() > 1) {
        std::string extra;
        for (std::size_t i = 1; i < positionals.size(); ++i) {
            extra += (i > 1 ? " " : "") + positionals[i];
        }
        return malformed(prog, "unrecognized arguments: " + extra);
    }
    CommandLineResult r;
    r.run = true;
    r.line.input = positionals.front();
    r.line.nogui = nogui;
    return r;
}

std::string absolute_deck_path(const std::string& input) {
    // An empty path stands for the working folder; a trailing separator is dropped.
    std::string path =
        std::filesystem::absolute(input.empty() ? "." : input).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string ext = ".inp";
    // The length test comes first because the unsigned subtraction would wrap for a path shorter
    // than four characters. The match is case-sensitive: "beam" becomes "beam.inp", and "beam.INP"
    // becomes "beam.INP.inp".
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0) {
        path += ext;
    }
    return path;
}
