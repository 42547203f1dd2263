#pragma once
// What a staging changed on disk, so that a staging that fails can put every file back.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/platform.h"

namespace qw {

class StagingJournal {
public:
    StagingJournal(FileOps& fileOps, Files& files) : fileOps_(fileOps), files_(files) {}

    // Told of every file when it is first remembered (the staging record lists it there).
    void OnRemember(std::function<void(const std::string& path, bool existed)> observer) {
        observer_ = std::move(observer);
    }

    // Records the file's state before the staging first touches it; later calls for the same
    // path (names ignore case) keep the first record.
    void Remember(const std::string& path);
    bool Remembers(const std::string& path) const;
    // Whether the file was there before the staging: its record, or the file itself when the
    // staging has not touched it.
    bool ExistedBefore(const std::string& path) const;

    // Puts every remembered file back, newest record first: a file that did not exist is
    // deleted, one that existed gets its bytes and attributes again, and the administrators'
    // list when it had it (an earlier staging's file). Returns the files that could not be
    // put back.
    std::vector<std::string> Restore();

private:
    struct Entry {
        std::string path;
        bool existed = false;
        std::string bytes;
        uint32_t attributes = 0;
        bool adminOnly = false;
    };
    FileOps& fileOps_;
    Files& files_;
    std::vector<Entry> entries_;
    std::function<void(const std::string&, bool)> observer_;
};

}  // namespace qw
