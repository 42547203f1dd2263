#include "bootjob/job_line.h"

namespace qw::bootjob {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::optional<GhostCommand> Bad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

// Splits on a separator outside double quotes; quotes stay in the pieces. Runs of blanks
// count as one separator.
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
    return s.size() == 3 && StartsWith(s, "-z") && s[2] >= '1' && s[2] <= '9';
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<GhostCommand> ParseGhostCommand(const std::string& line, std::string* error) {
    const auto words = Split(line, ' ');
    if (words.empty()) return Bad(error, "empty line");
    std::string program = Lower(words[0]);
    if (const auto cut = program.find_last_of("\\:"); cut != std::string::npos) program = program.substr(cut + 1);
    if (program != "ghost.exe" && program != "ghost") return Bad(error, "Bad command or file name: " + words[0]);
    GhostCommand cmd;
    bool clone = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::string lw = Lower(w);
        if (StartsWith(lw, "-clone,")) {
            if (clone) return Bad(error, "-clone given twice");
            clone = true;
            std::string src, dst;
            for (const auto& kv : Split(w.substr(7), ',')) {
                const auto eq = kv.find('=');
                if (eq == std::string::npos) return Bad(error, "clone parameter without a value: " + kv);
                const std::string key = Lower(kv.substr(0, eq));
                const std::string value = Unquote(kv.substr(eq + 1));
                if (key == "mode")
                    cmd.mode = Lower(value);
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
        } else if (StartsWith(lw, "-afile=")) {
            cmd.errorFile = Unquote(w.substr(7));
        } else if (StartsWith(lw, "-qwsrc=") || StartsWith(lw, "-qwdst=")) {
            auto& id = lw[3] == 's' ? cmd.srcId : cmd.dstId;
            if (id) return Bad(error, w.substr(0, 6) + " given twice");
            id = ParsePartitionIdentity(w.substr(7));
            if (!id) return Bad(error, "bad partition identity " + w);
        } else if (StartsWith(lw, "-qwimage=")) {
            if (!cmd.imageSha256.empty()) return Bad(error, "-qwimage given twice");
            const auto digest = ParseImageDigest(w.substr(9));
            if (!digest) return Bad(error, "bad image digest " + w);
            cmd.imageSha256 = *digest;
        } else if (lw == "-qwbyid") {
            if (cmd.byIdentity) return Bad(error, "-qwbyid given twice");
            cmd.byIdentity = true;
        } else if (lw == "-qwinplace") {
            if (cmd.inPlace) return Bad(error, "-qwinplace given twice");
            cmd.inPlace = true;
        } else if (KnownSwitch(lw)) {
            cmd.sure |= lw == "-sure";
            cmd.noUsb |= lw == "-nousb";
            cmd.reboot |= lw == "-rb";
        } else {
            return Bad(error, "unknown switch " + w);
        }
    }
    if (!clone) return Bad(error, "no -clone command");
    // A dump writes the image: there is no digest it could be held to.
    if (cmd.mode == "pdump" && !cmd.imageSha256.empty()) return Bad(error, "-qwimage names the image a dump writes");
    // A dump cannot write its image into the partition it reads.
    if (cmd.mode == "pdump" && cmd.inPlace) return Bad(error, "-qwinplace is for a load");
    return cmd;
}

std::vector<std::string> JobLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : bytes) {
        if (c != '\n') {
            cur += c;
            continue;
        }
        if (!cur.empty() && cur.back() == '\r') cur.pop_back();
        lines.push_back(cur);
        cur.clear();
    }
    if (!cur.empty()) {
        if (cur.back() == '\r') cur.pop_back();
        lines.push_back(cur);
    }
    return lines;
}

std::string CommandTail(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && Blank(line[i])) ++i;
    while (i < line.size() && !Blank(line[i])) ++i;
    while (i < line.size() && Blank(line[i])) ++i;
    return line.substr(i);
}

std::vector<std::string> SplitDosArguments(const std::string& tail) {
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false;
    bool quoted = false;
    size_t i = 0;
    while (i < tail.size()) {
        const char c = tail[i];
        if (Blank(c) && !quoted) {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
            ++i;
            continue;
        }
        inArg = true;
        if (c == '\\') {
            size_t n = 0;
            while (i < tail.size() && tail[i] == '\\') ++n, ++i;
            if (i < tail.size() && tail[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        else
            cur += c;
        ++i;
    }
    if (inArg) args.push_back(cur);
    return args;
}

}  // namespace qw::bootjob
