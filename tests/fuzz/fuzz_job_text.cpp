// The job file's text as the boot side reads it: any bytes are either refused with a reason
// or read into well-formed UTF-8 that keeps every ASCII byte outside a pair, in order; the
// job line's parser and the DOS argument split then take that text, and names fold to
// well-formed UTF-8 with as many characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bootjob/cp936.h"
#include "bootjob/job_line.h"
#include "bootjob/name_case.h"
#include "bootjob/utf8.h"

namespace {

std::size_t CodePoints(const std::string& utf8) {
    std::size_t n = 0;
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n) {
        const int len = qw::bootjob::DecodeUtf8At(utf8, i, u);
        if (len == 0) std::abort();
        i += len;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto text = qw::bootjob::Cp936ToUtf8(bytes, &why);
    if (!text) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (!qw::bootjob::IsUtf8(*text)) std::abort();
    std::string ascii, kept;
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80)
            ascii += bytes[i];
        else if (b != 0x80)
            ++i;  // a pair
    }
    for (char c : *text)
        if (static_cast<unsigned char>(c) < 0x80) kept += c;
    if (kept != ascii) std::abort();
    const std::string upper = qw::bootjob::UpperName(*text);
    if (!qw::bootjob::IsUtf8(upper) || CodePoints(upper) != CodePoints(*text)) std::abort();
    for (const auto& line : qw::bootjob::JobLines(*text)) {
        qw::bootjob::ParseGhostCommand(line);
        qw::bootjob::SplitDosArguments(qw::bootjob::CommandTail(line));
    }
    return 0;
}
