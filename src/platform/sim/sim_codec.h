#pragma once
// Code page 936 conversion on the Linux host (glibc iconv).
#include "platform/api/codec.h"

namespace qw::sim {

class IconvCodec : public TextCodec {
public:
    std::optional<std::string> Utf8ToCp936(const std::string& utf8) override;
    std::optional<std::string> Cp936ToUtf8(const std::string& cp936) override;
};

}  // namespace qw::sim
