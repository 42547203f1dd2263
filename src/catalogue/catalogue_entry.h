#pragma once
// One line of the server's image catalogue. The parser fills it with the code page 936
// bytes the server sent; the list converts its texts to UTF-8 before showing them.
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
    // The image's SHA-256, lower case: a tenth field of 64 hex digits, or the line's last
    // field when it is one (empty fields before it are dropped by the split); empty when absent.
    std::string Sha256;
    // The hash's place holds something that is not 64 hex digits: the entry is refused rather
    // than downloaded unchecked.
    bool Sha256Malformed = false;
    // The entry came with a good signature: its download needs the hash, since only the
    // signature vouches for it.
    bool HashRequired = false;
};

}  // namespace qw
