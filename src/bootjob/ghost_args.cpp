#include "bootjob/ghost_args.h"

#include <set>
#include <string>

namespace qw::bootjob {

namespace {

bool HasBlank(const std::string& s) { return s.find_first_of(" \t") != std::string::npos; }

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::optional<GhostArguments> Bad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

// One argument as the job line would have written it.
std::optional<std::string> Requote(const std::string& arg) {
    if (arg.empty() || arg.find('"') != std::string::npos) return std::nullopt;
    if (!HasBlank(arg)) return arg;
    const std::string lower = Lower(arg);
    if (lower.rfind("-afile=", 0) == 0) return arg.substr(0, 7) + "\"" + arg.substr(7) + "\"";
    if (lower.rfind("-clone,", 0) != 0) return std::nullopt;
    std::string out = arg.substr(0, 6);
    std::size_t start = 7;
    while (start <= arg.size()) {
        std::size_t comma = arg.find(',', start);
        if (comma == std::string::npos) comma = arg.size();
        const std::string kv = arg.substr(start, comma - start);
        const auto eq = kv.find('=');
        out += ",";
        if (eq != std::string::npos && HasBlank(kv))
            out += kv.substr(0, eq + 1) + "\"" + kv.substr(eq + 1) + "\"";
        else
            out += kv;
        start = comma + 1;
    }
    return out;
}

}  // namespace

std::string GhostLineOfArguments(const std::vector<std::string>& args) {
    std::string line = "Ghost.exe";
    for (const auto& a : args) {
        const auto q = Requote(a);
        if (!q) return "";
        line += " " + *q;
    }
    return SplitDosArguments(CommandTail(line)) == args ? line : "";
}

std::optional<GhostArguments> ParseGhostArguments(const std::vector<std::string>& args, std::string* error) {
    if (args.empty()) return Bad(error, "no arguments");
    for (const auto& a : args) {
        if (a.empty()) return Bad(error, "an empty argument");
        if (a.find('"') != std::string::npos) return Bad(error, "a double quote inside the argument " + a);
    }
    const std::string line = GhostLineOfArguments(args);
    if (line.empty()) return Bad(error, "the arguments are no command line of the imaging tool");
    std::string why;
    const auto cmd = ParseGhostCommand(line, &why);
    if (!cmd) return Bad(error, why);
    GhostArguments out;
    out.command = *cmd;
    std::set<std::string> seen;
    for (const auto& a : args) {
        std::string key = Lower(a);
        if (key.rfind("-clone,", 0) == 0) key = "-clone";
        if (key.rfind("-afile=", 0) == 0) key = "-afile";
        for (const char* own : {"-qwsrc=", "-qwdst=", "-qwimage="})
            if (key.rfind(own, 0) == 0) key = std::string(own, std::char_traits<char>::length(own) - 1);
        if (key.size() == 3 && key.rfind("-z", 0) == 0) {
            out.compression = key[2] - '0';
            key = "-z";
        }
        if (!seen.insert(key).second) return Bad(error, key + " given twice");
        out.forceRestore |= key == "-fro";
        out.crcIgnore |= key == "-crcignore";
        out.exitWhenDone |= key == "-fx";
        out.autoNames |= key == "-auto";
    }
    return out;
}

}  // namespace qw::bootjob
