#include "bootjob/job_attempts.h"

namespace qw::bootjob {

std::string AttemptText(int attempt) { return std::to_string(attempt) + "\r\n"; }

int AttemptOf(const std::string& bytes) {
    int n = 0;
    size_t i = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && n < kMaxAttempts; ++i) n = n * 10 + (bytes[i] - '0');
    if (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') return kMaxAttempts;
    return n < 1 ? 1 : n > kMaxAttempts ? kMaxAttempts : n;
}

ToolEnd ToolEndOf(bool started, int exitStatus) {
    if (!started) return ToolEnd::Untouched;
    if (exitStatus == 0) return ToolEnd::Done;
    if (exitStatus == 1) return ToolEnd::Untouched;
    return ToolEnd::Unfinished;
}

}  // namespace qw::bootjob
