#pragma once
// The catalogue's signature: the catalogue is taken only with a minisign signature
// (xitongbiao.txt.minisig beside it) made with the key the program trusts, whose trusted
// comment carries a sequence number no lower than the highest this PC took before. An
// organisation's own server may be set to run unsigned.
#include <cstdint>
#include <optional>
#include <string>

#include "catalogue/minisign.h"
#include "platform/api/http.h"
#include "platform/api/platform.h"

namespace qw {

inline constexpr const char* kSignatureSuffix = ".minisig";
// The trusted comment's form: "qingwei-catalogue seq=N", optionally followed by a blank and
// free text. The name keeps a signature of another file by the same key from passing.
inline constexpr const char* kSequencePrefix = "qingwei-catalogue seq=";
// The highest sequence number taken, per key: <WorkDir>\qwcatalog.ini, [sequence] <key id>=N.
inline constexpr const char* kSequenceFileName = "qwcatalog.ini";
inline constexpr const char* kSequenceSection = "sequence";

struct CatalogueTrust {
    std::optional<MinisignKey> key;  // nullopt: no usable key
    bool unsignedAllowed = false;    // by explicit setting, for an organisation's own server
    uint64_t highestSequence = 0;    // the highest taken before with this key
};

enum class CatalogueVerdict {
    Unreachable,       // the catalogue or its signature could not be fetched
    Accepted,          // a good signature by the key, sequence not lower than before
    AcceptedUnsigned,  // no signature asked for (explicit setting)
    NoKey,             // neither signed nor allowed unsigned: the program has no usable key
    SignatureMissing,  // the server has no signature file
    SignatureInvalid,  // malformed, by another key, not of this file, or no catalogue sequence
    Older              // older than a catalogue taken before
};

struct CatalogueSignatureCheck {
    CatalogueVerdict verdict = CatalogueVerdict::Unreachable;
    uint64_t sequence = 0;  // the signature's sequence number (Accepted, Older)
    std::string why;        // in English, for the maintainer's tool
};

// The number of a trusted comment of the catalogue's form; nullopt otherwise.
std::optional<uint64_t> CatalogueSequence(const std::string& trustedComment);

// Judges the fetched catalogue by its signature file's bytes (nullopt: the server has none).
CatalogueSignatureCheck CheckCatalogueSignature(const CatalogueTrust& trust, const std::string& catalogue,
                                                const std::optional<std::string>& signature);

// Fetches address + ".minisig" when a signature is asked for (with the catalogue's request
// headers, the cached copy forgotten first) and judges the catalogue's bytes by it.
CatalogueSignatureCheck CheckFetchedCatalogue(Http& http, const std::string& address, const std::string& catalogue,
                                              const CatalogueTrust& trust);

// The texts of a refusal, shown as the server check's line and on the list's cover; nullptr
// for the verdicts that have none of their own (accepted, unreachable).
const char* CatalogueRefusalText(CatalogueVerdict verdict);
// The check page's own line when the catalogue was taken unsigned by explicit setting.
inline constexpr const char* kUnsignedCatalogueLine = "注意：按本机设置，系统列表未经签名校验！";

// The trust of this run: the key text (from the build or the settings) and the unsigned
// setting, with the highest sequence number kept in the working folder.
CatalogueTrust CatalogueTrustFor(Platform& platform, const std::string& workDir, const std::string& keyText,
                                 bool unsignedAllowed);
// Raises the kept number to `sequence` (never lowers it); a failed write is not reported.
void KeepCatalogueSequence(Platform& platform, const std::string& workDir, const MinisignKey& key,
                           uint64_t sequence);

}  // namespace qw
