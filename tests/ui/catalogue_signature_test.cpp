// The signed catalogue through the program's own load: nginx on loopback serves the catalogue
// and its signature made by Debian's minisign; the check page judges them on a simulated PC
// whose working folder keeps the highest sequence number taken.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalogue/catalogue_signature.h"
#include "catalogue/minisign_tool.h"
#include "engine/servers.h"
#include "wizard_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kPassed = "检测通过！";
constexpr const char* kLoading = "正在读取服务器数据，请稍候....";
constexpr const char* kMissing = "错误：服务器的系统列表没有签名，已拒绝使用！";
constexpr const char* kInvalid = "错误：服务器的系统列表签名无效，已拒绝使用！";
constexpr const char* kOlder = "错误：服务器的系统列表比上次用过的旧，已拒绝使用！";
constexpr const char* kNoKey = "错误：没有可用的系统列表签名公钥，无法检测！";
constexpr const char* kUnsignedLine = "注意：按本机设置，系统列表未经签名校验！";

// Win7 carries its image's hash, XP none.
const std::string kCatalogue = "Win7|http://srv.test/a.jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b|" +
                               std::string(64, 'a') +
                               "\r\n"
                               "XP|http://srv.test/b.jpg|http://srv.test/b.gho|t|e|X86|b.gho|d|b\r\n";

class SignedCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(soft_);
        ASSERT_TRUE(maintainer_.ok());
        ASSERT_TRUE(other_.ok());
        ASSERT_TRUE(nginx_.Start(dir_.path() / "nginx", dir_.path() / "www", "8m"));
        keyId_ = KeyIdText(ParseMinisignKey(maintainer_.PublicKey()).value().id);
    }
    // The catalogue on the server, signed by `signer` (none: no signature file) with this
    // sequence number; `changed`: one byte of it changed after signing.
    void Publish(const MinisignTool* signer, const std::string& comment, bool legacy = false, bool changed = false) {
        fs::remove(catalogue_.string() + ".minisig");
        std::ofstream(catalogue_, std::ios::binary) << kCatalogue;
        if (signer) {
            ASSERT_TRUE(signer->Sign(catalogue_, comment, legacy));
        }
        if (changed) {
            std::string text = kCatalogue;
            text[text.find("X86")] = 'x';  // still a well-formed catalogue
            std::ofstream(catalogue_, std::ios::binary) << text;
        }
    }
    // A PC that already took a catalogue with this sequence number (0: none).
    void KeepBefore(WizardMachine& pc, uint64_t sequence) {
        if (sequence) pc.Write(SequenceFile(pc), "[sequence]\r\n" + keyId_ + "=" + std::to_string(sequence) + "\r\n");
    }
    std::string Kept(WizardMachine& pc) {
        return pc.platform().folders.ReadProfileString("sequence", keyId_, SequenceFile(pc));
    }
    static std::string SequenceFile(WizardMachine& pc) { return pc.state.WorkDir + "\\qwcatalog.ini"; }
    long SignatureRequests() {
        const std::string log = ReadAll(nginx_.accessLog());
        long n = 0;
        for (size_t at = log.find("xitongbiao.txt.minisig"); at != std::string::npos;
             at = log.find("xitongbiao.txt.minisig", at + 1))
            ++n;
        return n;
    }
    // nginx writes a request's log line after the response went out: the count may lag the
    // client by a moment, so it is read again until it reaches `expected`, a few seconds at most.
    long SignatureRequestsReaching(long expected) {
        long n = SignatureRequests();
        for (int i = 0; i < 100 && n < expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            n = SignatureRequests();
        }
        return n;
    }

    TempDir dir_;
    fs::path soft_ = dir_.path() / "www" / "soft";
    fs::path catalogue_ = soft_ / "xitongbiao.txt";
    MinisignTool maintainer_{dir_.path(), "maintainer"};
    MinisignTool other_{dir_.path(), "other"};
    std::string keyId_;
    Nginx nginx_;
};

TEST_F(SignedCatalogue, TheCheckTakesOnlyAGoodSignatureOfANewEnoughCatalogue) {
    const std::string seq = "qingwei-catalogue seq=";
    const struct {
        const char* name;
        const MinisignTool* signer;
        std::string comment;
        bool legacy;
        bool changed;
        bool carriesKey;  // the PC trusts the maintainer's key
        bool unsignedSetting;
        uint64_t keptBefore;
        const char* line;  // Label18; the cover says the same on a refusal
        const char* kept;  // the number kept afterwards ("": none)
    } cases[] = {
        {"good signature", &maintainer_, seq + "5", false, false, true, false, 0, kPassed, "5"},
        {"good signature with text after the number", &maintainer_, seq + "6 2024-05-01", false, false, true, false, 5,
         kPassed, "6"},
        {"the legacy form", &maintainer_, seq + "5", true, false, true, false, 0, kPassed, "5"},
        {"the same catalogue again", &maintainer_, seq + "5", false, false, true, false, 5, kPassed, "5"},
        {"one byte changed", &maintainer_, seq + "5", false, true, true, false, 0, kInvalid, ""},
        {"one byte changed, legacy form", &maintainer_, seq + "5", true, true, true, false, 0, kInvalid, ""},
        {"signature missing", nullptr, "", false, false, true, false, 0, kMissing, ""},
        {"another key", &other_, seq + "5", false, false, true, false, 0, kInvalid, ""},
        {"not a catalogue's trusted comment", &maintainer_, "xitongbiao.txt 2024-05-01", false, false, true, false, 0,
         kInvalid, ""},
        {"an older sequence number", &maintainer_, seq + "4", false, false, true, false, 5, kOlder, "5"},
        {"no key carried", &maintainer_, seq + "5", false, false, false, false, 0, kNoKey, ""},
        {"the unsigned setting", nullptr, "", false, false, false, true, 0, kPassed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(c.signer, c.comment, c.legacy, c.changed);
        WizardMachine pc;
        pc.state.SoftUrl = nginx_.Url("/files/soft/");
        pc.state.CatalogueKey = c.carriesKey ? maintainer_.PublicKey() : "";
        pc.state.CatalogueUnsigned = c.unsignedSetting ? 1 : 0;
        KeepBefore(pc, c.keptBefore);
        const long requestsBefore = SignatureRequests();
        pc.RunChecks();

        const bool passed = std::string(c.line) == kPassed;
        EXPECT_EQ(pc.main.ServerReachable(), passed);
        EXPECT_EQ(pc.main.at("Label18").caption, c.line);
        EXPECT_EQ(pc.main.at("Label18").textColour, passed ? ui::kBlack : ui::kRed);
        EXPECT_EQ(pc.Visible("Label19"), passed) << "the next button";
        EXPECT_EQ(pc.Visible("Label71"), !passed) << "the retry button";
        EXPECT_EQ(pc.main.at("Label31").caption, passed ? kLoading : c.line);
        EXPECT_EQ(pc.main.at("ScrollBox6").visible, !passed) << "the cover over the list";
        EXPECT_EQ(pc.main.catalogueEntries().size(), passed ? 2u : 0u) << "nothing of a refused catalogue is shown";
        EXPECT_EQ(pc.Visible("Label105"), c.unsignedSetting);
        if (c.unsignedSetting) {
            EXPECT_EQ(pc.main.at("Label105").caption, kUnsignedLine);
        }
        EXPECT_EQ(Kept(pc), c.kept);
        const long fetched = c.carriesKey && !c.unsignedSetting ? 1 : 0;
        EXPECT_EQ(SignatureRequestsReaching(requestsBefore + fetched) - requestsBefore, fetched)
            << "the signature is fetched exactly when it is asked for";
    }
}

TEST_F(SignedCatalogue, UnderAGoodSignatureAnEntryWithoutItsHashIsRefusedOnClick) {
    const struct {
        const char* name;
        bool signedCatalogue;
        const char* refusal;  // of XP, which carries no hash; nullptr: downloaded
    } cases[] = {
        {"signed", true, "错误：此系统没有校验值（SHA-256），无法核对下载的文件，请选择别的系统！"},
        {"unsigned by setting", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(c.signedCatalogue ? &maintainer_ : nullptr, "qingwei-catalogue seq=1");
        WizardMachine pc;
        pc.state.SoftUrl = nginx_.Url("/files/soft/");
        pc.state.CatalogueKey = maintainer_.PublicKey();
        pc.state.CatalogueUnsigned = c.signedCatalogue ? 0 : 1;
        pc.RunChecks();
        ASSERT_EQ(pc.main.catalogueEntries().size(), 2u);
        pc.Script({"4 100 100 1 0"});
        pc.ClearEvents();
        pc.main.Click("azxtla202");
        if (c.refusal) {
            EXPECT_EQ(pc.EventLines("message information "), Lines{std::string("信息: ") + c.refusal});
            EXPECT_TRUE(pc.EngineCalls().empty()) << "nothing downloaded";
        } else {
            EXPECT_TRUE(pc.EventLines("message information ").empty());
            ASSERT_FALSE(pc.EngineCalls().empty());
            EXPECT_EQ(pc.EngineCalls().at(0), "init");
        }
    }
    // The entry with its hash is downloaded under the signature.
    Publish(&maintainer_, "qingwei-catalogue seq=1");
    WizardMachine pc;
    pc.state.SoftUrl = nginx_.Url("/files/soft/");
    pc.state.CatalogueKey = maintainer_.PublicKey();
    pc.state.CatalogueUnsigned = 0;
    pc.RunChecks();
    pc.Script({"4 100 100 1 0"});
    pc.ClearEvents();
    pc.main.Click("azxtla201");
    EXPECT_TRUE(pc.EventLines("message information ").empty());
    ASSERT_FALSE(pc.EngineCalls().empty());
    EXPECT_EQ(pc.EngineCalls().at(0), "init");
}

}  // namespace
}  // namespace qw::test
