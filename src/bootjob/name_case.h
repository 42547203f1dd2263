#pragma once
// File names compared ignoring case the way Windows compares them on its volumes (NTFS's
// upper-case table), for the letters a job's path can carry in code page 936: ASCII, the
// accented Latin letters of Latin-1 and Latin Extended-A, the pinyin letters with a caron or
// diaeresis, Greek, Cyrillic, Roman numerals and full-width Latin. Chinese characters have no
// case. Names are UTF-8; bytes that are no UTF-8 fold as ASCII only. Portable: no OS headers.
#include <string>
#include <string_view>

namespace qw::bootjob {

// The name with every letter above in its upper-case form.
std::string UpperName(std::string_view utf8);

bool SameNameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qw::bootjob
