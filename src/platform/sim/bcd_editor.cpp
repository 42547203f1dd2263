#include "platform/sim/bcd_editor.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace qw::bcd {

namespace {

const char* const kDone = "The operation completed successfully.\n";

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

BcdResult Failed(const std::string& why) { return {1, why + "\n"}; }

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, surrogates or code
// points beyond U+10FFFF.
bool ValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

bool IsOption(const std::string& arg, const char* name) { return Lower(arg) == name; }

// The entry an identifier names, "{current}" and "{default}" resolved.
BcdObject* Resolve(BcdStore& store, BcdEditorHost& host, const std::string& id) {
    const std::string l = Lower(id);
    if (l == "{current}") {
        const std::string current = host.CurrentEntryId(store);
        return current.empty() ? nullptr : store.Find(current);
    }
    if (l == "{default}") {
        const BcdObject* mgr = store.BootManager();
        return mgr && mgr->HasElement("default") ? store.Find(mgr->Element("default")) : nullptr;
    }
    return store.Find(id);
}

std::string NewGuid() {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd());
    const char* hex = "0123456789abcdef";
    std::string id = "{";
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
        id += hex[gen() % 16];
    }
    return id + "}";
}

// Turns a device value into the form the store keeps.
std::optional<std::string> DeviceValue(const std::string& value, BcdEditorHost& host) {
    if (IsOption(value, "boot")) return std::string("boot");
    const std::string prefix = "partition=";
    if (Lower(value).rfind(prefix, 0) != 0 || value.size() == prefix.size()) return std::nullopt;
    const auto device = host.PartitionDevice(value.substr(prefix.size()));
    if (!device) return std::nullopt;
    return prefix + *device;
}

using Args = std::vector<std::string>;

BcdResult Create(BcdStore& store, const Args& a) {
    size_t i = 1;
    std::string id;
    if (i < a.size() && !a[i].empty() && a[i][0] == '{') id = a[i++];
    std::string description, application;
    bool haveDescription = false;
    for (; i < a.size(); ++i) {
        if (IsOption(a[i], "/d") && i + 1 < a.size()) {
            description = a[++i];
            haveDescription = true;
        } else if (IsOption(a[i], "/application") && i + 1 < a.size()) {
            application = Lower(a[++i]);
        } else {
            return Failed("The /create command's argument \"" + a[i] + "\" is not valid.");
        }
    }
    static const char* const kTypes[] = {"bootsector", "osloader", "resume", "startup"};
    if (!haveDescription || std::find(std::begin(kTypes), std::end(kTypes), application) == std::end(kTypes))
        return Failed("The /create command needs /d with a description and /application with a known type.");
    if (id.empty()) id = NewGuid();
    if (!IsGuidId(id)) return Failed("The identifier " + id + " is not valid for a new entry.");
    if (store.Find(id)) return Failed("An entry with the identifier " + id + " already exists.");
    BcdObject obj;
    obj.id = id;
    obj.application = application;
    obj.SetElement("description", description);
    store.objects.push_back(obj);
    return {0, "The entry " + id + " was successfully created.\n"};
}

BcdResult Set(BcdStore& store, BcdEditorHost& host, const Args& a) {
    if (a.size() != 4) return Failed("The /set command needs an identifier, an element name and one value.");
    BcdObject* obj = Resolve(store, host, a[1]);
    if (!obj) return Failed("The entry " + a[1] + " cannot be found.");
    const std::string element = Lower(a[2]);
    std::string value = a[3];
    const bool isMgr = obj->application == "bootmgr";
    if (element == "device" || element == "osdevice") {
        const auto device = DeviceValue(value, host);
        if (!device) return Failed("The device " + value + " is not valid.");
        value = *device;
    } else if (element == "timeout") {
        if (!isMgr || value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
            return Failed("The timeout value " + value + " is not valid.");
    } else if (element == "default") {
        const BcdObject* target = isMgr ? Resolve(store, host, value) : nullptr;
        if (!target || target->application == "bootmgr") return Failed("The default entry " + value + " is not valid.");
        value = target->id;
    } else if (element != "description" && element != "path" && element != "systemroot") {
        return Failed("The element " + a[2] + " is not valid here.");
    }
    obj->SetElement(element, value);
    return {0, kDone};
}

BcdResult DeleteValue(BcdStore& store, BcdEditorHost& host, const Args& a) {
    if (a.size() != 3) return Failed("The /deletevalue command needs an identifier and an element name.");
    BcdObject* obj = Resolve(store, host, a[1]);
    if (!obj) return Failed("The entry " + a[1] + " cannot be found.");
    if (!obj->EraseElement(a[2])) return Failed("The element " + a[2] + " is not set.");
    return {0, kDone};
}

BcdResult DisplayOrder(BcdStore& store, BcdEditorHost& host, const Args& a) {
    BcdObject* mgr = store.BootManager();
    if (!mgr) return Failed("The store has no boot manager.");
    std::string mode;
    std::vector<std::string> ids;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string l = Lower(a[i]);
        if (l == "/addfirst" || l == "/addlast" || l == "/remove") {
            if (!mode.empty()) return Failed("The /displayorder command takes one of /addfirst, /addlast, /remove.");
            mode = l;
            continue;
        }
        const BcdObject* obj = Resolve(store, host, a[i]);
        if (!obj || obj->application == "bootmgr") return Failed("The entry " + a[i] + " cannot be found.");
        ids.push_back(obj->id);
    }
    if (ids.empty() || (!mode.empty() && ids.size() != 1))
        return Failed("The /displayorder command needs its entries (one with /addfirst, /addlast or /remove).");
    auto& order = mgr->displayOrder;
    const auto drop = [&order](const std::string& id) {
        order.erase(std::remove_if(order.begin(), order.end(), [&id](const std::string& o) { return SameId(o, id); }),
                    order.end());
    };
    if (mode.empty()) {
        order.clear();
        for (const auto& id : ids) {
            drop(id);
            order.push_back(id);
        }
    } else {
        drop(ids[0]);  // an entry already listed moves
        if (mode == "/addfirst") order.insert(order.begin(), ids[0]);
        if (mode == "/addlast") order.push_back(ids[0]);
    }
    return {0, kDone};
}

BcdResult Delete(BcdStore& store, BcdEditorHost& host, const Args& a) {
    if (a.size() < 2 || a.size() > 3 || (a.size() == 3 && !IsOption(a[2], "/f")))
        return Failed("The /delete command needs an identifier and optionally /f.");
    BcdObject* obj = Resolve(store, host, a[1]);
    if (!obj) return Failed("The entry " + a[1] + " cannot be found.");
    if (obj->application == "bootmgr") return Failed("The boot manager cannot be deleted.");
    const std::string id = obj->id;
    if (BcdObject* mgr = store.BootManager()) {
        auto& order = mgr->displayOrder;
        order.erase(std::remove_if(order.begin(), order.end(), [&id](const std::string& o) { return SameId(o, id); }),
                    order.end());
        if (SameId(mgr->Element("default"), id)) mgr->EraseElement("default");
    }
    store.objects.erase(std::remove_if(store.objects.begin(), store.objects.end(),
                                       [&id](const BcdObject& o) { return SameId(o.id, id); }),
                        store.objects.end());
    return {0, kDone};
}

std::string Shown(const std::string& id, const std::string& currentId) {
    return !currentId.empty() && SameId(id, currentId) ? "{current}" : id;
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    // The program's name ends at the closing quote or the first blank; no escapes in it.
    std::string program;
    if (i < line.size() && line[i] == '"') {
        const auto close = line.find('"', 1);
        program = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        i = close == std::string::npos ? line.size() : close + 1;
    }
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
    args.push_back(program);
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) arg += line[i++];
                } else {
                    arg.append(n, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::string DescribeStore(const BcdStore& store, const std::string& currentId) {
    const auto heading = [](const std::string& app) -> std::string {
        if (app == "bootmgr") return "Windows Boot Manager";
        if (app == "osloader") return "Windows Boot Loader";
        if (app == "bootsector") return "Real-mode Boot Sector";
        if (app == "resume") return "Resume from Hibernate";
        return "Windows Boot Application";
    };
    const auto line = [](const std::string& key, const std::string& value) {
        return key + std::string(key.size() < 24 ? 24 - key.size() : 1, ' ') + value + "\n";
    };
    std::string out;
    for (const auto& o : store.objects) {
        const std::string h = heading(o.application);
        out += (out.empty() ? "" : "\n") + h + "\n" + std::string(h.size(), '-') + "\n";
        out += line("identifier", Shown(o.id, currentId));
        for (const auto& [k, v] : o.elements) out += line(k, k == "default" ? Shown(v, currentId) : v);
        for (size_t i = 0; i < o.displayOrder.size(); ++i)
            out += line(i == 0 ? "displayorder" : "", Shown(o.displayOrder[i], currentId));
    }
    return out;
}

namespace {

// "/store FILE" in front of a command: the command works on that file instead of the
// system store, as on a copy made with /export.
class FileStoreHost : public BcdEditorHost {
public:
    FileStoreHost(BcdEditorHost& inner, std::string file) : inner_(inner), file_(std::move(file)) {}
    std::optional<std::string> ReadSystemStore() override { return inner_.ReadFile(file_); }
    bool WriteSystemStore(const std::string& text) override { return inner_.WriteFile(file_, text); }
    bool WriteFile(const std::string& path, const std::string& bytes) override { return inner_.WriteFile(path, bytes); }
    std::optional<std::string> ReadFile(const std::string& path) override { return inner_.ReadFile(path); }
    std::optional<std::string> PartitionDevice(const std::string& name) override { return inner_.PartitionDevice(name); }
    std::string CurrentEntryId(const BcdStore& store) override { return inner_.CurrentEntryId(store); }

private:
    BcdEditorHost& inner_;
    std::string file_;
};

BcdResult RunOnStore(Args a, BcdEditorHost& host);

}  // namespace

BcdResult RunBcdEdit(const std::string& commandLine, BcdEditorHost& host) {
    // Windows hands the editor UTF-16 text; bytes that are no UTF-8 cannot have come from it.
    if (!ValidUtf8(commandLine)) return Failed("The parameter is incorrect (the command line is no valid text).");
    Args all = SplitArguments(commandLine);
    Args a(all.empty() ? all.end() : all.begin() + 1, all.end());
    if (!a.empty() && Lower(a[0]) == "/store") {
        if (a.size() < 2 || a[1].empty()) return Failed("The /store option needs a file name.");
        FileStoreHost file(host, a[1]);
        return RunOnStore(Args(a.begin() + 2, a.end()), file);
    }
    return RunOnStore(std::move(a), host);
}

namespace {

BcdResult RunOnStore(Args a, BcdEditorHost& host) {
    if (a.empty()) a.push_back("/enum");
    const std::string cmd = Lower(a[0]);

    if (cmd == "/timeout" && a.size() != 2) return Failed("The /timeout command needs one number.");
    const auto text = host.ReadSystemStore();
    if (!text) return Failed("The boot configuration data store could not be opened.");
    std::string why;
    auto parsed = BcdStore::Parse(*text, &why);
    if (!parsed) return Failed("The boot configuration data store could not be read (" + why + ").");
    BcdStore store = std::move(*parsed);

    if (cmd == "/enum") {
        if (a.size() > 2) return Failed("The /enum command takes at most one argument.");
        // An identifier lists that entry alone, and one the store does not hold is an error.
        if (a.size() == 2 && !a[1].empty() && a[1][0] == '{') {
            const BcdObject* o = Resolve(store, host, a[1]);
            if (!o) return Failed("The specified entry identifier could not be found.");
            BcdStore one;
            one.objects.push_back(*o);
            return {0, DescribeStore(one, host.CurrentEntryId(store))};
        }
        return {0, DescribeStore(store, host.CurrentEntryId(store))};
    }
    if (cmd == "/export") {
        if (a.size() != 2 || a[1].empty()) return Failed("The /export command needs one file name.");
        if (!host.WriteFile(a[1], store.Serialize())) return Failed("The export to " + a[1] + " failed.");
        return {0, kDone};
    }
    if (cmd == "/import") {
        // The whole store is replaced by an exported copy; a copy that is not a store changes nothing.
        if (a.size() != 2 || a[1].empty()) return Failed("The /import command needs one file name.");
        const auto copy = host.ReadFile(a[1]);
        if (!copy) return Failed("The file " + a[1] + " could not be opened.");
        if (!BcdStore::Parse(*copy, &why)) return Failed("The file " + a[1] + " is not a store (" + why + ").");
        if (!host.WriteSystemStore(*copy)) return Failed("The boot configuration data store could not be written.");
        return {0, kDone};
    }
    BcdResult r;
    if (cmd == "/create") {
        r = Create(store, a);
    } else if (cmd == "/set") {
        r = Set(store, host, a);
    } else if (cmd == "/deletevalue") {
        r = DeleteValue(store, host, a);
    } else if (cmd == "/displayorder") {
        r = DisplayOrder(store, host, a);
    } else if (cmd == "/delete") {
        r = Delete(store, host, a);
    } else if (cmd == "/timeout") {
        r = Set(store, host, {"/set", kBootMgrId, "timeout", a[1]});
    } else if (cmd == "/default") {
        r = a.size() == 2 ? Set(store, host, {"/set", kBootMgrId, "default", a[1]})
                          : Failed("The /default command needs one identifier.");
    } else {
        return Failed("The command " + a[0] + " is not valid.");
    }
    if (r.exitCode != 0) return r;
    if (!host.WriteSystemStore(store.Serialize()))
        return Failed("The boot configuration data store could not be written.");
    return r;
}

}  // namespace

}  // namespace qw::bcd
