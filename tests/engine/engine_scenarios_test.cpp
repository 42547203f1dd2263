// The engine against real servers on loopback: nginx for plain files, ranges and a
// per-connection rate limit; our misbehaving server for cuts, stalls, errors, a server
// without ranges and a file that changes between runs.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "engine/engine_fixture.h"

namespace qw::test {
namespace {
namespace fs = std::filesystem;
using qwdl::DownloadJob;
using qwdl::JobOptions;
using qwdl::JobState;

class EngineScenarios : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directories(dir_->path() / "www");
        std::mt19937_64 rnd(12345);
        for (const auto& [name, size] : std::vector<std::pair<std::string, long>>{
                 {"big.bin", 24L << 20}, {"small.bin", 300000}, {"empty.bin", 0}, {"limited.bin", 8L << 20}}) {
            std::string bytes(static_cast<size_t>(size), '\0');
            for (auto& b : bytes) b = static_cast<char>(rnd());
            std::ofstream(dir_->path() / "www" / name, std::ios::binary) << bytes;
        }
        nginx_ = new Nginx;
        misbehaving_ = new MisbehavingServer;
        ASSERT_TRUE(nginx_->Start(dir_->path() / "nginx", dir_->path() / "www", "512k"));
        ASSERT_TRUE(misbehaving_->Start());
    }
    static void TearDownTestSuite() {
        delete nginx_;
        delete misbehaving_;
        delete dir_;
    }

protected:
    void SetUp() override {
        out_ = dir_->path() / ("out-" + std::to_string(++counter_));
        fs::create_directories(out_);
    }
    std::unique_ptr<DownloadJob> Job(const std::string& url, const std::string& name, JobOptions options = Quick()) {
        return std::make_unique<DownloadJob>(*http_, clock_, limiter_, url, (out_ / name).string(), options);
    }
    // On the real clock, so that a speed limit really slows the transfer down.
    std::unique_ptr<DownloadJob> SlowJob(const std::string& url, const std::string& name) {
        return std::make_unique<DownloadJob>(*http_, realClock_, limiter_, url, (out_ / name).string(), Quick());
    }
    static JobOptions Quick() {
        JobOptions o;
        o.stallMs = 1500;
        o.maxAttempts = 4;
        o.recordEveryMs = 200;
        return o;
    }
    std::string Www(const std::string& name) { return ReadFileBytes(dir_->path() / "www" / name); }
    // No partial or record left beside a finished file.
    bool OnlyTarget(const std::string& name) {
        return fs::exists(out_ / name) && !fs::exists(out_ / (name + ".qwpart")) &&
               !fs::exists(out_ / (name + ".qwctl"));
    }
    long Count206(const std::string& path) {
        std::ifstream log(nginx_->accessLog());
        long n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(path) != std::string::npos && line.find("\" 206 ") != std::string::npos) ++n;
        return n;
    }

    static TempDir* dir_;
    static Nginx* nginx_;
    static MisbehavingServer* misbehaving_;
    static int counter_;
    fs::path out_;
    std::unique_ptr<qwdl::HttpClient> http_ = qwdl::MakePlatformHttpClient();
    FastClock clock_;
    qwdl::RealClock realClock_;
    qwdl::RateLimiter limiter_;
};
TempDir* EngineScenarios::dir_ = nullptr;
Nginx* EngineScenarios::nginx_ = nullptr;
MisbehavingServer* EngineScenarios::misbehaving_ = nullptr;
int EngineScenarios::counter_ = 0;

TEST_F(EngineScenarios, PlainFilesFromNginxArriveWhole) {
    struct Case {
        const char* name;
        long min206;  // requests answered with a range
    } cases[] = {{"big.bin", 4}, {"small.bin", 1}, {"empty.bin", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = Job(nginx_->Url(std::string("/files/") + c.name), c.name);
        const auto r = RunToEnd(*job, out_ / c.name);
        EXPECT_EQ(r.last.state, JobState::kComplete);
        EXPECT_FALSE(r.finalNameSeenEarly);
        EXPECT_TRUE(OnlyTarget(c.name));
        EXPECT_EQ(ReadFileBytes(out_ / c.name), Www(c.name));
        EXPECT_EQ(r.last.received, static_cast<int64_t>(Www(c.name).size()));
        EXPECT_GE(Count206(std::string("/files/") + c.name), c.min206);
    }
}

// nginx gives each connection 512 KiB/s after a first second at full speed: one stream
// needs 15 s for the 8 MiB file, four segments about 3 s.
TEST_F(EngineScenarios, SegmentsBeatAPerConnectionLimit) {
    auto job = Job(nginx_->Url("/limited/limited.bin"), "limited.bin");
    const auto started = std::chrono::steady_clock::now();
    const auto r = RunToEnd(*job, out_ / "limited.bin");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "limited.bin"), Www("limited.bin"));
    EXPECT_GE(Count206("/limited/limited.bin"), 4);
    EXPECT_LT(seconds, 7.0);
}

// The misbehaving server limits each connection to 1 MiB/s, so four connections need two
// seconds for 8 MiB. Pieces are small here so the new connections find work in a small file.
JobOptions Adaptive() {
    JobOptions o;
    o.stallMs = 3000;
    o.maxAttempts = 4;
    o.recordEveryMs = 200;
    o.requestBytes = 256 << 10;
    o.minSegment = 256 << 10;
    return o;
}

TEST_F(EngineScenarios, ConnectionsGrowWhileTheServerLimitsEachOne) {
    const long size = 8L << 20;
    auto job = std::make_unique<DownloadJob>(*http_, realClock_, limiter_, misbehaving_->Url("/paced/8388608/paced1"),
                                             (out_ / "image.gho").string(), Adaptive());
    const auto r = RunToEnd(*job, out_ / "image.gho", 20000);
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(size, 0));
    const auto [most, refused] = misbehaving_->Connections("paced1");
    // More than four at once: the engine grew because the link rewarded it (the speed it
    // reaches is measured in bench/, not here).
    EXPECT_GT(most, 4);
    EXPECT_LE(most, 16);
    EXPECT_EQ(refused, 0);
}

// The server takes four connections for a name; a fifth is answered 503 or 429, or closed
// unanswered. The task backs off to four without a failed attempt and without asking again.
TEST_F(EngineScenarios, AServerThatRefusesAFifthConnectionIsNotPunished) {
    const long size = 4L << 20;
    for (const std::string mode : {"cap503", "cap429", "capdrop"}) {
        SCOPED_TRACE(mode);
        auto job = std::make_unique<DownloadJob>(*http_, realClock_, limiter_,
                                                 misbehaving_->Url("/" + mode + "/4194304/" + mode),
                                                 (out_ / "image.gho").string(), Adaptive());
        const auto r = RunToEnd(*job, out_ / "image.gho", 20000);
        EXPECT_EQ(r.last.state, JobState::kComplete);
        EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(size, 0));
        const auto [most, refused] = misbehaving_->Connections(mode);
        EXPECT_EQ(most, 4);
        EXPECT_GE(refused, 1);  // it did try a fifth
        // Held once refused: at most the one step's twelve extra connections were turned away.
        EXPECT_LE(refused, 12) << misbehaving_->Stats(mode).first << " requests";
        fs::remove(out_ / "image.gho");
    }
}

TEST_F(EngineScenarios, MisbehavingServersStillGiveTheRightBytes) {
    struct Case {
        const char* path;
        long size;
        JobState state;
    } cases[] = {
        {"/cut/5000000/cut1", 5000000, JobState::kComplete},
        {"/stall/3000000/stall1", 3000000, JobState::kComplete},
        {"/flaky/4000000/flaky1", 4000000, JobState::kComplete},
        {"/noranges/3000000/noranges1", 3000000, JobState::kComplete},
        {"/noranges/0/noranges0", 0, JobState::kComplete},
        {"/missing/1000/missing1", 1000, JobState::kFailed},
        {"/fail/1000/fail1", 1000, JobState::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto job = Job(misbehaving_->Url(c.path), "image.gho");
        const auto r = RunToEnd(*job, out_ / "image.gho");
        EXPECT_EQ(r.last.state, c.state);
        EXPECT_FALSE(r.finalNameSeenEarly);
        if (c.state == JobState::kComplete) {
            EXPECT_TRUE(OnlyTarget("image.gho"));
            EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(c.size, 0));
        } else {
            EXPECT_FALSE(fs::exists(out_ / "image.gho"));
        }
        fs::remove(out_ / "image.gho");
    }
    // A 404 fails at once; server errors are retried a bounded number of times.
    EXPECT_EQ(misbehaving_->Stats("missing1").first, 1);
    EXPECT_EQ(misbehaving_->Stats("fail1").first, Quick().maxAttempts);
}

// Stops the job once at least `bytes` arrived; the partial and its record stay.
void StopAfter(DownloadJob& job, int64_t bytes) {
    job.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (job.Query().received < bytes && job.Query().state == JobState::kRunning &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    job.Stop();
}

TEST_F(EngineScenarios, ResumesAfterTheProgramEndedAndStartedAgain) {
    const long size = 6000000;
    {
        auto job = SlowJob(misbehaving_->Url("/ok/6000000/resume1"), "image.gho");
        limiter_.SetBytesPerSecond(4 << 20);  // slow enough to stop half-way
        StopAfter(*job, size / 2);
        EXPECT_EQ(job->Query().state, JobState::kStopped);
    }  // the job is gone, as with the program ended
    EXPECT_FALSE(fs::exists(out_ / "image.gho"));
    EXPECT_TRUE(fs::exists(out_ / "image.gho.qwpart"));
    EXPECT_TRUE(fs::exists(out_ / "image.gho.qwctl"));
    const long sentBefore = misbehaving_->Stats("resume1").second;
    limiter_.SetBytesPerSecond(0);
    auto job = Job(misbehaving_->Url("/ok/6000000/resume1"), "image.gho");
    const auto r = RunToEnd(*job, out_ / "image.gho");
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(size, 0));
    // The second run fetched only what the first had not (plus what was in flight).
    const long sentAfter = misbehaving_->Stats("resume1").second - sentBefore;
    EXPECT_LT(sentAfter, size - size / 2 + (2 << 20));
    EXPECT_TRUE(OnlyTarget("image.gho"));
}

// Every byte is asked for once: a connection that runs out of work takes over bytes
// nobody requested yet, and a stop keeps what is already on its way. The server's count
// of body bytes sent over a stop and a resume is the file plus a few one-byte probes.
TEST_F(EngineScenarios, NoByteIsFetchedTwice) {
    const long size = 24L << 20;
    JobOptions options = Quick();
    options.stopGraceMs = 5000;  // generous on a busy machine; the bytes come at once
    {
        auto job = std::make_unique<DownloadJob>(*http_, realClock_, limiter_, misbehaving_->Url("/ok/25165824/once1"),
                                                 (out_ / "image.gho").string(), options);
        limiter_.SetBytesPerSecond(16 << 20);
        StopAfter(*job, size / 3);
        EXPECT_EQ(job->Query().state, JobState::kStopped);
    }
    limiter_.SetBytesPerSecond(0);
    auto job = Job(misbehaving_->Url("/ok/25165824/once1"), "image.gho", options);
    const auto r = RunToEnd(*job, out_ / "image.gho");
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(size, 0));
    const auto [requests, sent] = misbehaving_->Stats("once1");
    EXPECT_GE(sent, size);
    EXPECT_LE(sent, size + requests);  // at most a byte per request more: the probes
}

TEST_F(EngineScenarios, AFileChangedOnTheServerStartsAgainFromZero) {
    const long size = 5000000;
    {
        auto job = SlowJob(misbehaving_->Url("/changing/5000000/change1"), "image.gho");
        limiter_.SetBytesPerSecond(4 << 20);
        StopAfter(*job, size / 2);
    }
    limiter_.SetBytesPerSecond(0);
    ASSERT_TRUE(fs::exists(out_ / "image.gho.qwctl"));
    ASSERT_TRUE(misbehaving_->Bump("change1"));
    auto job = Job(misbehaving_->Url("/changing/5000000/change1"), "image.gho");
    const auto r = RunToEnd(*job, out_ / "image.gho");
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "image.gho"), MisbehavingServer::Body(size, 1));
}

TEST_F(EngineScenarios, ABrokenRecordIsNeverTrusted) {
    // A stale partial of the wrong content with a record that claims nothing is missing
    // for another address: the engine must not reuse it.
    std::ofstream(out_ / "small.bin.qwpart", std::ios::binary) << std::string(300000, 'x');
    std::ofstream(out_ / "small.bin.qwctl")
        << "qwdl-control 1\nurl http://elsewhere/\nlength 300000\nvalidator \"x\"\nend\n";
    auto job = Job(nginx_->Url("/files/small.bin"), "small.bin");
    const auto r = RunToEnd(*job, out_ / "small.bin");
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "small.bin"), Www("small.bin"));
}

// A disk that fills up half-way fails the task (status 1) and keeps the partial and its
// record, so the download goes on from there once there is room. The full disk is a file
// size limit in a child process: writes past it fail as on a full disk.
TEST_F(EngineScenarios, AFullDiskFailsAndKeepsThePartialForLater) {
    const std::string url = nginx_->Url("/files/big.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10L << 20, 10L << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto job = Job(url, "big.bin");
        const auto r = RunToEnd(*job, out_ / "big.bin");
        _exit(static_cast<int>(r.last.state));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(JobState::kFailed));
    EXPECT_FALSE(fs::exists(out_ / "big.bin"));
    EXPECT_TRUE(fs::exists(out_ / "big.bin.qwpart"));
    EXPECT_TRUE(fs::exists(out_ / "big.bin.qwctl"));

    auto job = Job(url, "big.bin");
    const auto r = RunToEnd(*job, out_ / "big.bin");
    EXPECT_EQ(r.last.state, JobState::kComplete);
    EXPECT_EQ(ReadFileBytes(out_ / "big.bin"), Www("big.bin"));
    EXPECT_TRUE(OnlyTarget("big.bin"));
}

}  // namespace
}  // namespace qw::test
