/*
 * Converts text between UTF-8 and code page 936 through one iconv helper, and both directions fail
 * as a whole rather than return part of a text.
 */
#include "platform/sim/sim_codec.h"

#include <iconv.h>

#include <cerrno>

namespace qw::sim {

namespace {

std::optional<std::string> Convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A double-byte character takes at most three bytes in UTF-8, so 10 input bytes get 28 of
    // room; output that did not fit would give nullopt too.
    std::string out(in.size() * 2 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::nullopt;  // a character without a form, or bad input
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

std::optional<std::string> IconvCodec::Utf8ToCp936(const std::string& utf8) { return Convert("CP936", "UTF-8", utf8); }

std::optional<std::string> IconvCodec::Cp936ToUtf8(const std::string& cp936) { return Convert("UTF-8", "CP936", cp936); }

}  // namespace qw::sim
