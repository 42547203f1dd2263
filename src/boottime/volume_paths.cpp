#include "boottime/volume_paths.h"

#include <vector>

#include "bootjob/name_case.h"

namespace qw::boottime {

namespace {

std::vector<std::string> Names(const std::string& dosPath) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : dosPath) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::optional<DirEntry> FindIn(Volume& v, const std::string& folder, const std::string& name) {
    std::vector<DirEntry> entries;
    if (!v.List(folder, entries)) return std::nullopt;
    for (const auto& e : entries)
        if (e.name == name) return e;
    const std::string upper = bootjob::UpperName(name);
    for (const auto& e : entries)
        if (bootjob::UpperName(e.name) == upper) return e;
    return std::nullopt;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::optional<std::string> FindOnVolume(Volume& v, const std::string& dosPath, EntryKind kind) {
    const auto names = Names(dosPath);
    if (names.empty()) return std::nullopt;
    std::string path;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto e = FindIn(v, path, names[i]);
        if (!e) return std::nullopt;
        const bool last = i + 1 == names.size();
        if (!last && !e->folder) return std::nullopt;
        if (last && ((kind == EntryKind::File && e->folder) || (kind == EntryKind::Folder && !e->folder)))
            return std::nullopt;
        path = Join(path, e->name);
    }
    return path;
}

std::optional<std::string> PathForWrite(Volume& v, const std::string& dosPath) {
    auto names = Names(dosPath);
    if (names.empty()) return std::nullopt;
    const std::string name = names.back();
    names.pop_back();
    std::string folder;
    for (const auto& n : names) {
        const auto e = FindIn(v, folder, n);
        if (!e || !e->folder) return std::nullopt;
        folder = Join(folder, e->name);
    }
    const auto existing = FindIn(v, folder, name);
    return Join(folder, existing ? existing->name : name);
}

}  // namespace qw::boottime
