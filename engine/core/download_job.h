#pragma once
// One download: parallel segments over several connections when the server answers
// ranges, as many as the link rewards (see ConnectionGovernor), one stream otherwise. Bytes go to a partial file beside the target with a
// control record; the target's name appears only when every byte arrived.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/control_record.h"
#include "core/file_io.h"
#include "core/http.h"
#include "core/rate_limiter.h"
#include "core/speed_meter.h"

namespace qwdl {

struct JobOptions {
    int connections = 4;      // to start with
    int maxConnections = 16;  // grown to while the speed rises with them
    int64_t growSettleMs = 50;
    int64_t growWindowMs = 150;       // the speed at the start count is measured over this long
    int64_t growJudgeWindowMs = 400;  // and after a step, over this long
    int64_t minSegment = 1 << 20;  // a segment is never split below this
    // One request asks for at most this much, so a connection that runs out of work takes
    // over bytes nobody asked for yet instead of bytes the server is already sending.
    int64_t requestBytes = 4 << 20;
    // On a stop, bytes already on their way are still taken for this long, so a resume does
    // not fetch them again.
    int64_t stopGraceMs = 250;
    int maxAttempts = 8;           // consecutive failed attempts without progress
    int64_t stallMs = 30000;       // no byte for this long: reconnect
    int64_t backoffFirstMs = 1000;
    int64_t backoffMaxMs = 30000;
    int64_t recordEveryMs = 2000;
    std::string userAgent = "qwdl/1.0";
};

enum class JobState : uint8_t { kIdle = 0, kFailed = 1, kRunning = 2, kStopped = 3, kComplete = 4 };

struct JobSnapshot {
    JobState state = JobState::kIdle;
    int64_t total = 0;  // 0 while unknown
    int64_t received = 0;
    int64_t speed = 0;  // bytes per second, moving average
};

// Names beside the target.
std::string PartPathOf(const std::string& target);
std::string RecordPathOf(const std::string& target);

class DownloadJob {
public:
    DownloadJob(HttpClient& http, Clock& clock, RateLimiter& limiter, std::string url, std::string target,
                JobOptions options = {});
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // Starts in the background; a second start while running does nothing.
    void Start();
    // Ends the work and waits for it; the partial file and its record stay for a resume.
    void Stop();
    // Safe from any thread while the work goes on.
    JobSnapshot Query();

private:
    enum class Result { kDone, kFatal, kStopped, kRetry, kRestart };
    struct Segment {
        int64_t pos;
        int64_t end;
        bool owned;
        int64_t asked = 0;  // end of the bytes requested so far; never split below it
    };
    class SegmentSink;
    class StreamSink;
    class ProbeSink;

    void Run();
    Result Attempt();
    Result RunSegments(std::vector<ByteRange> missing, std::unique_ptr<HttpConnection> first);
    Result RunStream();
    void Worker(std::unique_ptr<HttpConnection> connection);
    bool ClaimSegment(size_t& index);
    bool ClaimableWork() const;  // with m_ held
    int64_t RequestSize() const;  // with m_ held
    // With m_ held: a worker beyond the wanted count leaves; true when it did.
    bool Retire(size_t index, bool flowing);
    Result Finish();
    void SaveRecord();
    void Fail(Result why);
    bool Stopping() const { return stop_.load(); }
    // A segment's transfer ends: stopped, and the grace for bytes in flight is over.
    bool HangUp() { return Stopping() && clock_.NowMs() - stopAt_.load() >= options_.stopGraceMs; }
    int64_t Backoff(int failures) const;
    bool Pause(int64_t ms);

    HttpClient& http_;
    Clock& clock_;
    RateLimiter& limiter_;
    const std::string url_;
    const std::string target_;
    const JobOptions options_;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> stopAt_{0};
    std::mutex m_;  // guards everything below
    JobState state_ = JobState::kIdle;
    int64_t total_ = 0;
    int64_t received_ = 0;
    std::string validator_;
    bool keepRecord_ = false;
    std::vector<Segment> segments_;
    Result workerFailure_ = Result::kDone;  // first failure a worker ran into
    int live_ = 0;     // workers running
    int flowing_ = 0;  // of them, those whose connection delivered
    int wanted_ = 0;   // workers the governor wants
    int ceiling_ = 0;  // lowered for the job's run when the server refuses a connection
    std::atomic<int64_t> fetched_{0};  // body bytes taken by all workers
    std::unique_ptr<PartFile> part_;
    SpeedMeter meter_;
};

}  // namespace qwdl
