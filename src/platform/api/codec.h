#pragma once
// Code page 936 at the edges where files and tools need it (job file, boot.ini titles).
#include <optional>
#include <string>

namespace qw {

class TextCodec {
public:
    virtual ~TextCodec() = default;
    // nullopt when a character has no code page 936 form.
    virtual std::optional<std::string> Utf8ToCp936(const std::string& utf8) = 0;
    virtual std::optional<std::string> Cp936ToUtf8(const std::string& cp936) = 0;
};

}  // namespace qw
