#pragma once
// The partition that receives the loader files while a staging runs: the boot manager's, the
// one its route plans (deploy/boot_route.h), under its own letter (often C:) or a temporary
// one that is removed again when the staging ends.
#include <functional>
#include <optional>
#include <string>

#include "deploy/payloads.h"
#include "deploy/staging_journal.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

class BootRoute;

struct LoaderRoot {
    std::string root;         // "C:" or a temporary letter such as "Z:"
    bool tempLetter = false;  // defined here; ReleaseLoaderRoot removes it
};

// Picks the root the route plans and moves the job file there from the system drive's root
// when they differ (setting a lasting job file archive-only first). nullopt when the plan
// cannot be carried out or the temporary letter does not answer; nothing stays defined then.
// `jobNotMoved` tells a job file that could not be moved; the root is returned all the same,
// so that an undo can still reach it.
// The job goes where the route keeps it (BootRoute::JobFileOnRoot); each missing folder on the
// way is first told to `noteFolder`, then made (a false answer: it is not made, and the job is
// not moved).
std::optional<LoaderRoot> ChooseLoaderRoot(Platform& platform, DiskMapper& disks, const std::string& systemDrive,
                                           const PayloadSet& set, StagingJournal& journal, const BootRoute& route,
                                           bool* jobNotMoved = nullptr,
                                           const std::function<bool(const std::string&)>& noteFolder = {});
void ReleaseLoaderRoot(Platform& platform, const LoaderRoot& root);

}  // namespace qw
