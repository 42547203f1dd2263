/*
 * Brings the engine library from the program's own resources to disk and loads it from there. The
 * archive is read afresh on each call and is the sole reference: the hash expected on disk is
 * computed from its bytes, not stored anywhere. PrepareEngineFiles only writes, while
 * BindVerifiedEngine can also repair the files itself, so it does not depend on an earlier
 * preparation.
 */
#include "catalogue/engine_files.h"

#include "catalogue/sevenzip_reader.h"

namespace qw {
namespace {

std::optional<std::vector<ArchiveEntry>> CarriedArchive(Platform& platform) {
    const auto archive = platform.resources.Find(kEngineArchiveType, kEngineArchiveName);
    if (!archive) return std::nullopt;
    return ReadSevenZip(*archive);
}

// SHA-256 of the library as the program carries it.
std::optional<std::string> CarriedLibraryHash(const std::vector<ArchiveEntry>& entries) {
    for (const auto& e : entries)
        if (!e.isFolder && e.path == kEngineLibraryName) return Sha256Hex(e.bytes);
    return std::nullopt;
}

// A file that cannot be read counts as one with the wrong hash, which makes the caller unpack it.
bool FileHasHash(Platform& platform, const std::string& path, const std::string& hash) {
    const auto bytes = platform.fileOps.ReadFile(path);
    return bytes && Sha256Hex(*bytes) == hash;
}

// Stops at the first failure and leaves what was written so far; a later call skips those files as
// matching.
bool WriteEntries(Platform& platform, const std::string& folder, const std::vector<ArchiveEntry>& entries) {
    if (!platform.files.CreateFolders(folder)) return false;
    for (const auto& e : entries) {
        const std::string path = folder + "\\" + e.path;
        if (e.isFolder) {
            if (!platform.files.CreateFolders(path)) return false;
            continue;
        }
        // The separator joined in above means rfind finds one. The parent is created here because
        // an archive need not list a folder before the files in it.
        const auto slash = path.rfind('\\');
        if (!platform.files.CreateFolders(path.substr(0, slash))) return false;
        const auto current = platform.fileOps.ReadFile(path);
        // Besides saving work, this lets the call succeed while a matching library is loaded and
        // its file cannot be rewritten.
        if (current && *current == e.bytes) continue;
        // A file someone protected is still ours to replace.
        if (current) platform.fileOps.SetAttributes(path, kAttrArchive);
        if (!platform.fileOps.WriteFile(path, e.bytes)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> EngineFolder(Platform& platform) {
    const auto temp = platform.env.Get("temp");
    if (!temp || temp->empty()) return std::nullopt;
    return *temp + "\\~tmpxunlei";
}

bool PrepareEngineFiles(Platform& platform, const std::string& folder) {
    const auto entries = CarriedArchive(platform);
    // The library is looked for before anything is written, so an archive without it leaves the
    // folder untouched.
    return entries && CarriedLibraryHash(*entries) && WriteEntries(platform, folder, *entries);
}

bool BindVerifiedEngine(Platform& platform, EngineBinding& binding, const std::string& folder) {
    const auto entries = CarriedArchive(platform);
    if (!entries) return false;
    const auto hash = CarriedLibraryHash(*entries);
    if (!hash) return false;
    const std::string library = folder + "\\" + kEngineLibraryName;
    // The first pass may unpack once; the second exists only for a file that changed around the
    // load, and gives up if the hash is wrong again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!FileHasHash(platform, library, *hash)) {
            if (attempt > 0 || !WriteEntries(platform, folder, *entries)) return false;
            if (!FileHasHash(platform, library, *hash)) return false;
        }
        if (!BindDownloadEngine(platform.libraries, binding, library, true)) return false;
        // Checked while the library is loaded, when its file can no longer be replaced, so a match
        // here speaks for the loaded code.
        if (FileHasHash(platform, library, *hash)) return true;
        // Swapped between the check and the load: what is loaded is not ours.
        UnbindDownloadEngine(binding);
    }
    return false;
}

}  // namespace qw
