#pragma once
// A model of the boot configuration data store: objects (the boot manager and boot
// entries) with their elements, the boot manager's display order, default and menu time.
// Kept as a JSON text in the store file. Portable: the Windows stand-in editor builds it
// too, so no OS header and no JSON header here.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qw::bcd {

inline constexpr const char* kBootMgrId = "{bootmgr}";
// The boot manager's fixed object identifier, which "{bootmgr}" stands for.
inline constexpr const char* kBootMgrGuid = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

// Element names used here: "description", "device", "osdevice", "path", "systemroot" on
// entries; "default" and "timeout" on the boot manager. Devices are "boot" or
// "partition=<device path>".
struct BcdObject {
    std::string id;           // "{bootmgr}" or a GUID in braces, as created
    std::string application;  // "bootmgr", "osloader", "bootsector", "resume", "startup"
    std::vector<std::pair<std::string, std::string>> elements;  // in the order first set
    std::vector<std::string> displayOrder;                      // the boot manager's menu

    // The element's value; empty when it is not set.
    std::string Element(const std::string& name) const;
    bool HasElement(const std::string& name) const;
    void SetElement(const std::string& name, const std::string& value);
    bool EraseElement(const std::string& name);
};

class BcdStore {
public:
    std::vector<BcdObject> objects;

    // The object an identifier names, case ignored; "{bootmgr}" and the boot manager's GUID
    // name the same object. nullptr when none.
    BcdObject* Find(const std::string& id);
    const BcdObject* Find(const std::string& id) const;
    BcdObject* BootManager() { return Find(kBootMgrId); }
    const BcdObject* BootManager() const { return Find(kBootMgrId); }

    std::string Serialize() const;
    // nullopt with a reason in `error` when the text is no store of this format.
    static std::optional<BcdStore> Parse(const std::string& text, std::string* error = nullptr);
};

// The store's objects by identifier, for many lookups at once (a menu of many entries);
// valid while the store's objects are unchanged.
class BcdIndex {
public:
    explicit BcdIndex(const BcdStore& store);
    const BcdObject* Find(const std::string& id) const;

private:
    std::unordered_map<std::string, const BcdObject*> byId_;
};

// True for "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with hexadecimal digits.
bool IsGuidId(const std::string& id);
// Identifiers compare ignoring case, the boot manager's two names being one.
bool SameId(const std::string& a, const std::string& b);

}  // namespace qw::bcd
