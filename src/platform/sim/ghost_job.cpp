#include "platform/sim/ghost_job.h"

#include <fstream>
#include <sstream>

#include "platform/sim/sim_boot_layout.h"
#include "platform/sim/sim_file_ops.h"
#include "platform/sim/sim_image.h"
#include "util/text.h"

namespace qw::sim {

namespace fs = std::filesystem;

namespace {

std::optional<GhostCommand> Bad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

// Splits on blanks outside double quotes; quotes stay in the pieces.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (c == sep && !quoted) {
            if (!cur.empty() || sep != ' ') out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() || sep != ' ') out.push_back(cur);
    return out;
}

std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

bool Number(const std::string& s, int& out) {
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(s);
    return out > 0;
}

// "d:p" followed by "\path" (files) and ":n" (image partitions) where the form has them.
bool ParseRef(const std::string& text, bool withPath, bool withImagePartition, GhostRef& ref) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || !Number(text.substr(0, colon), ref.disk)) return false;
    const auto slash = text.find('\\', colon);
    if (!Number(text.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1),
                ref.partition))
        return false;
    if (!withPath) return slash == std::string::npos;
    if (slash == std::string::npos) return false;
    ref.path = text.substr(slash);
    if (withImagePartition) {
        const auto last = ref.path.rfind(':');
        if (last == std::string::npos || !Number(ref.path.substr(last + 1), ref.imagePartition)) return false;
        ref.path.resize(last);
    }
    return ref.path.size() > 1;
}

bool KnownSwitch(const std::string& s) {
    static const char* const kPlain[] = {"-nousb", "-fro", "-crcignore", "-sure", "-rb", "-fx", "-auto"};
    for (const char* k : kPlain)
        if (s == k) return true;
    return s.size() == 3 && s.rfind("-z", 0) == 0 && s[2] >= '1' && s[2] <= '9';
}

const SimPartition* Resolve(const SimMachine& m, const GhostRef& ref, bool noUsb) {
    const auto disks = GhostDiskOrder(m, noUsb);
    if (ref.disk < 1 || static_cast<size_t>(ref.disk) > disks.size()) return nullptr;
    const auto parts = PartitionsOnDisk(*disks[ref.disk - 1]);
    if (ref.partition < 1 || static_cast<size_t>(ref.partition) > parts.size()) return nullptr;
    return parts[ref.partition - 1];
}

std::string RefText(const GhostRef& r) { return std::to_string(r.disk) + ":" + std::to_string(r.partition); }

GhostRun Failed(const std::string& why) {
    GhostRun r;
    r.started = true;
    r.errorText = "Ghost aborted: " + why;
    r.summary = "the imaging tool failed: " + why;
    return r;
}

}  // namespace

std::vector<const SimDisk*> GhostDiskOrder(const SimMachine& m, bool noUsb) {
    std::vector<const SimDisk*> order;
    for (const SimDisk* d : BiosDiskOrder(m))
        if (!noUsb || d->bus != "usb") order.push_back(d);
    return order;
}

std::string GhostRefOf(const SimMachine& m, const SimPartition& partition, bool noUsb) {
    const auto disks = GhostDiskOrder(m, noUsb);
    for (size_t d = 0; d < disks.size(); ++d) {
        const auto parts = PartitionsOnDisk(*disks[d]);
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == &partition) return std::to_string(d + 1) + ":" + std::to_string(i + 1);
    }
    return "";
}

std::optional<GhostCommand> ParseGhostCommand(const std::string& line, std::string* error) {
    const auto words = Split(line, ' ');
    if (words.empty()) return Bad(error, "empty line");
    std::string program = ToLowerAscii(words[0]);
    if (const auto cut = program.find_last_of("\\:"); cut != std::string::npos) program = program.substr(cut + 1);
    if (program != "ghost.exe" && program != "ghost") return Bad(error, "Bad command or file name: " + words[0]);
    GhostCommand cmd;
    bool clone = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string w = words[i];
        const std::string lw = ToLowerAscii(w);
        if (lw.rfind("-clone,", 0) == 0) {
            if (clone) return Bad(error, "-clone given twice");
            clone = true;
            std::string src, dst;
            for (const auto& kv : Split(w.substr(7), ',')) {
                const auto eq = kv.find('=');
                if (eq == std::string::npos) return Bad(error, "clone parameter without a value: " + kv);
                const std::string key = ToLowerAscii(kv.substr(0, eq));
                const std::string value = Unquote(kv.substr(eq + 1));
                if (key == "mode")
                    cmd.mode = ToLowerAscii(value);
                else if (key == "src")
                    src = value;
                else if (key == "dst")
                    dst = value;
                else
                    return Bad(error, "unknown clone parameter " + key);
            }
            const bool load = cmd.mode == "pload";
            if (!load && cmd.mode != "pdump")
                return Bad(error, "clone mode " + cmd.mode + " is not a partition load or dump");
            if (!ParseRef(src, load, load, cmd.src)) return Bad(error, "bad source " + src);
            if (!ParseRef(dst, !load, false, cmd.dst)) return Bad(error, "bad destination " + dst);
        } else if (lw.rfind("-afile=", 0) == 0) {
            cmd.errorFile = Unquote(w.substr(7));
        } else if (KnownSwitch(lw)) {
            cmd.sure |= lw == "-sure";
            cmd.noUsb |= lw == "-nousb";
            cmd.reboot |= lw == "-rb";
        } else {
            return Bad(error, "unknown switch " + w);
        }
    }
    if (!clone) return Bad(error, "no -clone command");
    return cmd;
}

GhostRun RunGhostLine(const SimMachine& m, const std::string& line) {
    std::string why;
    const auto cmd = ParseGhostCommand(line, &why);
    if (!cmd) {
        GhostRun r;
        r.started = why.rfind("Bad command", 0) != 0;
        r.errorText = r.started ? "Ghost aborted: " + why : "";
        r.summary = r.started ? "the imaging tool refused its command line: " + why : "DOS: " + why;
        return r;
    }
    if (!cmd->sure) {
        GhostRun r;
        r.started = true;
        r.waits = true;
        r.summary = "the imaging tool asks for a confirmation on the screen and waits";
        return r;
    }
    const SimPartition* src = Resolve(m, cmd->src, cmd->noUsb);
    const SimPartition* dst = Resolve(m, cmd->dst, cmd->noUsb);
    if (!src) return Failed("there is no partition " + RefText(cmd->src));
    if (!dst) return Failed("there is no partition " + RefText(cmd->dst));

    GhostRun r;
    r.started = true;
    if (cmd->mode == "pload") {
        if (src == dst)
            return Failed("the image file " + cmd->src.path + " lies on the destination partition " +
                          RefText(cmd->dst));
        const fs::path file = PathInVolume(m.VolumeFolder(*src), cmd->src.path);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return Failed("cannot open the image file " + RefText(cmd->src) + cmd->src.path);
        const auto image = ParseImage(ReadHostFile(file), &why);
        if (!image) return Failed("the image file " + cmd->src.path + " is damaged (" + why + ")");
        if (static_cast<size_t>(cmd->src.imagePartition) > image->partitions.size())
            return Failed("the image holds no partition " + std::to_string(cmd->src.imagePartition));
        ReplaceVolume(m, *dst, image->partitions[cmd->src.imagePartition - 1]);
        r.summary = "partition " + RefText(cmd->dst) + " = " + PartitionName(*dst) + " loaded from image " +
                    RefText(cmd->src) + cmd->src.path + " (" + PartitionName(*src) + ") partition " +
                    std::to_string(cmd->src.imagePartition);
    } else {
        if (src == dst) return Failed("the image file " + cmd->dst.path + " would lie on the partition being dumped");
        const fs::path file = PathInVolume(m.VolumeFolder(*dst), cmd->dst.path);
        std::error_code ec;
        if (!fs::is_directory(file.parent_path(), ec) || fs::is_directory(file, ec))
            return Failed("cannot create the image file " + RefText(cmd->dst) + cmd->dst.path);
        SimImage image;
        image.partitions.push_back(CaptureVolume(m, *src));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << SerializeImage(image);
        if (!out) return Failed("cannot write the image file " + RefText(cmd->dst) + cmd->dst.path);
        out.close();
        StoreAttributes(m, file, 0x20);
        r.summary = "partition " + RefText(cmd->src) + " = " + PartitionName(*src) + " dumped to " + RefText(cmd->dst) +
                    cmd->dst.path + " (" + PartitionName(*dst) + ")";
    }
    r.succeeded = true;
    return r;
}

}  // namespace qw::sim
