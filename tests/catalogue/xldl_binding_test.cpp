// The binding to the download engine: record layouts, the lookup order, which names are
// required, and binding real libraries on the host (our engine and stand-ins).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "catalogue/xldl.h"
#include "platform/sim/sim_libraries.h"

namespace qw {
namespace {

// A library in memory that records the names asked for and answers for `present` only.
class RecordingLibraries : public Libraries {
public:
    // Names that Symbol finds. A test fills this before binding; any other name gives null, as for
    // a library that does not export it.
    std::vector<std::string> present;
    std::vector<std::string> asked;
    int loads = 0;
    bool fail = false;
    std::unique_ptr<Library> Load(const std::string& path) override {
        // Counted before the failure check, so failed attempts count as loads too.
        ++loads;
        lastPath = path;
        if (fail) return nullptr;
        return std::make_unique<Lib>(*this);
    }
    std::string lastPath;

private:
    struct Lib : Library {
        // Keeps a reference to the recorder, which must outlive the library. The tests declare the
        // recorder before the binding, so it is destroyed after it.
        explicit Lib(RecordingLibraries& o) : owner(o) {}
        void* Symbol(const std::string& name) override {
            owner.asked.push_back(name);
            // The address returned only serves as a value that is not null. It is no function, so
            // a test using this recorder must not call through the binding.
            for (const auto& p : owner.present)
                if (p == name) return &owner;
            return nullptr;
        }
        RecordingLibraries& owner;
    };
};

std::vector<std::string> AllNames() { return {kEngineFunctionNames.begin(), kEngineFunctionNames.end()}; }

TEST(EngineBinding, RecordsStartAsTheProgramSetsThem) {
    DownloadTaskParam param;
    // A fill that is not zero exposes each byte the initialiser leaves untouched.
    std::memset(&param, 0xAB, sizeof param);
    InitTaskParam(param);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&param);
    // Pairs of byte offset and expected 32-bit value; all bytes outside these words must be zero.
    const std::vector<std::pair<size_t, int32_t>> words = {{18096, 0}, {18356, 0}, {18360, 5}, {18364, 0}, {18368, -1}};
    for (size_t i = 0; i < sizeof param; ++i) {
        bool inWord = false;
        for (const auto& [at, value] : words) {
            if (i >= at && i < at + 4) {
                inWord = true;
                // Picks the value's byte for this offset, lowest first: 5 at 18360 gives 05 and
                // then three zeros, and -1 at 18368 gives four times FF.
                EXPECT_EQ(bytes[i], static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * (i - at)))) << i;
            }
        }
        if (!inWord) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }

    DownloadTaskInfo info;
    std::memset(&info, 0xCD, sizeof info);
    InitTaskInfo(info);
    const auto* ib = reinterpret_cast<const uint8_t*>(&info);
    // Only the first byte is set, to 2; the rest of the record must be cleared over the 0xCD fill.
    EXPECT_EQ(ib[0], 2);
    for (size_t i = 1; i < sizeof info; ++i) ASSERT_EQ(ib[i], 0) << "byte " << i;
}

TEST(EngineBinding, TaskTextsAreUtf16AndLengthsAreChecked) {
    DownloadTaskParam param;
    // The record is not initialised beforehand, so the words checked at the end of this block show
    // that filling it also sets the defaults.
    ASSERT_TRUE(FillTaskParam(param, "http://h/青苇.gho", "青苇.gho", "C:\\QWGhost\\System"));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&param);
    const uint8_t url[] = {'h', 0, 't', 0, 't', 0, 'p', 0};
    // The address starts at byte 4, two bytes to a character.
    EXPECT_EQ(std::memcmp(bytes + 4, url, sizeof url), 0);
    EXPECT_EQ(std::u16string(param.fileName), u"青苇.gho");
    EXPECT_EQ(bytes[16532], 0x52);  // 青 is U+9752, little-endian
    EXPECT_EQ(bytes[16533], 0x97);
    EXPECT_EQ(std::u16string(param.folder), u"C:\\QWGhost\\System");
    EXPECT_EQ(param.word18360, 5);
    EXPECT_EQ(param.word18368, -1);

    // The first case sits exactly at the three limits of 2083, 259 and 259 units; each of the
    // others goes one unit over a single limit.
    struct Case {
        size_t urlUnits, nameUnits, folderUnits;
        bool ok;
    } cases[] = {{2083, 259, 259, true}, {2084, 1, 1, false}, {10, 260, 1, false}, {10, 1, 260, false}};
    for (const auto& c : cases) {
        // 苇 is one UTF-16 unit but three UTF-8 bytes: the limits count units.
        std::string name;
        // At 259 units the name is 777 bytes of UTF-8, so a limit counted in bytes would wrongly
        // refuse the first case.
        for (size_t i = 0; i < c.nameUnits; ++i) name += "苇";
        const bool ok = FillTaskParam(param, std::string(c.urlUnits, 'u'), name, std::string(c.folderUnits, 'f'));
        EXPECT_EQ(ok, c.ok) << c.urlUnits << " " << c.nameUnits << " " << c.folderUnits;
        if (!ok) {
            // The record still held the 2083-unit address of the first case, so a refusal must
            // clear it and not merely leave it alone.
            EXPECT_EQ(param.url[0], 0);
        }
    }
    // The four-byte character becomes a surrogate pair, and the lone lead byte at the end becomes
    // the replacement character instead of being dropped.
    EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80\xC3"), u"a\U0001F600\uFFFD");
}

TEST(EngineBinding, LooksUpTheTwentyNamesInOrder) {
    RecordingLibraries libs;
    libs.present = AllNames();
    EngineBinding binding;
    ASSERT_TRUE(BindDownloadEngine(libs, binding, "C:\\t\\~tmpxunlei\\xldl.dll", false));
    // Compares the whole list, so a name skipped, asked twice or asked out of order fails.
    EXPECT_EQ(libs.asked, AllNames());
    EXPECT_EQ(libs.lastPath, "C:\\t\\~tmpxunlei\\xldl.dll");
    EXPECT_TRUE(binding.bound);
    for (void* f : binding.functions) EXPECT_NE(f, nullptr);

    // Bound already: nothing is loaded again unless asked to reload.
    EXPECT_TRUE(BindDownloadEngine(libs, binding, "other", false));
    // The second call succeeds without looking at its path, because the binding is already bound.
    EXPECT_EQ(libs.loads, 1);
    EXPECT_TRUE(BindDownloadEngine(libs, binding, "other", true));
    EXPECT_EQ(libs.loads, 2);

    // Unbinding clears the flag, the module and the pointers together, so no stale function can be
    // reached through the binding.
    UnbindDownloadEngine(binding);
    EXPECT_FALSE(binding.bound);
    EXPECT_EQ(binding.module, nullptr);
    for (void* f : binding.functions) EXPECT_EQ(f, nullptr);
}

TEST(EngineBinding, OnlyTheFiveCalledFunctionsAreRequired) {
    const std::vector<std::string> required = {"XL_Init", "XL_UnInit", "XL_CreateTask", "XL_StartTask",
                                               "XL_QueryTaskInfoEx"};
    {
        RecordingLibraries libs;
        libs.present = required;
        EngineBinding binding;
        EXPECT_TRUE(BindDownloadEngine(libs, binding, "x", false));
    }
    // Leaves out one required name at a time. The library loads, yet the bind must fail and drop
    // the module again, with nothing left half bound.
    for (const auto& missing : required) {
        RecordingLibraries libs;
        for (const auto& n : required)
            if (n != missing) libs.present.push_back(n);
        EngineBinding binding;
        EXPECT_FALSE(BindDownloadEngine(libs, binding, "x", false)) << missing;
        EXPECT_FALSE(binding.bound);
        EXPECT_EQ(binding.module, nullptr);
    }
    RecordingLibraries unloadable;
    // Here the load itself fails, before any name can be looked up.
    unloadable.fail = true;
    EngineBinding binding;
    EXPECT_FALSE(BindDownloadEngine(unloadable, binding, "x", false));
    EXPECT_FALSE(binding.bound);
}

TEST(EngineBinding, BindsRealLibrariesOnTheHost) {
    sim::HostLibraries libs;
    {
        EngineBinding binding;
        ASSERT_TRUE(BindDownloadEngine(libs, binding, QW_ENGINE_LIBRARY, false));
        // Our engine offers what the program calls and a few more; the rest stay unexported.
        for (size_t i = 0; i < kEngineFunctionNames.size(); ++i) {
            // The pointers stand at the same index as their names. Null entries are accepted for
            // names that are not required, so a caller must check those before use.
            const bool offered = i == kXlInit || i == kXlUnInit || i == kXlCreateTask || i == kXlDeleteTask ||
                                 i == kXlStartTask || i == kXlStopTask || i == kXlQueryTaskInfoEx ||
                                 i == kXlSetSpeedLimit || i == kXlSetUserAgent;
            EXPECT_EQ(binding.functions[i] != nullptr, offered) << kEngineFunctionNames[i];
        }
        EXPECT_NE(binding.init()(), 0);
        // A task the engine cannot run is refused with handle 0.
        DownloadTaskParam param;
        // Filling checks only the lengths, so ".." as a name passes here and it is the engine that
        // refuses it; the same holds for the empty folder below.
        ASSERT_TRUE(FillTaskParam(param, "http://127.0.0.1:9/x", "..", "/tmp"));
        EXPECT_EQ(binding.createTask()(&param), 0u);
        ASSERT_TRUE(FillTaskParam(param, "http://127.0.0.1:9/x", "x.gho", ""));
        EXPECT_EQ(binding.createTask()(&param), 0u);
        // Has to come before unbinding, which clears the pointer this call goes through.
        binding.unInit()();
        UnbindDownloadEngine(binding);
    }
    {
        EngineBinding binding;
        // One binding serves all three attempts: a failed bind leaves it unbound, so the next call
        // really tries to load.
        EXPECT_FALSE(BindDownloadEngine(libs, binding, QW_STUB_WITHOUT_START, false));
        EXPECT_FALSE(BindDownloadEngine(libs, binding, "/nonexistent/xldl.dll", false));
        EXPECT_FALSE(BindDownloadEngine(libs, binding, "xldl.dll", false));  // never a search of the system's folders
    }
    {
        EngineBinding binding;
        // Binding succeeds although this library's XL_Init gives 0. Whether the engine is ready is
        // known only from calling init, so a caller must check its result as well.
        ASSERT_TRUE(BindDownloadEngine(libs, binding, QW_STUB_NOT_READY, false));
        EXPECT_EQ(binding.init()(), 0);
    }
}

}  // namespace
}  // namespace qw
