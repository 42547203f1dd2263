#pragma once
// The loader root of a recorded staging, reached again after the staging released it: the
// partition behind a temporary letter gets a free letter for as long as this object lives.
#include <string>

#include "deploy/staging_record.h"
#include "platform/api/platform.h"

namespace qw {

class LoaderRootMapping {
public:
    LoaderRootMapping(Platform& platform, const StagingEntry& staging);
    ~LoaderRootMapping();
    LoaderRootMapping(const LoaderRootMapping&) = delete;
    LoaderRootMapping& operator=(const LoaderRootMapping&) = delete;

    // False when the staging used a temporary letter and none answers now.
    bool ok() const { return ok_; }
    // A recorded path as it is reached now.
    std::string Path(const std::string& recorded) const;
    // A file in the loader root.
    std::string File(const std::string& name) const;
    // Whether the recorded path lies outside the temporary letter (reachable without it).
    bool Reachable(const std::string& recorded) const;

private:
    Platform& p_;
    const StagingEntry& s_;
    std::string letter_;  // the letter defined here, "Y:"
    bool ok_ = true;
};

// Copies the staging keeps in the working folder for itself ("qwstage<N>.ini", ".bcd").
bool IsOwnCopy(const std::string& path);
// The working folder's copy of staging `number` with this extension, beside the record.
std::string OwnCopyPath(const std::string& recordPath, int number, const char* extension);

}  // namespace qw
