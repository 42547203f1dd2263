// Whether a failed restore had begun changing its partition: the boot-time tool's exit status
// (1 untouched, 3 touched) and so whether the runner keeps the job for another attempt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "image_ops.h"

namespace qw::imaging {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ApplyStatus : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qw-apply-status-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const fs::path source = dir_ / "source.img";
        fs::resize_file(Touch(source), 32 << 20);
        ASSERT_EQ(std::system(("mkntfs -F -Q -q -p 2048 -H 255 -S 63 " + source.string() + " >/dev/null 2>&1").c_str()), 0);
        image_ = (dir_ / "image.gho").string();
        CaptureOptions o;
        o.compression = 1;
        const OpResult r = CaptureImage(source.string(), image_, o);
        ASSERT_TRUE(r.ok) << r.reason;
        target_ = dir_ / "target.img";
        fs::resize_file(Touch(target_), 48 << 20);
        std::ofstream(target_, std::ios::binary | std::ios::in) << "the old partition's first bytes";
    }
    void TearDown() override { fs::remove_all(dir_); }
    static fs::path Touch(const fs::path& p) {
        std::ofstream(p, std::ios::binary);
        return p;
    }
    fs::path dir_, target_;
    std::string image_;
};

TEST_F(ApplyStatus, AFailureBeforeTheFormatLeavesThePartitionAndSaysSo) {
    struct Case {
        const char* name;
        std::string image;
        int index;
        uint64_t size;
    } cases[] = {
        {"no such image", (dir_ / "missing.gho").string(), 1, 48 << 20},
        {"no such partition in the image", image_, 7, 48 << 20},
        {"partition too small", image_, 1, 4 << 20},
    };
    for (const auto& c : cases) {
        fs::resize_file(target_, c.size);
        const std::string start = Bytes(target_);
        ApplyOptions o;
        const OpResult r = ApplyImage(c.image, c.index, target_.string(), o);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.targetTouched) << c.name << ": " << r.reason;
        EXPECT_EQ(Bytes(target_), start) << c.name;
    }
}

TEST_F(ApplyStatus, AFailureFromTheFormatOnSaysThePartitionWasTouched) {
    ApplyOptions o;
    o.mkntfs = "/bin/false";  // the format itself fails
    const OpResult r = ApplyImage(image_, 1, target_.string(), o);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.targetTouched) << r.reason;
    EXPECT_NE(r.reason.find("formatting"), std::string::npos) << r.reason;
    const OpResult done = ApplyImage(image_, 1, target_.string(), ApplyOptions{});
    EXPECT_TRUE(done.ok) << done.reason;
    EXPECT_FALSE(done.targetTouched);
}

// A BitLocker-encrypted target: the format takes it whole, and what it held (the signature,
// bytes that are no file system) is gone; the image's boot code is in place.
TEST_F(ApplyStatus, AnEncryptedTargetIsFormattedAndTakesTheImage) {
    std::string locked(48 << 20, '\0');
    uint32_t x = 88172645u;
    for (auto& c : locked) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    locked.replace(3, 8, "-FVE-FS-");
    std::ofstream(target_, std::ios::binary | std::ios::trunc) << locked;
    ApplyOptions o;
    o.targetEncrypted = true;
    const OpResult r = ApplyImage(image_, 1, target_.string(), o);
    ASSERT_TRUE(r.ok) << r.reason;
    const std::string after = Bytes(target_);
    EXPECT_EQ(after.substr(3, 8), "NTFS    ");
    // Sectors 1 to 15 hold the captured volume's boot code.
    EXPECT_EQ(after.substr(512, 15 * 512), Bytes(dir_ / "source.img").substr(512, 15 * 512));
}

}  // namespace
}  // namespace qw::imaging
