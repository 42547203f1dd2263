#pragma once
// The catalogue server's base address: the build's default, or the address an organisation
// sets for its own server, on the command line or in an ini file beside the program.
#include <string>

#include "platform/api/platform.h"

namespace qw {

// "--server=http://host/path" (or "--server http://host/path") on the command line.
inline const char* const kServerSwitch = "--server";
// "qingwei.ini" beside the program: [server] base=http://host/path
inline const char* const kSettingsFileName = "qingwei.ini";
inline const char* const kServerSection = "server";
inline const char* const kServerKey = "base";

struct ServerChoice {
    enum class Source { Build, CommandLine, SettingsFile } source = Source::Build;
    std::string base;     // without a trailing "/"; empty when the configured one is unusable
    bool unusable = false;  // an address was configured but refused
};

// An http or https address with a host, no spaces, quotes, query or fragment; trailing "/"
// removed. nullopt when it is none.
std::optional<std::string> NormalServerBase(const std::string& text);

// The command line wins over the ini file, which wins over the build's default. A configured
// address that is unusable is not replaced by the default: the program then reaches no server
// (its server check fails) rather than another server than the one its owner named.
ServerChoice ChooseServerBase(Platform& platform, const std::string& buildDefault);

}  // namespace qw
