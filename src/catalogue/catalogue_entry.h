#pragma once
// One line of the server's image catalogue. Texts are code page 936 bytes as the server
// sent them.
#include <string>

namespace qw {

struct CatalogueEntry {
    int Number = 0;  // 200 + the line's 1-based position, empty lines counted
    std::string Name;
    std::string PictureUrl;   // ASCII-lower-cased
    std::string DownloadUrl;  // ASCII-lower-cased; "no" when empty or not downloadable
    std::string RightTopText;
    std::string Extra;
    std::string Arch;
    std::string FileName;  // the name the image is saved under in SystemDir
    std::string Description;
    std::string RightBottomText;
};

}  // namespace qw
