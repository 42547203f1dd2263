#include "platform/sim/sim_file_ops.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/sim/json_limits.h"
#include "platform/sim/profile_values.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

fs::path AttrFile(const SimMachine& m) { return m.dir() / "attributes.json"; }
fs::path AccessFile(const SimMachine& m) { return m.dir() / "access.json"; }

// attributes.json: a path relative to the machine folder -> attribute bits. A damaged
// file is an error naming the file and the key, never read as "no attributes".
nlohmann::json ParseAttrs(const std::string& text, const std::string& name) {
    if (JsonTooDeep(text)) throw MachineError(name + ": not valid JSON (nested too deeply)");
    // With exceptions turned off a syntax error yields a discarded value, so the caller sees a
    // MachineError with the file's name and not the parser's own exception.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw MachineError(name + ": not valid JSON (an object of path -> attributes)");
    // Negative numbers, fractions and strings are not unsigned and fail here. The upper limit
    // matters because the bits are later read as uint32_t, where 4294967296 would turn into 0.
    for (const auto& [key, value] : j.items())
        if (!value.is_number_unsigned() || value.get<uint64_t>() > 0xFFFFFFFFu)
            throw MachineError(name + ": \"" + profile::Printable(key) +
                               "\" must be attribute bits (a number from 0 to 4294967295)");
    return j;
}

nlohmann::json LoadAttrs(const SimMachine& m) {
    std::error_code ec;
    // A machine whose attributes were never changed has no such file, which counts as an empty
    // store.
    if (!fs::exists(AttrFile(m), ec)) return nlohmann::json::object();
    return ParseAttrs(ReadHostFile(AttrFile(m)), AttrFile(m).string());
}

void SaveAttrs(const SimMachine& m, const nlohmann::json& j) {
    std::ofstream(AttrFile(m), std::ios::binary | std::ios::trunc) << j.dump(1);
}

// access.json: a path relative to the machine folder -> {"owner", "protected", "entries":
// [{"trustee", "rights", "allowed", "inherited"}]}, for the files whose list was set
// explicitly. Damaged, it is an error naming the file and the key, as attributes.json is.
AccessList AccessOf(const nlohmann::json& v, const std::string& where) {
    const auto bad = [&](const char* what) { return MachineError(where + " " + what); };
    if (!v.is_object() || !v.value("owner", nlohmann::json()).is_string() ||
        !v.value("protected", nlohmann::json()).is_boolean() || !v.value("entries", nlohmann::json()).is_array())
        throw bad("must be an access list (owner, protected, entries)");
    AccessList list{v["owner"].get<std::string>(), v["protected"].get<bool>(), {}};
    for (const auto& e : v["entries"]) {
        if (!e.is_object() || !e.value("trustee", nlohmann::json()).is_string() ||
            !e.value("rights", nlohmann::json()).is_number_unsigned() || e["rights"].get<uint64_t>() > 0xFFFFFFFFu ||
            !e.value("allowed", nlohmann::json()).is_boolean() || !e.value("inherited", nlohmann::json()).is_boolean())
            throw bad("has an entry that is not {trustee, rights (0 to 4294967295), allowed, inherited}");
        list.entries.push_back(
            {e["trustee"].get<std::string>(), e["rights"].get<uint32_t>(), e["allowed"].get<bool>(), e["inherited"].get<bool>()});
    }
    return list;
}

nlohmann::json JsonOf(const AccessList& list) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& e : list.entries)
        entries.push_back({{"trustee", e.trustee}, {"rights", e.rights}, {"allowed", e.allowed}, {"inherited", e.inherited}});
    return {{"owner", list.owner}, {"protected", list.isProtected}, {"entries", entries}};
}

nlohmann::json LoadAccess(const SimMachine& m) {
    std::error_code ec;
    if (!fs::exists(AccessFile(m), ec)) return nlohmann::json::object();
    const std::string name = AccessFile(m).string();
    const std::string text = ReadHostFile(AccessFile(m));
    if (JsonTooDeep(text)) throw MachineError(name + ": not valid JSON (nested too deeply)");
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw MachineError(name + ": not valid JSON (an object of path -> access list)");
    for (const auto& [key, value] : j.items()) (void)AccessOf(value, name + ": \"" + profile::Printable(key) + "\"");
    return j;
}

// With no explicit list left the file goes: a machine whose files all have their folder's
// list has none.
void SaveAccess(const SimMachine& m, const nlohmann::json& j) {
    std::error_code ec;
    if (j.empty()) {
        fs::remove(AccessFile(m), ec);
        return;
    }
    std::ofstream(AccessFile(m), std::ios::binary | std::ios::trunc) << j.dump(1);
}

// The simulated volume a machine-relative key lies on ("volumes/disk0p1"), empty outside one.
std::string VolumeOfKey(const std::string& key) {
    const auto first = key.find('/');
    if (first == std::string::npos || key.substr(0, first) != "volumes") return "";
    return key.substr(0, key.find('/', first + 1));
}

// Moves the entries of `oldKey` and everything under it to `newKey`; with keep false they
// are dropped instead.
void RenameKeys(nlohmann::json& j, const std::string& oldKey, const std::string& newKey, bool keep) {
    nlohmann::json moved = nlohmann::json::object();
    for (auto it = j.begin(); it != j.end();) {
        if (it.key() == oldKey || it.key().rfind(oldKey + "/", 0) == 0) {
            if (keep) moved[newKey + it.key().substr(oldKey.size())] = it.value();
            it = j.erase(it);
        } else {
            ++it;
        }
    }
    j.update(moved);
}

void EraseUnder(nlohmann::json& j, const std::string& prefix) {
    for (auto it = j.begin(); it != j.end();) {
        if (it.key().rfind(prefix, 0) == 0)
            it = j.erase(it);
        else
            ++it;
    }
}

// Lexical: the paths are built from the machine folder, and resolving links on every
// attribute look-up made the simulator crawl.
std::string KeyOf(const SimMachine& m, const fs::path& host) {
    // With the machine folder /m, the host path /m/c/./a.txt gives the key "c/a.txt". The forward
    // slashes are what the prefix tests for a folder's contents rely on.
    return host.lexically_normal().lexically_relative(m.dir().lexically_normal()).generic_string();
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// A copy is refused over a read-only or hidden target, while a target with only the system bit may
// be replaced.
constexpr uint32_t kRefusesReplace = kAttrReadOnly | kAttrHidden;

}  // namespace

void CheckAttributesFile(const SimMachine& m) {
    (void)LoadAttrs(m);
    (void)LoadAccess(m);
}

CopyOutcome CopyWithinFreeSpace(SimMachine& m, const fs::path& src, const fs::path& dst, const std::string& to) {
    std::error_code ec;
    const bool replacing = fs::is_regular_file(dst, ec);
    const auto old = static_cast<int64_t>(replacing ? fs::file_size(dst, ec) : 0);
    const auto size = static_cast<int64_t>(fs::file_size(src, ec));
    // A target without a drive letter asks for letter 0. When no free space is known for the
    // volume, the size check below is skipped.
    const auto free = m.FreeBytesOfLetter(to.size() >= 2 && to[1] == ':' ? to[0] : 0);
    // With 100 bytes free and an old target of 50, a source of 150 bytes still fits and one of 151
    // does not.
    if (free && static_cast<uint64_t>(size) > *free + static_cast<uint64_t>(old)) {
        if (replacing && fs::remove(dst, ec)) {
            // The entry goes with the file, or a later file of the same name would inherit its
            // bits; the negative count gives its bytes back to the volume.
            ForgetAttributes(m, dst);
            m.NoteCopiedBytes(to, -old);
        }
        return CopyOutcome::DiskFull;
    }
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
    // An overlong name is kept apart from other failures so that callers can report it as such.
    if (ec) return ec == std::errc::filename_too_long ? CopyOutcome::PathTooLong : CopyOutcome::Failed;
    fs::last_write_time(dst, fs::last_write_time(src, ec), ec);
    // Only the difference counts: 30 bytes copied over 50 are noted as -20.
    m.NoteCopiedBytes(to, size - old);
    return CopyOutcome::Copied;
}

void CheckAttributesText(const std::string& text, const std::string& name) { (void)ParseAttrs(text, name); }

uint32_t StoredAttributes(const SimMachine& m, const fs::path& host) {
    std::error_code ec;
    const bool dir = fs::is_directory(host, ec);
    const auto j = LoadAttrs(m);
    const auto it = j.find(KeyOf(m, host));
    // A file without an entry has the archive bit, as a newly written Windows file does, and a
    // folder without one has none.
    uint32_t a = it != j.end() ? it->get<uint32_t>() : (dir ? 0u : kAttrArchive);
    if (dir) a |= kAttrDirectory;
    return a;
}

void StoreAttributes(const SimMachine& m, const fs::path& host, uint32_t attributes) {
    auto j = LoadAttrs(m);
    // The directory bit is left out of the store because StoredAttributes takes it from the host.
    j[KeyOf(m, host)] = attributes & ~kAttrDirectory;
    SaveAttrs(m, j);
}

void ForgetAttributes(const SimMachine& m, const fs::path& host) {
    auto j = LoadAttrs(m);
    j.erase(KeyOf(m, host));
    SaveAttrs(m, j);
    auto access = LoadAccess(m);
    if (access.erase(KeyOf(m, host))) SaveAccess(m, access);
}

AccessList InheritedAccess() {
    return {kAdministratorsSid,
            false,
            {{kSystemSid, kFileAllAccess, true, true},
             {kAdministratorsSid, kFileAllAccess, true, true},
             {kUsersSid, kFileReadExecute, true, true},
             {kAuthenticatedUsersSid, kFileModify, true, true}}};
}

std::optional<AccessList> StoredAccessList(const SimMachine& m, const fs::path& host) {
    const auto j = LoadAccess(m);
    const auto it = j.find(KeyOf(m, host));
    if (it == j.end()) return std::nullopt;
    return AccessOf(*it, AccessFile(m).string());
}

void StoreAccessList(const SimMachine& m, const fs::path& host, const AccessList& list) {
    auto j = LoadAccess(m);
    j[KeyOf(m, host)] = JsonOf(list);
    SaveAccess(m, j);
}

void ReplaceAttributesUnder(const SimMachine& m, const fs::path& folder,
                            const std::vector<std::pair<fs::path, uint32_t>>& attributes) {
    auto j = LoadAttrs(m);
    const std::string prefix = KeyOf(m, folder) + "/";
    EraseUnder(j, prefix);
    for (const auto& [host, a] : attributes) j[KeyOf(m, host)] = a & ~kAttrDirectory;
    SaveAttrs(m, j);
    auto access = LoadAccess(m);
    EraseUnder(access, prefix);
    SaveAccess(m, access);
}

std::optional<uint32_t> SimFileOps::GetAttributes(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::exists(*host, ec)) return std::nullopt;
    uint32_t a = StoredAttributes(m_, *host);
    if (m_.OnDisc(*host)) a |= kAttrReadOnly;  // files on a disc report read-only
    return a == 0 ? 0x80u : a;                 // FILE_ATTRIBUTE_NORMAL stands for "none"
}

bool SimFileOps::SetAttributes(const std::string& path, uint32_t attributes) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::exists(*host, ec) || m_.OnDisc(*host)) return false;
    // 0x80 on its own means no attributes and is kept as 0, the reverse of what GetAttributes does
    // on the way out.
    StoreAttributes(m_, *host, attributes == 0x80 ? 0 : attributes);
    return true;
}

bool SimFileOps::WriteFile(const std::string& path, const std::string& bytes) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    // The parent folder must already exist: a write creates a file but no folders.
    if (!host || !fs::is_directory(host->parent_path(), ec) || fs::is_directory(*host, ec) || m_.OnDisc(*host))
        return false;
    // CreateFile(CREATE_ALWAYS) is refused for read-only, hidden and system files.
    if (fs::exists(*host, ec) && (StoredAttributes(m_, *host) & kAttrProtected)) return false;
    // A file written over keeps its list, a new one has none of its own: nothing to store.
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
    // A rewritten file starts afresh with the archive bit, whatever unprotected bits it had
    // before.
    StoreAttributes(m_, *host, kAttrArchive);
    return true;
}

bool SimFileOps::RemoveForNew(const std::string& path, const fs::path& host) {
    std::error_code ec;
    if (!fs::exists(host, ec)) return true;
    if (fs::is_directory(host, ec)) return false;
    return DeleteFile(path);
}

bool SimFileOps::WriteFileAdminOnly(const std::string& path, const std::string& bytes) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::is_directory(host->parent_path(), ec) || fs::is_directory(*host, ec) || m_.OnDisc(*host))
        return false;
    if (fs::exists(*host, ec) && (StoredAttributes(m_, *host) & kAttrProtected)) return false;
    if (!RemoveForNew(path, *host)) return false;
    // The list is there before the first byte.
    StoreAccessList(m_, *host, AdminOnlyAccess());
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return false;
    StoreAttributes(m_, *host, kAttrArchive);
    return true;
}

std::optional<std::string> SimFileOps::ReadFile(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    std::ostringstream s;
    // An empty file inserts nothing here and still returns an empty string, so callers can tell it
    // from a missing file, which gives nullopt.
    s << in.rdbuf();
    return s.str();
}

bool SimFileOps::ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec)) return false;
    std::ifstream in(*host, std::ios::binary);
    if (!in) return false;
    // Chunks are at most 1 MiB: a file of 2.5 MiB arrives as two full chunks and one of half a
    // MiB.
    std::string buffer(1 << 20, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = in.gcount();
        // The last read may bring nothing, as when the size is an exact multiple of the buffer; no
        // empty chunk is passed on, and an empty file gives no calls at all.
        if (got > 0) chunk(buffer.substr(0, static_cast<size_t>(got)));
    }
    // The loop ends at the end of the file or on a read error, and only the first counts as
    // success.
    return in.eof();
}

bool SimFileOps::CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !dst || !fs::is_regular_file(*src, ec) || !fs::is_directory(dst->parent_path(), ec) || m_.OnDisc(*dst))
        return false;
    if (fs::exists(*dst, ec)) {
        if (failIfExists || fs::is_directory(*dst, ec)) return false;
        if (StoredAttributes(m_, *dst) & kRefusesReplace) return false;
    }
    if (fs::equivalent(*src, *dst, ec)) return false;
    if (CopyWithinFreeSpace(m_, *src, *dst, to) != CopyOutcome::Copied) return false;
    StoreAttributes(m_, *dst, StoredAttributes(m_, *src));
    // The copy is a new file in the target folder: neither the source's list nor the old
    // target's goes with it.
    auto access = LoadAccess(m_);
    if (access.erase(KeyOf(m_, *dst))) SaveAccess(m_, access);
    return true;
}

bool SimFileOps::CopyFileAdminOnly(const std::string& from, const std::string& to) {
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !dst || !fs::is_regular_file(*src, ec) || !fs::is_directory(dst->parent_path(), ec) || m_.OnDisc(*dst))
        return false;
    if (fs::exists(*dst, ec) && (fs::is_directory(*dst, ec) || (StoredAttributes(m_, *dst) & kRefusesReplace)))
        return false;
    if (fs::equivalent(*src, *dst, ec)) return false;
    const uint32_t attributes = StoredAttributes(m_, *src);
    if (!RemoveForNew(to, *dst)) return false;
    StoreAccessList(m_, *dst, AdminOnlyAccess());
    if (CopyWithinFreeSpace(m_, *src, *dst, to) != CopyOutcome::Copied) {
        ForgetAttributes(m_, *dst);
        return false;
    }
    StoreAttributes(m_, *dst, attributes);
    return true;
}

std::optional<AccessList> SimFileOps::GetAccessList(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::exists(*host, ec)) return std::nullopt;
    return StoredAccessList(m_, *host).value_or(InheritedAccess());
}

bool SimFileOps::DeleteFile(const std::string& path) {
    const auto host = m_.HostPath(path);
    std::error_code ec;
    if (!host || !fs::is_regular_file(*host, ec) || m_.OnDisc(*host)) return false;
    if (StoredAttributes(m_, *host) & kAttrReadOnly) return false;
    // The size has to be read before the removal, as the file cannot be measured afterwards.
    const auto size = static_cast<int64_t>(fs::file_size(*host, ec));
    if (!fs::remove(*host, ec)) return false;
    ForgetAttributes(m_, *host);
    m_.NoteCopiedBytes(path, -size);
    return true;
}

bool SimFileOps::MoveFile(const std::string& from, const std::string& to) {
    const auto src = m_.HostPath(from);
    const auto dst = m_.HostPath(to);
    std::error_code ec;
    if (!src || !dst || !fs::exists(*src, ec) || fs::exists(*dst, ec) || !fs::is_directory(dst->parent_path(), ec) ||
        m_.OnDisc(*src) || m_.OnDisc(*dst))
        return false;
    fs::rename(*src, *dst, ec);
    if (ec) return false;
    // A folder's contents keep their attributes under the new name.
    auto j = LoadAttrs(m_);
    const std::string oldKey = KeyOf(m_, *src), newKey = KeyOf(m_, *dst);
    RenameKeys(j, oldKey, newKey, true);
    SaveAttrs(m_, j);
    // A rename on one volume keeps the file's security descriptor; a move to another volume
    // is a copy, and the copy takes the target folder's list.
    auto access = LoadAccess(m_);
    RenameKeys(access, oldKey, newKey, VolumeOfKey(oldKey) == VolumeOfKey(newKey));
    SaveAccess(m_, access);
    return true;
}

// Splits the text into lines, changes or adds one entry in the first section of that name, and
// joins the lines again. Comments, blank lines and other entries keep their text and order.
std::string ApplyProfileWrite(const std::string& ini, const std::string& section, const std::string& key,
                              const std::string& value) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : ini) {
        if (c == '\n') {
            // The carriage return is dropped here and written again at the end, so lines ended by
            // a bare line feed come out with both characters.
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);

    const std::string entry = key + "=" + value;
    // An index past the last line stands for a section that was not found.
    size_t sectionStart = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string t = Trim(lines[i]);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']' &&
            EqualsIgnoreAsciiCase(Trim(t.substr(1, t.size() - 2)), section)) {
            sectionStart = i;
            break;
        }
    }
    // A missing section goes to the end of the text, so an empty ini becomes "[s]", then "k=v",
    // each on its own line.
    if (sectionStart == lines.size()) {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    } else {
        // Remembers the last line with content, so that a new entry lands before the blank lines
        // that part sections: in "[a]", "x=1", "", "[b]", a new "y=2" for section a goes right
        // behind "x=1".
        size_t lastContent = sectionStart;
        bool replaced = false;
        for (size_t i = sectionStart + 1; i < lines.size(); ++i) {
            const std::string t = Trim(lines[i]);
            if (!t.empty() && t.front() == '[') break;
            if (t.empty()) continue;
            lastContent = i;
            const auto eq = t.find('=');
            // A commented-out entry such as ";key=1" is not taken for the key; it stays and the
            // new entry is added behind the content.
            if (t.front() != ';' && eq != std::string::npos && EqualsIgnoreAsciiCase(Trim(t.substr(0, eq)), key)) {
                lines[i] = Trim(t.substr(0, eq)) + "=" + value;  // the key keeps its spelling, as on Windows
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<long>(lastContent) + 1, entry);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

bool SimFileOps::WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                    const std::string& file) {
    const auto host = m_.HostPath(file);
    std::error_code ec;
    if (!host || !fs::is_directory(host->parent_path(), ec) || m_.OnDisc(*host)) return false;
    if (fs::exists(*host, ec) && (StoredAttributes(m_, *host) & kAttrReadOnly)) return false;
    // The ini is matched and written as code page 936 bytes. Text without a form in it is refused
    // here, before the file is opened and emptied.
    const auto s = codec_.Utf8ToCp936(section), k = codec_.Utf8ToCp936(key), v = codec_.Utf8ToCp936(value);
    if (!s || !k || !v) return false;
    // The old text and attributes must be fetched before the stream below truncates the file; a
    // file that does not exist yet counts as empty text.
    const std::string before = ReadFile(file).value_or("");
    const bool existed = fs::exists(*host, ec);
    const uint32_t attrs = existed ? StoredAttributes(m_, *host) : kAttrArchive;
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    out << ApplyProfileWrite(before, *s, *k, *v);
    if (!out) return false;
    StoreAttributes(m_, *host, attrs);  // the writer keeps the file's attributes
    return true;
}

}  // namespace qw::sim
