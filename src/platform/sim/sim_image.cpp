#include "platform/sim/sim_image.h"

#include "bootjob/in_place.h"
#include "platform/sim/sim_boot_layout.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/api/file_ops.h"
#include "platform/sim/json_limits.h"
#include "platform/sim/sim_file_ops.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::string& in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8) |
                           static_cast<uint8_t>(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (i < in.size()) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(const std::string& in) {
    if (in.size() % 4) return std::nullopt;
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '=') {
            if (i + 2 < in.size()) return std::nullopt;
            continue;
        }
        const char* at = std::strchr(kAlphabet, c);
        if (!at || !c) return std::nullopt;
        v = (v << 6) | static_cast<uint32_t>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

std::string WindowsRelative(const fs::path& p) {
    std::string s = p.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

constexpr size_t kMaxEntryName = 255;
constexpr size_t kMaxEntryPath = 1024;

// An entry path must stay inside the volume as the host sees it too: either separator
// splits it, and a rooted path, a drive or a stream (':'), "." or ".." or a control
// character (a NUL would cut the name short) take it elsewhere.
// Names and paths stay within what a volume folder on the host can hold (a name of 255
// bytes, a path of a few thousand).
bool SafeRelative(const std::string& path) {
    if (path.empty() || path.size() > kMaxEntryPath) return false;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            if (part.empty() || part == "." || part == ".." || part.size() > kMaxEntryName) return false;
            part.clear();
        } else if (c == ':' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        } else {
            part += c;
        }
    }
    return true;
}

// A path for a one-line message: control characters shown as '?'.
std::string Printable(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return s;
}

std::optional<SimImage> Bad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

std::string SerializeImage(const SimImage& image) {
    json parts = json::array();
    for (const auto& p : image.partitions) {
        json entries = json::array();
        for (const auto& e : p.entries) {
            json j = {{"path", e.path}, {"attributes", e.attributes}};
            if (e.folder)
                j["folder"] = true;
            else
                j["base64"] = Base64Encode(e.bytes);
            entries.push_back(j);
        }
        parts.push_back({{"source", p.source}, {"label", p.label}, {"filesystem", p.fileSystem}, {"entries", entries}});
    }
    return std::string(kImageMagic) + " 1\n" + json{{"partitions", parts}}.dump(1) + "\n";
}

std::optional<SimImage> ParseImage(const std::string& bytes, std::string* error) {
    const std::string magic = std::string(kImageMagic) + " 1\n";
    if (bytes.rfind(magic, 0) != 0) return Bad(error, "no " + std::string(kImageMagic) + " header");
    if (JsonTooDeep(std::string_view(bytes).substr(magic.size())))
        return Bad(error, "the image's table nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    const json j = json::parse(bytes.substr(magic.size()), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("partitions") || !j.at("partitions").is_array())
        return Bad(error, "the image's table of partitions is damaged");
    SimImage image;
    try {
        for (const auto& pj : j.at("partitions")) {
            ImagePartition p;
            p.source = pj.value("source", "");
            p.label = pj.value("label", "");
            p.fileSystem = pj.value("filesystem", "");
            std::set<std::string> seen, files;
            for (const auto& ej : pj.at("entries")) {
                ImageEntry e;
                e.path = ej.at("path").get<std::string>();
                e.folder = ej.value("folder", false);
                if (ej.contains("attributes")) {
                    const json& a = ej.at("attributes");
                    if (!a.is_number_unsigned() || a.get<uint64_t>() > 0xFFFFFFFFu)
                        return Bad(error, "entry " + Printable(e.path) + ": attributes must be a 32-bit number");
                    e.attributes = a.get<uint32_t>();
                }
                if (!SafeRelative(e.path)) return Bad(error, "entry path " + Printable(e.path) + " leaves the volume or is too long");
                // Each path once (names ignore case).
                const std::string key = ToLowerAscii(e.path);
                if (!seen.insert(key).second) return Bad(error, "entry " + Printable(e.path) + " twice");
                if (!e.folder) files.insert(key);
                if (!e.folder) {
                    const auto data = Base64Decode(ej.at("base64").get<std::string>());
                    if (!data) return Bad(error, "entry " + Printable(e.path) + " has damaged data");
                    e.bytes = *data;
                }
                p.entries.push_back(std::move(e));
            }
            for (const auto& e : p.entries) {
                const std::string key = ToLowerAscii(e.path);
                for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1))
                    if (files.count(key.substr(0, cut)))
                        return Bad(error, "entry " + Printable(e.path) + " lies inside a file");
            }
            image.partitions.push_back(std::move(p));
        }
    } catch (const json::exception& e) {
        return Bad(error, std::string("the image's entries are damaged (") + e.what() + ")");
    }
    return image;
}

ImagePartition CaptureVolume(const SimMachine& m, const SimPartition& partition) {
    ImagePartition out;
    out.source = partition.volumeId + (partition.letter ? std::string(" ") + partition.letter + ":" : "");
    out.label = partition.label;
    out.fileSystem = partition.fileSystem;
    const fs::path root = m.VolumeFolder(partition);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        ImageEntry e;
        e.path = WindowsRelative(it->path().lexically_normal().lexically_relative(root.lexically_normal()));
        e.folder = it->is_directory();
        e.attributes = StoredAttributes(m, it->path());
        if (!e.folder) e.bytes = ReadHostFile(it->path());
        out.entries.push_back(std::move(e));
    }
    std::sort(out.entries.begin(), out.entries.end(),
              [](const ImageEntry& a, const ImageEntry& b) { return a.path < b.path; });
    return out;
}

void ReplaceVolume(const SimMachine& m, const SimPartition& partition, const ImagePartition& content) {
    const fs::path root = m.VolumeFolder(partition);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    std::vector<std::pair<fs::path, uint32_t>> attributes;
    for (const auto& e : content.entries) {
        fs::path host = root;
        std::string part;
        for (char c : e.path + "\\") {
            if (c == '\\') {
                host /= part;
                part.clear();
            } else {
                part += c;
            }
        }
        if (e.folder) {
            fs::create_directories(host, ec);
        } else {
            fs::create_directories(host.parent_path(), ec);
            std::ofstream(host, std::ios::binary | std::ios::trunc) << e.bytes;
        }
        attributes.emplace_back(host, e.attributes);
    }
    ReplaceAttributesUnder(m, root, attributes);
}

void ApplyInPlace(const SimMachine& m, const SimPartition& partition, const ImagePartition& content, std::size_t limit) {
    const fs::path root = m.VolumeFolder(partition);
    std::error_code ec;
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        if (bootjob::KeptInPlace(name))
            kept.push_back(name);
        else
            fs::remove_all(e.path(), ec);
    }
    const auto holds = [&](const std::string& name) {
        for (const auto& k : kept)
            if (bootjob::SameNameIgnoringCase(k, name)) return true;
        return false;
    };
    std::size_t written = 0;
    for (const auto& e : content.entries) {
        const std::string top = e.path.substr(0, e.path.find('\\'));
        if (!bootjob::AppliedInPlace(top, holds(top))) continue;
        if (written++ >= limit) break;
        const fs::path host = PathInVolume(root, "\\" + e.path);
        if (e.folder) {
            fs::create_directories(host, ec);
        } else {
            fs::create_directories(host.parent_path(), ec);
            std::ofstream(host, std::ios::binary | std::ios::trunc) << e.bytes;
        }
        StoreAttributes(m, host, e.attributes);
    }
}

void WriteSnapshot(const SimMachine& m, const SimPartition& partition, const fs::path& hostFile) {
    SimImage image;
    image.partitions.push_back(CaptureVolume(m, partition));
    std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
    out << SerializeImage(image);
    if (!out) throw MachineError(hostFile.string() + ": the image cannot be written");
}

void RestoreSnapshot(const SimMachine& m, const SimPartition& partition, const fs::path& hostFile) {
    std::error_code ec;
    if (!fs::is_regular_file(hostFile, ec)) throw MachineError(hostFile.string() + ": no such image file");
    std::string why;
    const auto image = ParseImage(ReadHostFile(hostFile), &why);
    if (!image) throw MachineError(hostFile.string() + ": " + why);
    if (image->partitions.empty()) throw MachineError(hostFile.string() + ": the image holds no partition");
    ReplaceVolume(m, partition, image->partitions.front());
}

}  // namespace qw::sim
