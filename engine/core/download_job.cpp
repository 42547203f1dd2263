#include "core/download_job.h"

#include <algorithm>

#include "core/connection_governor.h"

namespace qwdl {
namespace {

bool Retryable(int status) { return status >= 500 || status == 408 || status == 429; }
// How a server says it takes no further connection now.
bool Busy(int status) { return status == 429 || status == 503; }
// How often the segments' overseer looks at the workers.
constexpr int64_t kOverseeMs = 25;
constexpr int64_t kWritebackBytes = int64_t{16} << 20;
constexpr int64_t kSmallestRequest = 256 << 10;

// A strong validator for If-Range: the ETag unless it is weak, else Last-Modified.
std::string ValidatorOf(const HttpHead& head) {
    if (!head.etag.empty() && head.etag.rfind("W/", 0) != 0) return head.etag;
    return head.lastModified;
}

}  // namespace

std::string PartPathOf(const std::string& target) { return target + ".qwpart"; }
std::string RecordPathOf(const std::string& target) { return target + ".qwctl"; }

// Takes the head of a one-byte request and ends the transfer.
class DownloadJob::ProbeSink : public HttpSink {
public:
    explicit ProbeSink(DownloadJob& job) : job_(job) {}
    bool OnHead(const HttpHead& head) override {
        head_ = head;
        // The one byte of a range answer is read, so the connection goes back to the pool
        // clean; a whole file (no ranges) or an error body is not waited for.
        return head.status == 206 && head.contentLength >= 0 && head.contentLength <= 1024;
    }
    bool OnData(const char*, size_t) override { return true; }
    bool ShouldStop() override { return job_.Stopping(); }
    HttpHead head_;

private:
    DownloadJob& job_;
};

// Writes one segment's bytes where they belong and stops at the segment's (moving) end.
class DownloadJob::SegmentSink : public HttpSink {
public:
    SegmentSink(DownloadJob& job, size_t index, int64_t first, bool& flowing)
        : job_(job), index_(index), first_(first), flowing_(flowing) {}
    bool OnHead(const HttpHead& head) override {
        status_ = head.status;
        if (head.status == 206 && head.rangeFirst == first_) return true;
        std::lock_guard<std::mutex> lock(job_.m_);
        if (head.status == 200 || head.status == 206) {
            // The server no longer honours our validator: the file changed under us.
            job_.workerFailure_ = Result::kRestart;
        } else if (head.status >= 400 && !Retryable(head.status)) {
            job_.workerFailure_ = Result::kFatal;
        }
        return false;
    }
    bool OnData(const char* data, size_t size) override {
        int64_t pos, end;
        {
            std::lock_guard<std::mutex> lock(job_.m_);
            pos = job_.segments_[index_].pos;
            end = job_.segments_[index_].end;
        }
        // A split only ever moves the end to a megabyte or more past pos, beyond any chunk.
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), end - pos));
        if (n > 0 && !job_.part_->WriteAt(pos, data, n)) {
            std::lock_guard<std::mutex> lock(job_.m_);
            job_.workerFailure_ = Result::kFatal;  // a full disk: keep the partial for later
            return false;
        }
        bool done;
        {
            std::lock_guard<std::mutex> lock(job_.m_);
            auto& s = job_.segments_[index_];
            s.pos += static_cast<int64_t>(n);
            done = s.pos >= s.end;
        }
        got_ += static_cast<int64_t>(n);
        job_.fetched_ += static_cast<int64_t>(n);
        if (!flowing_ && n > 0) {
            flowing_ = true;
            std::lock_guard<std::mutex> lock(job_.m_);
            ++job_.flowing_;
        }
        const int64_t now = job_.clock_.NowMs();
        job_.meter_.Add(now, static_cast<int64_t>(n));
        // The limit holds in the grace after a stop too: only bytes on their way are taken.
        const int64_t pause = job_.limiter_.Take(now, static_cast<int64_t>(n));
        if (pause > 0) job_.clock_.SleepMs(pause, [this] { return job_.HangUp(); });
        // A split never moves the end below the bytes asked for, so the request ends with
        // the segment: its last bytes leave the connection clean for the next request.
        // Bytes past the end (a server sending more than asked) end the transfer.
        if (done) return n == size && !job_.HangUp();
        return !job_.HangUp();
    }
    bool ShouldStop() override { return job_.HangUp(); }
    int status_ = 0;
    int64_t got_ = 0;

private:
    DownloadJob& job_;
    size_t index_;
    int64_t first_;
    bool& flowing_;
};

// The whole entity in one stream, for servers without ranges.
class DownloadJob::StreamSink : public HttpSink {
public:
    explicit StreamSink(DownloadJob& job) : job_(job) {}
    bool OnHead(const HttpHead& head) override {
        status_ = head.status;
        if (head.status != 200) return false;
        std::lock_guard<std::mutex> lock(job_.m_);
        job_.total_ = head.contentLength > 0 ? head.contentLength : 0;
        job_.received_ = 0;
        return true;
    }
    bool OnData(const char* data, size_t size) override {
        if (!job_.part_->WriteAt(pos_, data, size)) {
            diskFailed_ = true;
            return false;
        }
        pos_ += static_cast<int64_t>(size);
        {
            std::lock_guard<std::mutex> lock(job_.m_);
            job_.received_ = pos_;
        }
        const int64_t now = job_.clock_.NowMs();
        job_.meter_.Add(now, static_cast<int64_t>(size));
        const int64_t pause = job_.limiter_.Take(now, static_cast<int64_t>(size));
        if (pause > 0) job_.Pause(pause);
        return !job_.Stopping();
    }
    bool ShouldStop() override { return job_.Stopping(); }
    int status_ = 0;
    int64_t pos_ = 0;
    bool diskFailed_ = false;

private:
    DownloadJob& job_;
};

DownloadJob::DownloadJob(HttpClient& http, Clock& clock, RateLimiter& limiter, std::string url, std::string target,
                         JobOptions options)
    : http_(http),
      clock_(clock),
      limiter_(limiter),
      url_(std::move(url)),
      target_(std::move(target)),
      options_(std::move(options)) {}

DownloadJob::~DownloadJob() { Stop(); }

void DownloadJob::Start() {
    std::lock_guard<std::mutex> lock(m_);
    if (state_ == JobState::kRunning) return;
    if (thread_.joinable()) thread_.join();
    stop_ = false;
    ceiling_ = options_.maxConnections;
    state_ = JobState::kRunning;
    thread_ = std::thread([this] { Run(); });
}

void DownloadJob::Stop() {
    if (!stop_.load()) {
        stopAt_ = clock_.NowMs();
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

JobSnapshot DownloadJob::Query() {
    JobSnapshot s;
    {
        std::lock_guard<std::mutex> lock(m_);
        s.state = state_;
        s.total = total_;
        s.received = received_;
        if (!segments_.empty()) {
            int64_t missing = 0;
            for (const auto& seg : segments_) missing += seg.end - seg.pos;
            s.received = total_ - missing;
        }
    }
    s.speed = s.state == JobState::kRunning ? meter_.BytesPerSecond(clock_.NowMs()) : 0;
    return s;
}

bool DownloadJob::Pause(int64_t ms) {
    return clock_.SleepMs(ms, [this] { return Stopping(); });
}

int64_t DownloadJob::Backoff(int failures) const {
    int64_t ms = options_.backoffFirstMs;
    for (int i = 1; i < failures && ms < options_.backoffMaxMs; ++i) ms *= 2;
    return std::min(ms, options_.backoffMaxMs);
}

void DownloadJob::Run() {
    int failures = 0, restarts = 0;
    JobState final = JobState::kFailed;
    for (;;) {
        const int64_t before = Query().received;
        const Result r = Attempt();
        if (r == Result::kDone) {
            final = JobState::kComplete;
            break;
        }
        if (r == Result::kStopped || Stopping()) {
            final = JobState::kStopped;
            break;
        }
        if (r == Result::kFatal) break;
        if (r == Result::kRestart) {
            // The file changed on the server: what we hold belongs to the old one.
            RemoveFile(RecordPathOf(target_));
            RemoveFile(PartPathOf(target_));
            if (++restarts > 3) break;
            continue;
        }
        if (Query().received > before) failures = 0;
        if (++failures >= options_.maxAttempts) break;
        if (!Pause(Backoff(failures))) {
            final = JobState::kStopped;
            break;
        }
    }
    std::lock_guard<std::mutex> lock(m_);
    state_ = final;
}

DownloadJob::Result DownloadJob::Attempt() {
    {
        // Closed before it is opened again: Windows refuses a second writer.
        std::lock_guard<std::mutex> lock(m_);
        part_.reset();
    }
    std::optional<ControlRecord> record;
    if (FileExists(PartPathOf(target_))) {
        if (auto text = ReadSmallFile(RecordPathOf(target_))) record = ParseControlRecord(*text);
        if (record && record->url != url_) record.reset();
    }
    // One byte asks the server for its length, its validator and whether it honours ranges.
    auto connection = http_.Connect();
    if (!connection) return Result::kRetry;
    // No If-Range here: a changed file would come back whole and look like a server
    // without ranges; the validators are compared below instead.
    HttpRequest probe{url_, 0, 0, "", options_.userAgent};
    ProbeSink sink(*this);
    // A probe answered whole leaves its connection clean for the first segment: one
    // connection fewer to open, and none lingering beside the workers'.
    if (connection->Get(probe, sink, options_.stallMs) != HttpOutcome::kComplete) connection.reset();
    if (Stopping()) return Result::kStopped;
    const HttpHead& head = sink.head_;
    if (head.status == 0 || Retryable(head.status)) return Result::kRetry;
    if (head.status == 416 && head.rangeTotal == 0) {
        // An empty file.
        {
            std::lock_guard<std::mutex> lock(m_);
            part_ = OpenPartFile(PartPathOf(target_), true);
            if (!part_) return Result::kFatal;
            total_ = 0;
        }
        return Finish();
    }
    if (head.status != 200 && head.status != 206) return Result::kFatal;

    if (head.status == 206 && head.rangeTotal >= 0) {
        const std::string validator = ValidatorOf(head);
        const bool resume = record && record->length == head.rangeTotal && record->validator == validator;
        std::vector<ByteRange> missing;
        if (resume) {
            missing = record->missing;
        } else {
            RemoveFile(RecordPathOf(target_));
            if (head.rangeTotal > 0) missing.push_back({0, head.rangeTotal});
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            total_ = head.rangeTotal;
            validator_ = validator;
            // Without a strong validator a later resume could splice two versions of the file.
            keepRecord_ = !validator.empty();
            part_ = OpenPartFile(PartPathOf(target_), !resume);
            if (!part_) return Result::kFatal;
        }
        return RunSegments(std::move(missing), std::move(connection));
    }
    connection.reset();
    RemoveFile(RecordPathOf(target_));
    {
        std::lock_guard<std::mutex> lock(m_);
        part_ = OpenPartFile(PartPathOf(target_), true);
        if (!part_) return Result::kFatal;
        keepRecord_ = false;
    }
    return RunStream();
}

DownloadJob::Result DownloadJob::RunSegments(std::vector<ByteRange> missing, std::unique_ptr<HttpConnection> first) {
    const int start = std::max(1, std::min(options_.connections, ceiling_));
    {
        std::lock_guard<std::mutex> lock(m_);
        segments_.clear();
        for (const auto& r : missing) segments_.push_back({r.from, r.to, false});
        workerFailure_ = Result::kDone;
        // Fill the connections: split the largest piece while both halves stay large.
        while (static_cast<int>(segments_.size()) < start) {
            auto big = std::max_element(segments_.begin(), segments_.end(), [](const Segment& a, const Segment& b) {
                return a.end - a.pos < b.end - b.pos;
            });
            if (big == segments_.end() || big->end - big->pos < 2 * options_.minSegment) break;
            const int64_t mid = big->pos + (big->end - big->pos) / 2;
            const int64_t end = big->end;
            big->end = mid;
            segments_.push_back({mid, end, false});
        }
        live_ = flowing_ = 0;
    }
    ConnectionGovernor governor(
        {start, std::max(start, std::min(options_.maxConnections, ceiling_)), options_.growSettleMs, options_.growWindowMs,
         options_.growJudgeWindowMs});
    std::vector<std::thread> workers;
    // With m_ held.
    auto spawn = [&](std::unique_ptr<HttpConnection> connection) {
        ++live_;
        workers.emplace_back([this, c = std::move(connection)]() mutable { Worker(std::move(c)); });
    };
    {
        std::lock_guard<std::mutex> lock(m_);
        wanted_ = start;
        const int count = std::max(1, std::min<int>(start, static_cast<int>(segments_.size())));
        spawn(std::move(first));
        for (int i = 1; i < count; ++i) spawn(nullptr);
    }
    // The overseer: saves the record now and then and opens or closes connections as the
    // governor says, until the last worker ended.
    int64_t lastRecord = clock_.NowMs();
    int64_t writtenBack = 0;
    for (;;) {
        clock_.SleepMs(kOverseeMs, [this] {
            std::lock_guard<std::mutex> lock(m_);
            return live_ == 0;
        });
        const int64_t now = clock_.NowMs();
        int flowing, ceiling;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (live_ == 0) break;
            flowing = flowing_;
            ceiling = ceiling_;
        }
        if (now - lastRecord >= options_.recordEveryMs) {
            SaveRecord();
            lastRecord = now;
        } else if (fetched_.load() - writtenBack >= kWritebackBytes) {
            // The disk writes while the network delivers: the record's sync and the final one
            // wait only for the last few megabytes instead of seconds of data.
            // No lock: it may wait for the disk, and the part file stays until the workers end.
            writtenBack = fetched_.load();
            if (part_) part_->StartWriteback();
        }
        if (ceiling < governor.target()) governor.Refused(ceiling);
        const int want = governor.Update(now, fetched_.load(), flowing);
        std::lock_guard<std::mutex> lock(m_);
        wanted_ = std::min(want, ceiling_);
        while (live_ < wanted_ && !Stopping() && workerFailure_ == Result::kDone && ClaimableWork()) spawn(nullptr);
    }
    for (auto& w : workers) w.join();

    Result failure;
    bool complete;
    {
        std::lock_guard<std::mutex> lock(m_);
        failure = workerFailure_;
        complete = std::all_of(segments_.begin(), segments_.end(), [](const Segment& s) { return s.pos >= s.end; });
    }
    if (complete) return Finish();
    if (failure == Result::kRestart) return Result::kRestart;
    SaveRecord();
    if (Stopping()) return Result::kStopped;
    return failure == Result::kFatal ? Result::kFatal : Result::kRetry;
}

bool DownloadJob::ClaimableWork() const {
    for (const auto& s : segments_) {
        if (!s.owned && s.pos < s.end) return true;
        if (s.end - std::max(s.pos, s.asked) >= 2 * options_.minSegment) return true;
    }
    return false;
}

int64_t DownloadJob::RequestSize() const {
    // Near the end smaller requests let every connection finish at about the same time
    // instead of a few carrying the last large requests alone.
    int64_t unrequested = 0;
    for (const auto& s : segments_) unrequested += std::max<int64_t>(0, s.end - std::max(s.pos, s.asked));
    const int64_t full = std::max<int64_t>(options_.requestBytes, 1);
    const int64_t share = unrequested / (2 * std::max(1, live_));
    return std::clamp<int64_t>(share, std::min<int64_t>(full, kSmallestRequest), full);
}

bool DownloadJob::Retire(size_t index, bool flowing) {
    if (live_ <= wanted_) return false;
    segments_[index].owned = false;
    --live_;
    if (flowing) --flowing_;
    return true;
}

bool DownloadJob::ClaimSegment(size_t& index) {
    std::lock_guard<std::mutex> lock(m_);
    if (workerFailure_ != Result::kDone) return false;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (!segments_[i].owned && segments_[i].pos < segments_[i].end) {
            segments_[i].owned = true;
            index = i;
            return true;
        }
    }
    // Nothing unowned is left: take the back half of the largest piece nobody asked the
    // server for yet; splitting bytes already on their way would fetch them twice.
    size_t big = segments_.size();
    int64_t bigLeft = 0;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const int64_t left = segments_[i].end - std::max(segments_[i].pos, segments_[i].asked);
        if (left >= 2 * options_.minSegment && left > bigLeft) big = i, bigLeft = left;
    }
    if (big == segments_.size()) return false;
    const int64_t mid = segments_[big].end - bigLeft / 2;
    segments_.push_back({mid, segments_[big].end, true});
    segments_[big].end = mid;
    index = segments_.size() - 1;
    return true;
}

void DownloadJob::Worker(std::unique_ptr<HttpConnection> connection) {
    if (!connection) connection = http_.Connect();
    int failures = 0;
    bool flowing = false;  // this worker's connection delivered
    size_t index;
    while (!Stopping() && connection && ClaimSegment(index)) {
        for (;;) {
            int64_t pos, asked;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (Retire(index, flowing)) return;
                auto& s = segments_[index];
                pos = s.pos;
                if (pos >= s.end || Stopping()) break;
                asked = std::min(s.end, pos + RequestSize());
                s.asked = asked;
            }
            HttpRequest request{url_, pos, asked - 1, validator_, options_.userAgent};
            SegmentSink sink(*this, index, pos, flowing);
            const HttpOutcome outcome = connection->Get(request, sink, options_.stallMs);
            bool answered;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (workerFailure_ != Result::kDone) {
                    segments_[index].owned = false;
                    break;
                }
                if (segments_[index].pos >= segments_[index].end) break;
                answered = outcome == HttpOutcome::kComplete && segments_[index].pos >= asked;
                // A server that takes no further connection says so with 429 or 503, or
                // refuses or drops it unanswered. While others still deliver, this one
                // leaves quietly and the count holds at what the server takes.
                const bool refused =
                    Busy(sink.status_) || (sink.status_ == 0 && sink.got_ == 0 && outcome == HttpOutcome::kNetworkError);
                if (refused && live_ > 1 && flowing_ > (flowing ? 1 : 0)) {
                    ceiling_ = std::min(ceiling_, live_ - 1);
                    wanted_ = std::min(wanted_, ceiling_);
                    Retire(index, flowing);
                    return;
                }
            }
            if (Stopping()) break;
            if (answered) {
                // The request was answered whole; ask for the next piece on the same connection.
                failures = 0;
                continue;
            }
            // Cut, stalled, refused for now or a server error: reconnect after a pause.
            if (sink.got_ > 0) failures = 0;
            if (++failures >= options_.maxAttempts) {
                Fail(Result::kFatal);
                break;
            }
            connection = http_.Connect();
            if (!connection || !Pause(Backoff(failures))) break;
        }
        std::lock_guard<std::mutex> lock(m_);
        segments_[index].owned = false;
    }
    std::lock_guard<std::mutex> lock(m_);
    --live_;
    if (flowing) --flowing_;
}

void DownloadJob::Fail(Result why) {
    std::lock_guard<std::mutex> lock(m_);
    if (workerFailure_ == Result::kDone) workerFailure_ = why;
}

void DownloadJob::SaveRecord() {
    ControlRecord record;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!keepRecord_ || !part_) return;
        record.url = url_;
        record.length = total_;
        record.validator = validator_;
        for (const auto& s : segments_)
            if (s.pos < s.end) record.missing.push_back({s.pos, s.end});
    }
    std::sort(record.missing.begin(), record.missing.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
    // The bytes come first: the record never claims what is not on the disk.
    if (part_->Sync()) ReplaceFileAtomically(RecordPathOf(target_), FormatControlRecord(record));
}

DownloadJob::Result DownloadJob::RunStream() {
    auto connection = http_.Connect();
    if (!connection) return Result::kRetry;
    HttpRequest request{url_, -1, -1, "", options_.userAgent};
    StreamSink sink(*this);
    const HttpOutcome outcome = connection->Get(request, sink, options_.stallMs);
    if (sink.diskFailed_) return Result::kFatal;
    if (Stopping()) return Result::kStopped;
    if (sink.status_ >= 400 && !Retryable(sink.status_)) return Result::kFatal;
    if (outcome != HttpOutcome::kComplete || sink.status_ != 200) return Result::kRetry;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (total_ > 0 && sink.pos_ != total_) return Result::kRetry;
        total_ = sink.pos_;
    }
    return Finish();
}

DownloadJob::Result DownloadJob::Finish() {
    std::unique_ptr<PartFile> part;
    int64_t total;
    {
        std::lock_guard<std::mutex> lock(m_);
        part = std::move(part_);
        total = total_;
    }
    // Only a file of exactly the server's length takes the final name.
    if (!part || !part->Sync() || part->Size() != total) return Result::kFatal;
    part.reset();
    {
        // The final name and the complete state appear together to anyone who asks.
        std::lock_guard<std::mutex> lock(m_);
        if (!RenameReplacing(PartPathOf(target_), target_)) return Result::kFatal;
        received_ = total;
        segments_.clear();
        state_ = JobState::kComplete;
    }
    RemoveFile(RecordPathOf(target_));
    return Result::kDone;
}

}  // namespace qwdl
