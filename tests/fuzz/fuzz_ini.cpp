// The ini writer and boot.ini reader: any text reads; writing a plain name a second time
// changes nothing; a timeout written to a file without sections is what the reader finds.
// Input: ini text, NUL, section, NUL, key, NUL, value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sim/boot_ini.h"
#include "platform/sim/sim_file_ops.h"

namespace {

// No line break, bracket, '=', ';' or blank at either end: what the writer is given.
bool Plain(const std::string& s) {
    if (s.empty() || s.find_first_of("\r\n[]=;") != std::string::npos) return false;
    return s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(4);
    const std::string &ini = parts[0], &section = parts[1], &key = parts[2], &value = parts[3];
    (void)qw::sim::ParseBootIni(ini);
    const std::string once = qw::sim::ApplyProfileWrite(ini, section, key, value);
    (void)qw::sim::ParseBootIni(once);
    if (value.find_first_of("\r\n") != std::string::npos) return 0;
    if (ini.find('[') == std::string::npos) {
        const auto read = qw::sim::ParseBootIni(qw::sim::ApplyProfileWrite(ini, "boot loader", "timeout", value));
        const auto b = value.find_first_not_of(" \t"), e = value.find_last_not_of(" \t");
        const std::string trimmed = b == std::string::npos ? "" : value.substr(b, e - b + 1);
        if (read.timeout != trimmed) {
            std::fprintf(stderr, "the reader does not find the timeout written\n");
            std::abort();
        }
    }
    if (!Plain(section) || !Plain(key)) return 0;
    if (qw::sim::ApplyProfileWrite(once, section, key, value) != once) {
        std::fprintf(stderr, "a second write of the same value changed the file\n");
        std::abort();
    }
    return 0;
}
