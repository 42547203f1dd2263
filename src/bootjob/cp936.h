#pragma once
// Code page 936 (the Chinese Windows' ANSI code page) read as Windows reads it, for the job
// file: the Windows side writes it in code page 936, the boot side works in UTF-8 (the names
// ntfs-3g and vfat show). Portable: no OS headers.
//   0x00..0x7F  ASCII
//   0x80        U+20AC (the euro sign, as in Windows' table)
//   0x81..0xFE  a lead byte; with a trail byte 0x40..0x7E or 0x80..0xFE one character by
//               Windows' table (cp936_table.cpp), the user-defined areas included (private use)
//   0xFF        no character: GBK has no such byte. Windows reads it as U+F8F5, a private-use
//               stand-in only a name holding that very code point would give; refused here.
#include <optional>
#include <string>
#include <string_view>

namespace qw::bootjob {

// UTF-8 of the bytes; nullopt with the reason (which byte, at which offset) when they are no
// code page 936 text: a byte 0xFF, a lead byte without a trail byte after it, or a position of
// the table without a character. Nothing is guessed or replaced.
std::optional<std::string> Cp936ToUtf8(std::string_view bytes, std::string* why = nullptr);

}  // namespace qw::bootjob
