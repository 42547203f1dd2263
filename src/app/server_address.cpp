/*
 * Settles which server the program talks to and how its catalogue is to be verified. Each setting
 * is looked up on the command line first and then in the ini file, and the build's value fills in
 * when neither has it. ChooseServerBase has to run first, because ChooseCatalogueTrust takes its
 * result and looks at where the address came from.
 */
#include "app/server_address.h"

#include "util/text.h"

namespace qw {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The "=" belongs to the prefix, so "--server-key=x" is not taken for "--server". The two-word
// form consumes the next argument whatever it is. As the last argument it yields an empty text,
// which still counts as configured: a bare "--server" ends up unusable, not at the build's
// default.
std::optional<std::string> FromCommandLine(const std::vector<std::string>& args, const std::string& name) {
    const std::string prefix = name + "=";
    std::optional<std::string> found;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind(prefix, 0) == 0) found = args[i].substr(prefix.size());
        else if (args[i] == name) found = i + 1 < args.size() ? args[++i] : std::string();
    }
    return found;  // the last one given counts, as with most switches
}

bool HasSwitch(const std::vector<std::string>& args, const std::string& name) {
    for (const std::string& a : args)
        if (a == name) return true;
    return false;
}

// qingwei.ini beside the program; empty when there is none.
std::string SettingsFile(Platform& platform) {
    const std::string folder = FolderOf(platform.program.FilePath());
    const std::string file = folder + "\\" + kSettingsFileName;
    return !folder.empty() && platform.files.FileExists(file) ? file : std::string();
}

std::string ReadSetting(Platform& platform, const std::string& file, const char* name) {
    return file.empty() ? std::string() : platform.folders.ReadProfileString(kServerSection, name, file);
}

}  // namespace

std::optional<std::string> NormalServerBase(const std::string& text) {
    const std::string lower = ToLowerAscii(text);
    size_t hostStart = 0;
    if (lower.rfind("http://", 0) == 0) hostStart = 7;
    else if (lower.rfind("https://", 0) == 0) hostStart = 8;
    else return std::nullopt;
    // Read as unsigned so that bytes from 0x80 up do not turn negative and get refused as control
    // characters.
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7F || c == '"' || c == '\'' || c == '?' || c == '#' || c == '\\' || c == '<' ||
            c == '>')
            return std::nullopt;
    std::string base = text;
    while (base.size() > hostStart && base.back() == '/') base.pop_back();
    const size_t hostEnd = base.find('/', hostStart);
    const std::string host = base.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (host.empty() || host.find('@') != std::string::npos) return std::nullopt;
    return base;
}

ServerChoice ChooseServerBase(Platform& platform, const std::string& buildDefault) {
    ServerChoice out;
    std::optional<std::string> configured = FromCommandLine(platform.program.Arguments(), kServerSwitch);
    if (configured) {
        out.source = ServerChoice::Source::CommandLine;
    } else {
        const std::string value = ReadSetting(platform, SettingsFile(platform), kServerKey);
        // An empty ini value counts as not set, unlike an empty one on the command line.
        if (!value.empty()) {
            configured = value;
            out.source = ServerChoice::Source::SettingsFile;
        }
    }
    if (!configured) {
        out.base = buildDefault;
        return out;
    }
    if (const auto base = NormalServerBase(*configured)) out.base = *base;
    else out.unusable = true;
    return out;
}

CatalogueTrustChoice ChooseCatalogueTrust(Platform& platform, const ServerChoice& server, const std::string& buildKey) {
    const std::vector<std::string> args = platform.program.Arguments();
    const std::string file = SettingsFile(platform);
    std::optional<std::string> key = FromCommandLine(args, kServerKeySwitch);
    if (!key) {
        const std::string value = ReadSetting(platform, file, kServerPublicKeyName);
        if (!value.empty()) key = value;
    }
    CatalogueTrustChoice out;
    // An empty key given on the command line still replaces the build's key, and still rules out
    // running unsigned below.
    out.key = key ? *key : buildKey;
    const bool unsignedSet = HasSwitch(args, kServerUnsignedSwitch) || ReadSetting(platform, file, kServerUnsignedName) == "1";
    out.unsignedAllowed = unsignedSet && !key && server.source != ServerChoice::Source::Build;
    return out;
}

}  // namespace qw
