#include "platform/sim/sim_firmware.h"

#include <cstdio>
#include <map>

#include "bootjob/disk_identity.h"
#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "util/text.h"

namespace qw::sim {

namespace {

constexpr const char* kPrefix = "efivar ";
constexpr const char* kDeleted = "deleted";
constexpr uint32_t kVolatileAttributes = 6;  // boot-service and run-time access, not kept across a start
constexpr uint32_t kSecureBootAttributes = kVolatileAttributes;
constexpr uint32_t kDbAttributes = 0x27;       // non-volatile, time-based authenticated write

std::string Key(const std::string& guid, const std::string& name) { return std::string(kPrefix) + guid + " " + name; }

std::optional<FirmwareVariable> FromState(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 8) return std::nullopt;
    const auto bytes = BytesOfHex(text.substr(colon + 1));
    // The attributes as ToState writes them, zero-padded to whole bytes.
    const std::string attributes = text.substr(0, colon);
    const auto attributeBytes = BytesOfHex(std::string(8 - attributes.size(), '0') + attributes);
    if (!bytes || !attributeBytes) return std::nullopt;
    FirmwareVariable v;
    for (unsigned char c : *attributeBytes) v.attributes = v.attributes << 8 | c;
    v.bytes = *bytes;
    return v;
}

std::string ToState(const FirmwareVariable& v) {
    char attributes[16];
    std::snprintf(attributes, sizeof attributes, "%x", v.attributes);
    return std::string(attributes) + ":" + HexOf(v.bytes);
}

bool IsName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

}  // namespace

std::string SimDbBytes(const std::vector<std::string>& certificates) {
    // EFI_CERT_X509_GUID a5c059a1-94e4-4aa7-87b5-ab155c2bf072, mixed-endian.
    static const unsigned char kX509[16] = {0xa1, 0x59, 0xc0, 0xa5, 0xe4, 0x94, 0xa7, 0x4a,
                                            0x87, 0xb5, 0xab, 0x15, 0x5c, 0x2b, 0xf0, 0x72};
    std::string out;
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (const auto& c : certificates) {
        const std::string certificate = "CN=" + c;
        out.append(reinterpret_cast<const char*>(kX509), 16);
        put32(static_cast<uint32_t>(28 + 16 + certificate.size()));  // list size
        put32(0);                                                      // header size
        put32(static_cast<uint32_t>(16 + certificate.size()));       // signature size
        out += std::string(16, '\x77');                                // the signature's owner
        out += certificate;
    }
    return out;
}

std::vector<std::pair<std::pair<std::string, std::string>, FirmwareVariable>> SimFirmware::Defaults() const {
    std::vector<std::pair<std::pair<std::string, std::string>, FirmwareVariable>> out;
    if (m_.profile().firmware != Firmware::Uefi) return out;
    const std::string global = bootjob::kEfiGlobalGuid;
    if (const SimPartition* esp = m_.ActivePartition()) {
        const SimDisk* disk = m_.DiskOfPartition(*esp);
        if (disk && disk->style == "gpt") {
            bootjob::EfiLoadOption o;
            o.description = "Windows Boot Manager";
            o.partitionNumber = esp->number;
            o.startLba = static_cast<uint64_t>(esp->offset) / 512;
            o.sizeLba = static_cast<uint64_t>(esp->length) / 512;
            o.partitionGuid = m_.PartitionGuid(*esp);
            o.filePath = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
            out.push_back({{global, "Boot0000"}, {bootjob::kEfiVariableAttributes, bootjob::EncodeLoadOption(o)}});
            out.push_back({{global, "BootOrder"}, {bootjob::kEfiVariableAttributes, bootjob::EncodeUint16List({0})}});
            // The running Windows came from that entry.
            out.push_back({{global, "BootCurrent"}, {kVolatileAttributes, bootjob::EncodeUint16List({0})}});
        }
    }
    out.push_back({{global, "SecureBoot"}, {kSecureBootAttributes, std::string(1, m_.profile().secureBoot ? '\1' : '\0')}});
    out.push_back({{bootjob::kEfiDbGuid, "db"}, {kDbAttributes, SimDbBytes(m_.profile().uefiDb)}});
    return out;
}

FirmwareRead SimFirmware::Read(const std::string& name, const std::string& guid) const {
    FirmwareRead r;
    if (m_.profile().firmware != Firmware::Uefi) return r;
    r.state = FirmwareRead::State::Absent;
    if (const auto kept = m_.StateValue(Key(guid, name))) {
        if (*kept == kDeleted) return r;
        if (const auto v = FromState(*kept)) {
            r.state = FirmwareRead::State::Found;
            r.value = *v;
        } else {
            r.state = FirmwareRead::State::Failed;
        }
        return r;
    }
    for (const auto& [id, value] : Defaults())
        if (id.first == guid && id.second == name) {
            r.state = FirmwareRead::State::Found;
            r.value = value;
        }
    return r;
}

bool SimFirmware::Write(const std::string& name, const std::string& guid, const FirmwareVariable& value) {
    if (m_.profile().firmware != Firmware::Uefi || !IsName(name) || !bootjob::IsGuidText(guid)) return false;
    // Secure Boot's state and keys change only through the firmware's own setup; BootCurrent
    // is the firmware's word on this start.
    if ((guid == bootjob::kEfiGlobalGuid && (name == "SecureBoot" || name == "BootCurrent")) || guid == bootjob::kEfiDbGuid)
        return false;
    if (value.bytes.empty()) {
        if (!Read(name, guid).found()) return true;
        m_.SetStateValue(Key(guid, name), std::string(kDeleted));
    } else {
        m_.SetStateValue(Key(guid, name), ToState(value));
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> SimFirmware::Names() const {
    std::map<std::pair<std::string, std::string>, bool> there;
    for (const auto& [id, value] : Defaults()) there[id] = true;
    const std::string prefix = kPrefix;
    for (const auto& key : m_.StateKeys(prefix)) {
        const std::string rest = key.substr(prefix.size());
        const auto space = rest.find(' ');
        if (space == std::string::npos) continue;
        there[{rest.substr(0, space), rest.substr(space + 1)}] = m_.StateValue(key) != std::optional<std::string>(kDeleted);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [id, present] : there)
        if (present) out.push_back(id);
    return out;
}

std::vector<std::string> FirmwareLines(const SimMachine& m, bool everything) {
    std::vector<std::string> out;
    // Reading changes nothing on the machine.
    const SimFirmware fw(const_cast<SimMachine&>(m));
    const std::string global = bootjob::kEfiGlobalGuid;
    const auto numbers = [](const std::string& bytes) {
        const auto list = bootjob::DecodeUint16List(bytes);
        if (!list) return std::string("(no UINT16 list)");
        std::string text;
        for (uint16_t n : *list) text += " " + bootjob::BootVariableName(n).substr(4);
        return text.empty() ? std::string(" (empty)") : text;
    };
    for (const auto& [guid, name] : fw.Names()) {
        if (guid != global || !bootjob::BootVariableNumber(name)) continue;
        const auto o = bootjob::DecodeLoadOption(fw.Read(name, guid).value.bytes);
        if (!o) {
            out.push_back(name + " (no load option)");
            continue;
        }
        out.push_back(name + " \"" + o->description + "\" " + (o->attributes & bootjob::kLoadOptionActive ? "" : "inactive ") +
                      (o->hasHardDrive ? "HD(" + std::to_string(o->partitionNumber) + ",GPT," + o->partitionGuid + ")/" : "") +
                      o->filePath);
    }
    for (const char* name : {"BootOrder", "BootNext"}) {
        const auto r = fw.Read(name, global);
        if (r.found()) out.push_back(name + numbers(r.value.bytes));
    }
    if (!everything) return out;
    if (const auto r = fw.Read("BootCurrent", global); r.found()) out.push_back("BootCurrent" + numbers(r.value.bytes));
    if (const auto r = fw.Read("SecureBoot", global); r.found())
        out.push_back(std::string("SecureBoot ") + (r.value.bytes == std::string(1, '\1') ? "on" : "off"));
    if (m.profile().firmware == Firmware::Uefi) {
        std::string db;
        for (const auto& c : m.profile().uefiDb) db += (db.empty() ? " " : ", ") + c;
        out.push_back("db" + (db.empty() ? std::string(" (empty)") : db));
    }
    return out;
}

void SimFirmware::SetBootCurrent(uint16_t number) {
    if (m_.profile().firmware != Firmware::Uefi) return;
    m_.SetStateValue(Key(bootjob::kEfiGlobalGuid, "BootCurrent"),
                     ToState({kVolatileAttributes, bootjob::EncodeUint16List({number})}));
}

void SimFirmware::ConsumeBootNext() {
    if (Read("BootNext", bootjob::kEfiGlobalGuid).found()) m_.SetStateValue(Key(bootjob::kEfiGlobalGuid, "BootNext"), std::string(kDeleted));
}

}  // namespace qw::sim
