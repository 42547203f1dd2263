/*
 * Judges a catalogue file with the program's own parser and checks, and prints a verdict for each
 * entry. When a key is given, the signature is checked first, and a refusal ends the run before
 * any entry is parsed. The entries are then marked as needing a hash, converted to UTF-8 one at a
 * time and put through CheckEntry. The count of refused entries decides the exit code.
 */
#include "catalogue_command.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/catalogue_file.h"
#include "catalogue/catalogue_signature.h"
#include "platform/sim/sim_codec.h"

namespace qwsim {
namespace {

// Binary mode keeps the bytes as they are on disk, which matters because a signature covers exact
// bytes. An unopenable file gives nullopt, while an empty one gives an empty string.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signature beside the file, judged as the program judges it (no sequence kept yet).
// Prints the verdict; false when the program would refuse the catalogue.
bool SignatureAccepted(const std::string& file, const std::string& catalogue, const std::string& key,
                       std::ostream& out) {
    std::error_code error;
    std::string keyText = key;
    // The key may be given as text or as a file name. If it names a regular file, the file's
    // content replaces it; otherwise the argument itself is parsed. The error_code overload keeps
    // a key that is no usable path from throwing.
    if (std::filesystem::is_regular_file(key, error))
        if (const auto text = ReadFile(key)) keyText = *text;
    qw::CatalogueTrust trust;
    trust.key = qw::ParseMinisignKey(keyText);
    const std::string signatureFile = file + qw::kSignatureSuffix;
    // A missing signature file is not an error here: nullopt goes into the check, which answers
    // with its own verdict.
    const std::optional<std::string> signature = ReadFile(signatureFile);
    const qw::CatalogueSignatureCheck check = qw::CheckCatalogueSignature(trust, catalogue, signature);
    if (check.verdict == qw::CatalogueVerdict::Accepted) {
        // An accepted verdict implies that a key was parsed, so `trust.key` holds a value here.
        out << "signature: good, key " << qw::KeyIdText(trust.key->id) << ", sequence " << check.sequence << "\n";
        return true;
    }
    // The check's own reason is replaced for two verdicts, where naming the command's argument or
    // the file it looked for helps more.
    std::string why = check.why;
    if (check.verdict == qw::CatalogueVerdict::NoKey) why = "the key is not a minisign public key (nor a file holding one)";
    if (check.verdict == qw::CatalogueVerdict::SignatureMissing) why = "cannot read " + signatureFile;
    out << "signature: refused, " << why << "\n";
    // Not every verdict has a text in the program; a null one prints nothing.
    if (const char* text = qw::CatalogueRefusalText(check.verdict)) out << "the program says: " << text << "\n";
    return false;
}

}  // namespace

int Catalogue(const std::string& file, const std::optional<std::string>& key, std::ostream& out) {
    const std::optional<std::string> read = ReadFile(file);
    if (!read) {
        out << "cannot read " << file << "\n";
        return 2;
    }
    const std::string& text = *read;
    if (key && !SignatureAccepted(file, text, *key, out)) return 1;
    auto entries = qw::ParseCatalogue(text);
    // Null means that the file has no line at all, and an empty list that all its lines were
    // blank. Both return 1, but the program fails differently on each, so they are reported apart.
    if (!entries) {
        out << "the catalogue has no line: the program shows its connection error\n";
        return 1;
    }
    if (entries->empty()) {
        out << "the catalogue has only empty lines: the program's server check fails\n";
        return 1;
    }
    // Must come before the loop, so that CheckEntry can answer MissingHash. Without a key, an
    // entry with no hash is not held to this rule.
    if (key)
        for (auto& e : *entries) e.HashRequired = true;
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
        // CheckEntry returns a single reason, so another fault could hide a bad file name. This
        // copy gets a plain address where its own would be refused, and its hash flags are
        // cleared, which leaves the file name as the thing judged. An entry switched off with "no"
        // thus still shows whether its name would pass.
        if (!qw::IsDownloadable(named) || !qw::IsWebAddress(named.DownloadUrl)) named.DownloadUrl = "http://s/";
        named.Sha256Malformed = false;
        named.HashRequired = false;
        const bool nameAccepted = qw::CheckEntry(codec, named) == qw::EntryRefusal::None;
        out << "  file name: "
            << (nameAccepted ? "accepted" : "refused, not a plain name that the job line can carry") << "\n";
        // The malformed flag is asked first, so that a broken hash field is never reported as
        // "none".
        out << "  sha-256: "
            << (e.Sha256Malformed ? "refused, the hash field is not 64 hex digits"
                                  : e.Sha256.empty() ? std::string("none") : e.Sha256)
            << "\n";
        switch (qw::CheckEntry(codec, e)) {
            case qw::EntryRefusal::None:
                out << "  downloadable\n";
                break;
            // Being switched off is a choice and not a fault, so it does not raise `refused`.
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
            case qw::EntryRefusal::MissingHash:
                ++refused;
                out << "  refused: no SHA-256 field, which every downloadable entry of a signed catalogue needs\n";
                break;
        }
    }
    // Only the final switch counts. Three entries, one switched off with a bad file name and two
    // good, give "3 entries, 0 refused" and exit code 0.
    out << entries->size() << " entries, " << refused << " refused\n";
    return refused > 0 ? 1 : 0;
}

}  // namespace qwsim
