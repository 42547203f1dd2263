// Fixed signatures made once by Debian's minisign (0.11, "ED" its default and "Ed" with -l):
// the verifier gives the same verdicts wherever it runs. The same test runs under Wine on
// the libsodium cross-built for Windows (qw_jpeg_win.exe), which has no minisign to make keys.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/catalogue_signature.h"
#include "catalogue/minisign.h"

namespace qw {
namespace {

// The constants belong together: both signatures below were made with this key over the same
// catalogue text and with the same trusted comment, so a case can change one input and leave the
// rest valid. The id in the comment is the one KeyIdText must print.
const char* const kPublicKey =
    "untrusted comment: minisign public key C2CC3A1A53979777\n"
    "RWR3l5dTGjrMwqLlwSxWao5GUCh3B9ZfY/4rWwRTP2r/dEPhp3Duyfme\n";
// The signatures cover these exact bytes, including the CR LF; any edit here makes both of them
// fail.
const char* const kCatalogue = "Win7|http://s/a.jpg|http://s/a.gho|t|e|X64|a.gho|d|b\r\n";
const char* const kPrehashed =
    "untrusted comment: signature from minisign secret key\n"
    "RUR3l5dTGjrMwlZSjfpveT+NFf7fvkDLclZ3f9sHnRA3rpfIwuExl0uWCfms6LQvwAdpGGnJSsTy7SoBfXRpIR+kFrUOA/+VoA0=\n"
    "trusted comment: qingwei-catalogue seq=42\n"
    "jfRgxPBkvn6E3BvFw9uuH9RdzBeeAbZAQntNPlKByv7J54vBoyCurTa3JGp6w9kzkvEIfF9WJtdZufGDNHytCw==\n";
const char* const kLegacy =
    "untrusted comment: signature from minisign secret key\n"
    "RWR3l5dTGjrMwlXGxWSLFbpcuwVIzg1z7tDiIiXkhfjVlkVTLqKkE5ZG4b3IV7GQFSk0A33SBl1/58taet4QNwwAi02iqz85Agk=\n"
    "trusted comment: qingwei-catalogue seq=42\n"
    "SueTvQ11ZNaAvDauF09hE9PLLJx2U4QItVUCBLMt4sbdj9M533TzHfqj7/vnap1ZNygEqDSohPlTOgiAQtPfBA==\n";

// Changes the first occurrence only. The searched text must occur: otherwise find gives npos and
// replace throws, so a case cannot silently run on unchanged input.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST(MinisignVectors, VerdictsOnSignaturesMadeByMinisign) {
    const auto key = ParseMinisignKey(kPublicKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(KeyIdText(key->id), "C2CC3A1A53979777");
    // The key bytes stay the same and only the id differs, so the OtherKey verdict below can come
    // from nothing but the comparison of ids.
    MinisignKey otherId = *key;
    otherId.id[0] ^= 1;
    // The longer pattern "a.gho|d" is needed because "a.gho" first occurs in the address; with the
    // "|d" the change falls on the file name field.
    const struct {
        const char* name;
        std::string signature;
        std::string file;
        const MinisignKey* by;
        MinisignVerdict verdict;
    } cases[] = {
        {"prehashed, good", kPrehashed, kCatalogue, &*key, MinisignVerdict::Good},
        {"legacy, good", kLegacy, kCatalogue, &*key, MinisignVerdict::Good},
        {"prehashed, one byte of the file changed", kPrehashed, Replace(kCatalogue, "X64", "X86"), &*key,
         MinisignVerdict::BadSignature},
        {"legacy, one byte of the file changed", kLegacy, Replace(kCatalogue, "a.gho|d", "b.gho|d"), &*key,
         MinisignVerdict::BadSignature},
        {"the trusted comment changed", Replace(kPrehashed, "seq=42", "seq=43"), kCatalogue, &*key,
         MinisignVerdict::BadGlobalSignature},
        {"another key's id", kPrehashed, kCatalogue, &otherId, MinisignVerdict::OtherKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Each case must parse, even those that fail later: the changes touch the file, the
        // comment's number or the key's id, not the form of the signature.
        const auto signature = ParseMinisignSignature(c.signature, &why);
        ASSERT_TRUE(signature.has_value()) << why;
        // "ED" (prehashed) encodes as "RU…", "Ed" as "RW…".
        EXPECT_EQ(signature->prehashed, c.signature.find("\nRU") != std::string::npos);
        EXPECT_EQ(VerifyMinisign(*c.by, *signature, c.file), c.verdict);
    }
}

TEST(MinisignVectors, TheCatalogueCheckTakesTheSequenceFromTheVerifiedComment) {
    CatalogueTrust trust;
    trust.key = ParseMinisignKey(kPublicKey);
    ASSERT_TRUE(trust.key.has_value());
    // With the highest sequence left at its default, 42 is accepted and handed back.
    const auto taken = CheckCatalogueSignature(trust, kCatalogue, std::string(kPrehashed));
    EXPECT_EQ(taken.verdict, CatalogueVerdict::Accepted);
    EXPECT_EQ(taken.sequence, 42u);
    // The signature is still valid, but 42 is below the 43 already seen, so the catalogue is
    // refused as older.
    trust.highestSequence = 43;
    EXPECT_EQ(CheckCatalogueSignature(trust, kCatalogue, std::string(kPrehashed)).verdict, CatalogueVerdict::Older);
    // An absent signature has its own verdict, apart from a signature that does not match.
    EXPECT_EQ(CheckCatalogueSignature(trust, kCatalogue, std::nullopt).verdict, CatalogueVerdict::SignatureMissing);
}

}  // namespace
}  // namespace qw
