// The expanded size the staging reads from a WIM's own XML data, against WIMs that wimlib's
// wimcapture made, and the files it must refuse: a header that is no WIM's, a split or
// compressed XML resource, a file cut short.
#include "platform/wim_expanded_size.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace qw {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

RangeRead Reader(const std::string& file) {
    return [file](uint64_t offset, size_t length) -> std::optional<std::string> {
        if (offset > file.size() || file.size() - offset < length) return std::nullopt;
        return file.substr(static_cast<size_t>(offset), length);
    };
}

class WimExpandedSize : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qw-wim-size-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        // Two images: 1 holds 3 files (10 + 200000 + 0 bytes), 2 one more file of 5000 bytes.
        Put(dir_ / "one/a.txt", std::string(10, 'a'));
        Put(dir_ / "one/Windows/big.bin", std::string(200000, 'b'));
        Put(dir_ / "one/empty", "");
        fs::copy(dir_ / "one", dir_ / "two", fs::copy_options::recursive);
        Put(dir_ / "two/more.bin", std::string(5000, 'm'));
        const std::string wim = (dir_ / "t.wim").string();
        ASSERT_EQ(std::system(("wimcapture " + (dir_ / "one").string() + " " + wim + " >/dev/null && wimappend " +
                               (dir_ / "two").string() + " " + wim + " >/dev/null")
                                  .c_str()),
                  0);
        wim_ = ReadAll(wim);
        ASSERT_GT(wim_.size(), kWimHeaderBytes);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string wim_;
};

TEST_F(WimExpandedSize, ReadsEachImagesTotalOfFileBytes) {
    EXPECT_EQ(WimImageTotalBytes(Reader(wim_), 1), std::optional<uint64_t>(200010));
    EXPECT_EQ(WimImageTotalBytes(Reader(wim_), 2), std::optional<uint64_t>(205010));
    EXPECT_EQ(WimImageTotalBytes(Reader(wim_), 3), std::nullopt) << "no third image";
}

TEST_F(WimExpandedSize, RefusesWhatIsNoWholeUncompressedWim) {
    const auto changed = [&](size_t at, char byte) {
        std::string w = wim_;
        w[at] = byte;
        return w;
    };
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"another magic", changed(0, 'X')},
        {"part 2 of a split WIM", changed(40, 2)},
        {"a split WIM of 2 parts", changed(42, 2)},
        {"compressed XML data", changed(72 + 7, static_cast<char>(wim_[72 + 7] | 0x04))},
        {"the XML data cut short", wim_.substr(0, wim_.size() - 4)},
        {"only the header", wim_.substr(0, kWimHeaderBytes)},
        {"no header", wim_.substr(0, 100)},
    };
    for (const auto& c : cases) EXPECT_EQ(WimImageTotalBytes(Reader(c.file), 1), std::nullopt) << c.what;
}

}  // namespace
}  // namespace qw
