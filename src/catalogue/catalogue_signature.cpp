/*
 * Decides whether a fetched catalogue may be used, and remembers how far its sequence numbers have
 * come. CatalogueTrustFor gathers the key and the kept number, CheckFetchedCatalogue obtains the
 * signature file, and CheckCatalogueSignature gives the verdict from those alone, without network
 * or disk. KeepCatalogueSequence stores a number under the key's id, where the next
 * CatalogueTrustFor reads it back as the lower bound.
 */
#include "catalogue/catalogue_signature.h"

#include "catalogue/catalogue_load.h"

namespace qw {
namespace {

// A signature file is four short lines; anything much larger is no signature of ours.
constexpr size_t kMaxSignatureBytes = 16 * 1024;
// The largest 18-digit number is below 2^63, so the sum in ParseNumber cannot overflow.
constexpr size_t kMaxSequenceDigits = 18;  // fits in 63 bits

std::string SequenceFile(const std::string& workDir) { return workDir + "\\" + kSequenceFileName; }

// Takes decimal digits only: a sign, a blank, an empty text or a 19th digit gives nullopt. Leading
// zeros are allowed but count towards the 18.
std::optional<uint64_t> ParseNumber(const std::string& text) {
    if (text.empty() || text.size() > kMaxSequenceDigits) return std::nullopt;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

// The sequence stays 0 except for Older and Accepted, the two verdicts reached after a number was
// read.
CatalogueSignatureCheck Verdict(CatalogueVerdict verdict, std::string why, uint64_t sequence = 0) {
    return CatalogueSignatureCheck{verdict, sequence, std::move(why)};
}

}  // namespace

std::optional<uint64_t> CatalogueSequence(const std::string& comment) {
    const std::string prefix = kSequencePrefix;
    if (comment.rfind(prefix, 0) != 0) return std::nullopt;
    // The number runs to the first blank or tab, or to the end. In "qingwei-catalogue seq=42
    // spring" the prefix is 22 characters and the blank is at 24, so "42" is parsed; "seq=42x" is
    // refused because the x stays in the number.
    const size_t end = comment.find_first_of(" \t", prefix.size());
    return ParseNumber(comment.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size()));
}

// The tests run from the settings to the signature to its comment, and the first that fails names
// the verdict. The order matters: a missing key must be reported as NoKey before the absent
// signature is looked at, because CheckFetchedCatalogue fetches none without a key.
CatalogueSignatureCheck CheckCatalogueSignature(const CatalogueTrust& trust, const std::string& catalogue,
                                                const std::optional<std::string>& signature) {
    if (trust.unsignedAllowed) return Verdict(CatalogueVerdict::AcceptedUnsigned, "unsigned by setting");
    if (!trust.key) return Verdict(CatalogueVerdict::NoKey, "no usable public key");
    if (!signature) return Verdict(CatalogueVerdict::SignatureMissing, "the signature file is missing");
    if (signature->size() > kMaxSignatureBytes)
        return Verdict(CatalogueVerdict::SignatureInvalid, "the signature file is too large");
    std::string why;
    const auto parsed = ParseMinisignSignature(*signature, &why);
    if (!parsed) return Verdict(CatalogueVerdict::SignatureInvalid, "malformed signature: " + why);
    // Each verdict but Good returns, so the code after the switch may rely on both signatures
    // having matched.
    switch (VerifyMinisign(*trust.key, *parsed, catalogue)) {
        case MinisignVerdict::Good:
            break;
        case MinisignVerdict::OtherKey:
            return Verdict(CatalogueVerdict::SignatureInvalid, "signed with another key (key id " +
                                                                   KeyIdText(parsed->keyId) + ", expected " +
                                                                   KeyIdText(trust.key->id) + ")");
        case MinisignVerdict::BadSignature:
            return Verdict(CatalogueVerdict::SignatureInvalid, "the signature does not match the file");
        case MinisignVerdict::BadGlobalSignature:
            return Verdict(CatalogueVerdict::SignatureInvalid, "the trusted comment does not match its signature");
    }
    // Read only now, because VerifyMinisign has shown that the trusted comment was signed too;
    // before that the number could be anyone's.
    const auto sequence = CatalogueSequence(parsed->trustedComment);
    if (!sequence)
        return Verdict(CatalogueVerdict::SignatureInvalid, "the trusted comment is not \"" +
                                                               std::string(kSequencePrefix) + "N\": \"" +
                                                               parsed->trustedComment + "\"");
    // The same catalogue fetched again carries the same number and is taken.
    if (*sequence < trust.highestSequence)
        return Verdict(CatalogueVerdict::Older,
                       "sequence " + std::to_string(*sequence) + " is older than " +
                           std::to_string(trust.highestSequence) + ", taken before",
                       *sequence);
    // With 7 as the highest taken, 6 ends above as Older while 7 and 8 arrive here. The number is
    // only handed back; storing it is left to KeepCatalogueSequence.
    return Verdict(CatalogueVerdict::Accepted, "good signature", *sequence);
}

CatalogueSignatureCheck CheckFetchedCatalogue(Http& http, const std::string& address, const std::string& catalogue,
                                              const CatalogueTrust& trust) {
    std::optional<std::string> signature;
    // Without a key, or when unsigned is allowed, the verdict does not depend on a signature, so
    // no request is made.
    if (!trust.unsignedAllowed && trust.key) {
        const std::string signatureAddress = address + kSignatureSuffix;
        http.ForgetCached(signatureAddress);
        HttpResponse response = http.Get(signatureAddress, CatalogueRequestHeaders(),
                                         HttpLimits{kCatalogueMaxBytes, kCatalogueDeadlineMs});
        // A 404 or 410 is the server's answer that there is no such file: signature stays nullopt
        // and becomes SignatureMissing. A broken transfer or any other status, such as 500, says
        // nothing about the file and is reported as Unreachable.
        if (response.ok()) signature = std::move(response.body);
        else if (!response.transferred || (response.status != 404 && response.status != 410))
            return Verdict(CatalogueVerdict::Unreachable, "the signature file could not be fetched");
    }
    return CheckCatalogueSignature(trust, catalogue, signature);
}

const char* CatalogueRefusalText(CatalogueVerdict verdict) {
    switch (verdict) {
        case CatalogueVerdict::NoKey:
            return "错误：没有可用的系统列表签名公钥，无法检测！";
        case CatalogueVerdict::SignatureMissing:
            return "错误：服务器的系统列表没有签名，已拒绝使用！";
        case CatalogueVerdict::SignatureInvalid:
            return "错误：服务器的系统列表签名无效，已拒绝使用！";
        case CatalogueVerdict::Older:
            return "错误：服务器的系统列表比上次用过的旧，已拒绝使用！";
        case CatalogueVerdict::Unreachable:
        case CatalogueVerdict::Accepted:
        case CatalogueVerdict::AcceptedUnsigned:
            break;
    }
    return nullptr;
}

CatalogueTrust CatalogueTrustFor(Platform& platform, const std::string& workDir, const std::string& keyText,
                                 bool unsignedAllowed) {
    CatalogueTrust trust;
    trust.unsignedAllowed = unsignedAllowed;
    // The unsigned setting wins over a key text: the key is not even parsed and stays nullopt.
    if (unsignedAllowed) return trust;
    trust.key = ParseMinisignKey(keyText);
    if (!trust.key) return trust;
    // The kept number is looked up by key id, so a change of key starts again at 0. A missing file
    // or a value that is no number also gives 0, a bound that no sequence falls below.
    const std::string file = SequenceFile(workDir);
    if (platform.files.FileExists(file))
        trust.highestSequence =
            ParseNumber(platform.folders.ReadProfileString(kSequenceSection, KeyIdText(trust.key->id), file))
                .value_or(0);
    return trust;
}

void KeepCatalogueSequence(Platform& platform, const std::string& workDir, const MinisignKey& key,
                           uint64_t sequence) {
    const std::string file = SequenceFile(workDir);
    const std::string name = KeyIdText(key.id);
    // An equal or higher number already kept ends the call without a write. With 7 kept, 7 and 5
    // change nothing and 8 is written; a missing file or an unreadable number leads straight to
    // the write.
    if (platform.files.FileExists(file))
        if (const auto kept = ParseNumber(platform.folders.ReadProfileString(kSequenceSection, name, file)))
            if (*kept >= sequence) return;
    (void)platform.fileOps.WriteProfileString(kSequenceSection, name, std::to_string(sequence), file);
}

}  // namespace qw
