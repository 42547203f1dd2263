#pragma once
// Code page 936's double-byte area as Windows decodes it (generated, cp936_table.cpp):
// lead bytes 0x81..0xFE, trail bytes 0x40..0x7E and 0x80..0xFE; 0 where a position has no
// character. Read it through Cp936ToUtf8 (cp936.h).
#include <cstdint>

namespace qw::bootjob {

inline constexpr int kCp936Leads = 0xFE - 0x81 + 1;             // 126
inline constexpr int kCp936Trails = (0x7E - 0x40 + 1) + (0xFE - 0x80 + 1);  // 190

extern const std::uint16_t kCp936DoubleByte[kCp936Leads * kCp936Trails];

}  // namespace qw::bootjob
