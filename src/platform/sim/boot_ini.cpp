/*
 * Reads boot.ini line by line in one pass, remembering the section it is in. Lines before the
 * first header or in an unknown section change nothing, and entries keep the order of the file.
 */
#include "platform/sim/boot_ini.h"

#include <sstream>

#include "util/text.h"

namespace qw::sim {

namespace {

// Dropping "\r" also takes care of CRLF line ends, which getline leaves on the line.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

BootIni ParseBootIni(const std::string& text) {
    BootIni ini;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = ToLowerAscii(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // Only the first '=' splits, so a switch with its own '=' stays in the value.
        const auto eq = line.find('=');
        if (line.empty() || line[0] == ';' || eq == std::string::npos) continue;
        const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (section == "boot loader" && EqualsIgnoreAsciiCase(key, "default")) ini.defaultKey = value;
        if (section == "boot loader" && EqualsIgnoreAsciiCase(key, "timeout")) ini.timeout = value;
        if (section != "operating systems") continue;
        std::string title = value;
        if (!title.empty() && title[0] == '"') {
            // For "XP" /fastdetect the closing quote is at 3, so two characters from 1 give XP;
            // without one, the rest is the title.
            const auto close = title.find('"', 1);
            title = title.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        ini.entries.push_back({title, key});
    }
    return ini;
}

}  // namespace qw::sim
