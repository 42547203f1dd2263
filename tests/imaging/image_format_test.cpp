// The image file's own checks (the seal over header and XML, the one read that checks the
// integrity table and gives the file's SHA-256) and the boot sectors carried from the
// captured partition to the restored one.
#include <gtest/gtest.h>

#include "boot_sector.h"
#include "digest.h"
#include "image_check.h"
#include "image_seal.h"

namespace qw::imaging {
namespace {

std::string Utf16(const std::string& s) {
    std::string out;
    for (char c : s) out += std::string{c, '\0'};
    return out;
}

std::string Header(uint64_t xmlOffset, uint64_t xmlSize, uint64_t integrityOffset, uint64_t integritySize) {
    std::string h(kWimHeaderSize, '\0');
    h.replace(0, 8, std::string("MSWIM\0\0\0", 8));
    const auto put = [&](std::size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(8, kWimHeaderSize, 4);
    put(40, 1, 2);
    put(42, 1, 2);
    put(44, 1, 4);
    put(48, 100, 7);  // blob table at 208
    put(56, 208, 8);
    put(72, xmlSize, 7);
    put(80, xmlOffset, 8);
    put(124, integritySize, 7);
    put(132, integrityOffset, 8);
    return h;
}

TEST(ImageSeal, CoversEveryByteOfHeaderAndXml) {
    const std::string header = Header(308, 0, 0, 0);
    std::string xml = Utf16("<WIM><IMAGE INDEX=\"1\"><NAME>a</NAME><QWCHECK>00000000</QWCHECK></IMAGE></WIM>");
    const auto seal = ComputeSeal(header, xml);
    ASSERT_TRUE(seal.has_value());
    xml.replace(*SealValueAt(xml), 16, SealText(*seal));
    EXPECT_EQ(StoredSeal(xml), seal);
    EXPECT_EQ(ComputeSeal(header, xml), seal);  // the stored value does not enter its own check
    for (std::size_t i = 0; i < header.size(); ++i) {
        std::string h = header;
        h[i] ^= 0x01;
        EXPECT_NE(ComputeSeal(h, xml), seal) << "header byte " << i;
    }
    const std::size_t value = *SealValueAt(xml);
    for (std::size_t i = 0; i < xml.size(); ++i) {
        std::string x = xml;
        x[i] ^= 0x01;
        const auto computed = ComputeSeal(header, x);
        const auto stored = StoredSeal(x);
        EXPECT_FALSE(computed && stored && *computed == *stored) << "XML byte " << i << (i >= value ? " (value)" : "");
    }
}

TEST(ImageSeal, WantsTheCheckExactlyOnce) {
    EXPECT_FALSE(SealValueAt(Utf16("<WIM><NAME>a</NAME></WIM>")).has_value());
    EXPECT_FALSE(SealValueAt(Utf16("<QWCHECK>00000000</QWCHECK><QWCHECK>00000000</QWCHECK>")).has_value());
    EXPECT_FALSE(SealValueAt(Utf16("<QWCHECK>0000000</QWCHECK>")).has_value());
    EXPECT_FALSE(StoredSeal(Utf16("<QWCHECK>0000000G</QWCHECK>")).has_value());
}

TEST(ImageSeal, ReadsTheHeaderStrictly) {
    std::string why;
    const auto l = ReadWimHeader(Header(308, 50, 358, 32), why);
    ASSERT_TRUE(l.has_value()) << why;
    EXPECT_EQ(l->end, 390u);
    struct Case {
        std::string header, reason;
    } cases[] = {
        {"MSWIM", "no WIM image"},
        {std::string(208, 'x'), "no WIM image"},
        {Header(308, 0, 358, 32), "no XML"},
        {Header(UINT64_MAX - 10, 50, 0, 0), "past any file's end"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadWimHeader(c.header, why).has_value()) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    std::string split = Header(308, 50, 358, 32);
    split[42] = 2;
    EXPECT_FALSE(ReadWimHeader(split, why).has_value());
    EXPECT_NE(why.find("split"), std::string::npos);
}

TEST(ImageSeal, HexRoundTripsAndRefusesOtherText) {
    const std::string bytes("\x00\x7f\x80\xff\x55\xaa", 6);
    EXPECT_EQ(FromHex(ToHex(bytes)), bytes);
    for (const char* bad : {"0", "0g", "AA", " 00"}) EXPECT_FALSE(FromHex(bad).has_value()) << bad;
}

// FIPS 180 examples, and lengths around the padding's 56-byte edge (values from Python's
// hashlib).
TEST(Digest, KnownVectors) {
    struct Case {
        std::string message, sha1, sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259", "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
         "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699",
         "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
         "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56",
         "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    };
    for (const auto& c : cases) {
        // Whole, and fed in pieces that cross the 64-byte blocks every way.
        for (const std::size_t piece : {c.message.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{64},
                                        std::size_t{65}}) {
            Sha1 sha1;
            Sha256 sha256;
            for (std::size_t at = 0; at < c.message.size(); at += piece) {
                const std::string part = c.message.substr(at, piece);
                sha1.Update(part);
                sha256.Update(part);
            }
            EXPECT_EQ(ToHex(sha1.Final()), c.sha1) << c.message.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(ToHex(sha256.Final()), c.sha256) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
    Sha256 reused;
    reused.Update("abc");
    reused.Final();
    EXPECT_EQ(ToHex(reused.Final()), cases[0].sha256) << "Final starts afresh";
}

// A WIM-like file: the header, 10,000 checked bytes up to the end of the blob table, then
// XML and table bytes the integrity table does not cover; chunks of 4096 bytes, the last
// one short.
struct CheckedFile {
    std::string bytes;
    WimLayout layout;
    std::string table;  // the integrity table resource
    static constexpr uint64_t kCheckedEnd = kWimHeaderSize + 10000;

    explicit CheckedFile(uint32_t chunk = 4096) {
        for (std::size_t i = 0; i < kCheckedEnd + 300; ++i) bytes += static_cast<char>((i * 131 + i / 7) & 0xFF);
        layout.blobTable = {5000, kCheckedEnd - 5000};
        layout.end = bytes.size();
        const uint64_t count = (kCheckedEnd - kWimHeaderSize + chunk - 1) / chunk;
        table = Le32(static_cast<uint32_t>(12 + 20 * count)) + Le32(static_cast<uint32_t>(count)) + Le32(chunk);
        for (uint64_t at = kWimHeaderSize; at < kCheckedEnd; at += chunk) {
            Sha1 sha1;
            sha1.Update(bytes.substr(at, std::min<uint64_t>(chunk, kCheckedEnd - at)));
            table += sha1.Final();
        }
    }
    static std::string Le32(uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    }
    // Feeds `data` in pieces of `piece` bytes; the check's failure, or "" with its digest.
    std::string Check(const std::string& data, std::size_t piece, std::string* sha256 = nullptr) const {
        std::string why;
        const auto end = IntegrityCheckedEnd(layout, why);
        if (!end) return why;
        auto t = ParseIntegrityTable(table, *end, why);
        if (!t) return why;
        WholeImageCheck check(*t, *end);
        for (std::size_t at = 0; at < data.size(); at += piece)
            if (!check.Feed(data.data() + at, std::min(piece, data.size() - at))) break;
        if (!check.Finish()) return check.Failure();
        if (sha256) *sha256 = check.Sha256Hex();
        return "";
    }
};

TEST(WholeImageCheck, ChecksEveryChunkAndDigestsTheWholeFile) {
    const CheckedFile f;
    Sha256 whole;
    whole.Update(f.bytes);
    const std::string want = ToHex(whole.Final());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{4097},
                                    f.bytes.size()}) {
        std::string digest;
        EXPECT_EQ(f.Check(f.bytes, piece, &digest), "") << "pieces of " << piece;
        EXPECT_EQ(digest, want) << "pieces of " << piece;
    }
    // A changed byte: inside a chunk the integrity table names it; in the header or after the
    // blob table (the seal's part) only the digest shows it.
    struct Case {
        std::size_t at;
        std::string failure;  // "" when the integrity table covers no such byte
    } cases[] = {
        {0, ""},
        {207, ""},
        {208, "bytes 208 to 4303 (chunk 1 of 3)"},
        {4303, "bytes 208 to 4303 (chunk 1 of 3)"},
        {4304, "bytes 4304 to 8399 (chunk 2 of 3)"},
        {10207, "bytes 8400 to 10207 (chunk 3 of 3)"},
        {10208, ""},
        {f.bytes.size() - 1, ""},
    };
    for (const auto& c : cases) {
        std::string changed = f.bytes;
        changed[c.at] ^= 0x20;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
            std::string digest;
            const std::string failure = f.Check(changed, piece, &digest);
            if (c.failure.empty()) {
                EXPECT_EQ(failure, "") << "byte " << c.at;
                EXPECT_NE(digest, want) << "byte " << c.at << ": the digest missed it";
            } else {
                EXPECT_NE(failure.find("damaged"), std::string::npos) << failure;
                EXPECT_NE(failure.find(c.failure), std::string::npos) << "byte " << c.at << ": " << failure;
            }
        }
    }
    EXPECT_NE(f.Check(f.bytes.substr(0, 9000), 4096).find("ends before"), std::string::npos);
    // One chunk over everything, and a chunk of every byte.
    EXPECT_EQ(CheckedFile(1u << 20).Check(CheckedFile(1u << 20).bytes, 333), "");
    EXPECT_EQ(CheckedFile(1).Check(CheckedFile(1).bytes, 4096), "");
}

// What wimlib's read_integrity_table refuses is refused here.
TEST(WholeImageCheck, ReadsTheIntegrityTableAsWimlibDoes) {
    const CheckedFile f;
    const auto withField = [&](std::size_t at, uint32_t v) {
        std::string t = f.table;
        t.replace(at, 4, CheckedFile::Le32(v));
        return t;
    };
    struct Case {
        const char* what;
        std::string table;
    } cases[] = {
        {"shorter than its fields", f.table.substr(0, 11)},
        {"size field differs from the resource", withField(0, static_cast<uint32_t>(f.table.size() + 20))},
        {"a digest missing", f.table.substr(0, f.table.size() - 20)},
        {"one chunk too many", withField(0, static_cast<uint32_t>(f.table.size() + 20)) + std::string(20, '\0')},
        {"chunk size 0", withField(8, 0)},
        {"chunk size for another count", withField(8, 8192)},
    };
    std::string why;
    ASSERT_TRUE(ParseIntegrityTable(f.table, CheckedFile::kCheckedEnd, why).has_value()) << why;
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseIntegrityTable(c.table, CheckedFile::kCheckedEnd, why).has_value()) << c.what;
        EXPECT_NE(why.find("integrity table is invalid"), std::string::npos) << c.what << ": " << why;
    }
    WimLayout inside;
    inside.blobTable = {100, 50};
    EXPECT_FALSE(IntegrityCheckedEnd(inside, why).has_value());
}

// An NTFS $Boot as mkntfs lays it out for a partition at `hidden` with `sectors` sectors.
std::string NtfsBoot(uint32_t hidden, uint64_t sectors, char codeFill) {
    std::string b(kBootCodeBytes, codeFill);
    b.replace(0, 11, std::string("\xEB\x52\x90NTFS    ", 11));
    b.replace(0x0B, 0x54 - 0x0B, std::string(0x54 - 0x0B, '\0'));
    const auto put = [&](std::size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(0x0B, 512, 2);
    put(0x18, 63, 2);
    put(0x1A, 255, 2);
    put(0x1C, hidden, 4);
    put(0x28, sectors, 8);
    b[510] = '\x55';
    b[511] = '\xAA';
    return b;
}

TEST(BootSector, KeepsTheNewParametersAndTheImagesCode) {
    const std::string fresh = NtfsBoot(4096, 200000, 'f');
    std::string code = NtfsBoot(2048, 100000, 'c');
    code[1000] = 'x';  // in sector 1
    const std::string merged = MergeBootCode(fresh, code);
    ASSERT_EQ(merged.size(), kBootCodeBytes);
    const auto p = ReadBootParameters(merged.substr(0, 512));
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->ntfs);
    EXPECT_EQ(p->hiddenSectors, 4096u);
    EXPECT_EQ(p->sectors, 200000u);
    EXPECT_EQ(merged.substr(0x54), code.substr(0x54));
    EXPECT_TRUE(IsPortableNtfsBoot(code));
}

TEST(BootSector, ReadsNtfsAndFatAndNothingElse) {
    std::string fat(512, '\0');
    fat[0x0B] = 0;
    fat[0x0C] = 2;
    fat[0x1C] = 63;
    fat.replace(0x52, 5, "FAT32");
    fat[0x20] = 0x10;
    fat[510] = '\x55';
    fat[511] = '\xAA';
    const auto p = ReadBootParameters(fat);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->ntfs);
    EXPECT_EQ(p->hiddenSectors, 63u);
    EXPECT_EQ(p->sectors, 16u);
    EXPECT_FALSE(IsPortableNtfsBoot(fat + std::string(kBootCodeBytes, '\0')));

    std::string noSignature = NtfsBoot(63, 10, 'c');
    noSignature[511] = 0;
    std::string oddSector = NtfsBoot(63, 10, 'c');
    oddSector[0x0B] = 0;
    oddSector[0x0C] = 3;  // 768 bytes
    for (const auto& s : {noSignature, oddSector, std::string(100, '\0')})
        EXPECT_FALSE(ReadBootParameters(s.substr(0, std::min<std::size_t>(512, s.size()))).has_value());
    EXPECT_FALSE(IsPortableNtfsBoot(NtfsBoot(63, 10, 'c').substr(0, 4096)));
}

}  // namespace
}  // namespace qw::imaging
