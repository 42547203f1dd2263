#include "deploy/staging_journal.h"

#include "util/text.h"

namespace qw {

bool StagingJournal::Remembers(const std::string& path) const {
    for (const auto& e : entries_)
        if (EqualsIgnoreAsciiCase(e.path, path)) return true;
    return false;
}

bool StagingJournal::ExistedBefore(const std::string& path) const {
    for (const auto& e : entries_)
        if (EqualsIgnoreAsciiCase(e.path, path)) return e.existed;
    return files_.FileExists(path);
}

void StagingJournal::Remember(const std::string& path) {
    if (Remembers(path)) return;
    Entry e;
    e.path = path;
    if (files_.FileExists(path)) {
        const auto bytes = fileOps_.ReadFile(path);
        const auto attributes = fileOps_.GetAttributes(path);
        e.existed = bytes.has_value();
        e.bytes = bytes.value_or("");
        e.attributes = attributes.value_or(kAttrArchive);
        const auto list = fileOps_.GetAccessList(path);
        e.adminOnly = list && IsAdminOnly(*list);
    }
    entries_.push_back(std::move(e));
    if (observer_) observer_(path, entries_.back().existed);
}

std::vector<std::string> StagingJournal::Restore() {
    std::vector<std::string> failed;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        const Entry& e = *it;
        const bool present = files_.FileExists(e.path);
        // A file the staging did not get to change needs no write, which might fail for the
        // very reason the staging did.
        if (present && e.existed && fileOps_.GetAttributes(e.path) == e.attributes && fileOps_.ReadFile(e.path) == e.bytes)
            continue;
        if (present) (void)fileOps_.SetAttributes(e.path, kAttrArchive);  // protected files refuse otherwise
        bool ok;
        if (!e.existed) {
            ok = !present || fileOps_.DeleteFile(e.path);
        } else {
            const bool written = e.adminOnly ? fileOps_.WriteFileAdminOnly(e.path, e.bytes) : fileOps_.WriteFile(e.path, e.bytes);
            ok = written && fileOps_.SetAttributes(e.path, e.attributes);
        }
        if (!ok) failed.push_back(e.path);
    }
    entries_.clear();
    return failed;
}

}  // namespace qw
