#include "catalogue_command.h"

#include <fstream>
#include <iterator>

#include "catalogue/catalogue_file.h"
#include "platform/sim/sim_codec.h"

namespace qwsim {

int Catalogue(const std::string& file, std::ostream& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        out << "cannot read " << file << "\n";
        return 2;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto entries = qw::ParseCatalogue(text);
    if (!entries) {
        out << "the catalogue has no line: the program shows its connection error\n";
        return 1;
    }
    if (entries->empty()) {
        out << "the catalogue has only empty lines: the program's server check fails\n";
        return 1;
    }
    qw::sim::IconvCodec codec;
    int refused = 0;
    for (const auto& raw : *entries) {
        const qw::CatalogueEntry e = qw::EntryToUtf8(codec, raw);
        out << "entry " << e.Number << "\n"
            << "  0 name:         " << e.Name << "\n"
            << "  1 picture:      " << e.PictureUrl << "\n"
            << "  2 download:     " << e.DownloadUrl << "\n"
            << "  3 top right:    " << e.RightTopText << "\n"
            << "  4 extra:        " << e.Extra << "\n"
            << "  5 architecture: " << e.Arch << "\n"
            << "  6 file name:    " << e.FileName << "\n"
            << "  7 description:  " << e.Description << "\n"
            << "  8 bottom right: " << e.RightBottomText << "\n";
        // The file name and the hash get their verdicts on every entry, downloadable or not:
        // a maintainer fixes them before turning the entry on.
        qw::CatalogueEntry named = e;
        if (!qw::IsDownloadable(named) || !qw::IsWebAddress(named.DownloadUrl)) named.DownloadUrl = "http://s/";
        named.Sha256Malformed = false;
        const bool nameAccepted = qw::CheckEntry(codec, named) == qw::EntryRefusal::None;
        out << "  file name: "
            << (nameAccepted ? "accepted" : "refused, not a plain name that the job line can carry") << "\n";
        out << "  sha-256: "
            << (e.Sha256Malformed ? "refused, the hash field is not 64 hex digits"
                                  : e.Sha256.empty() ? std::string("none") : e.Sha256)
            << "\n";
        switch (qw::CheckEntry(codec, e)) {
            case qw::EntryRefusal::None:
                out << "  downloadable\n";
                break;
            case qw::EntryRefusal::NotDownloadable:
                out << "  not downloadable (field 2 is \"no\" or missing)\n";
                break;
            case qw::EntryRefusal::BadAddress:
                ++refused;
                out << "  refused: the download address is not http or https\n";
                break;
            case qw::EntryRefusal::BadFileName:
                ++refused;
                out << "  refused: the file name is not a plain name that the job line can carry\n";
                break;
            case qw::EntryRefusal::BadHash:
                ++refused;
                out << "  refused: the SHA-256 field is not 64 hex digits\n";
                break;
        }
    }
    out << entries->size() << " entries, " << refused << " refused\n";
    return refused > 0 ? 1 : 0;
}

}  // namespace qwsim
