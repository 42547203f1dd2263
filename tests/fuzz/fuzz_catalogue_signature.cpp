// The catalogue's signature file and a key line as a server or a settings file may hand them
// over: reading them never crashes, and no made-up signature passes for a key whose secret
// half nobody has (Ed25519 cannot be forged by chance).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue_signature.h"
#include "catalogue/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)qw::ParseMinisignKey(text);
    std::string why;
    const auto signature = qw::ParseMinisignSignature(text, &why);
    if (signature) (void)qw::CatalogueSequence(signature->trustedComment);
    // A key of zeros: its secret half is unknown, so nothing may verify under it.
    qw::CatalogueTrust trust;
    trust.key = qw::MinisignKey{};
    if (signature) trust.key->id = signature->keyId;
    const auto check = qw::CheckCatalogueSignature(trust, "Win7|a|b|c|d|X64|a.gho|e|f\r\n", text);
    if (check.verdict == qw::CatalogueVerdict::Accepted || check.verdict == qw::CatalogueVerdict::AcceptedUnsigned) {
        std::fprintf(stderr, "a made-up signature was accepted\n");
        std::abort();
    }
    return 0;
}
