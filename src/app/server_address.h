#pragma once
// The catalogue server's base address: the build's default, or the address an organisation
// sets for its own server, on the command line or in an ini file beside the program; beside
// it, the key the catalogue's signature must verify with, or the setting to run unsigned.
#include <string>

#include "platform/api/platform.h"

namespace qw {

// "--server=http://host/path" (or "--server http://host/path") on the command line.
inline const char* const kServerSwitch = "--server";
// "qingwei.ini" beside the program: [server] base=http://host/path
inline const char* const kSettingsFileName = "qingwei.ini";
inline const char* const kServerSection = "server";
inline const char* const kServerKey = "base";
// The catalogue's minisign public key (the base64 line of minisign.pub):
// "--server-key=RW..." or [server] key=RW...
inline const char* const kServerKeySwitch = "--server-key";
inline const char* const kServerPublicKeyName = "key";
// An organisation's own server without signatures: "--server-unsigned" or [server] unsigned=1.
inline const char* const kServerUnsignedSwitch = "--server-unsigned";
inline const char* const kServerUnsignedName = "unsigned";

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

struct CatalogueTrustChoice {
    std::string key;               // the public key text: configured, else the build's (may be empty)
    bool unsignedAllowed = false;  // no signature asked for
};

// A configured key (command line over ini file) overrides the build's. The unsigned setting
// counts only for a server address configured the same run-time way and when no key is
// configured: the build's own server is always signed, and a configured key means signatures.
CatalogueTrustChoice ChooseCatalogueTrust(Platform& platform, const ServerChoice& server, const std::string& buildKey);

}  // namespace qw
