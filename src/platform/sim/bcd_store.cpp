/*
 * Holds the boot store as a list of objects and turns it into JSON text and back. Names and
 * identifiers are compared ignoring case, and one canonical form of an identifier serves the
 * lookups, the index and the duplicate check, so they agree on what counts as the same object.
 * Parse returns a store only when the text passes its checks, otherwise nullopt with a reason, so
 * a caller gets a whole store or none.
 */
#include "platform/sim/bcd_store.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "platform/sim/json_limits.h"

namespace qw::bcd {

namespace {

using nlohmann::json;

// Parse refuses a text whose value under this key differs from kFormatVersion, so raising the
// version makes stores written before unreadable.
const char* const kFormatKey = "qwsim_bcd";
constexpr int kFormatVersion = 1;

// The cast to unsigned char is needed because tolower is undefined for a negative char, which a
// byte above 127 can be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The boot manager's alias and GUID are one object; everything else compares as text.
std::string CanonicalId(const std::string& id) {
    // Works only while kBootMgrGuid is spelled in lower case, since the lowered text is compared
    // with it.
    const std::string l = Lower(id);
    return l == kBootMgrGuid ? std::string(kBootMgrId) : l;
}

// Lets Parse set the reason and fail in one return statement; `error` may be null.
std::optional<BcdStore> Bad(std::string* error, const std::string& why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace

// An element set to an empty text gives the same result as one not set; HasElement tells them
// apart.
std::string BcdObject::Element(const std::string& name) const {
    for (const auto& [k, v] : elements)
        if (Lower(k) == Lower(name)) return v;
    return "";
}

bool BcdObject::HasElement(const std::string& name) const {
    for (const auto& e : elements)
        if (Lower(e.first) == Lower(name)) return true;
    return false;
}

// An element already there keeps its place and spelling and only changes its value; a new one goes
// to the end with its name in lower case.
void BcdObject::SetElement(const std::string& name, const std::string& value) {
    for (auto& [k, v] : elements)
        if (Lower(k) == Lower(name)) {
            v = value;
            return;
        }
    elements.emplace_back(Lower(name), value);
}

bool BcdObject::EraseElement(const std::string& name) {
    for (auto it = elements.begin(); it != elements.end(); ++it)
        if (Lower(it->first) == Lower(name)) {
            elements.erase(it);
            return true;
        }
    return false;
}

bool IsGuidId(const std::string& id) {
    // The 38 characters are two braces, 32 digits and four dashes: digits at 1 to 8, a dash at 9,
    // digits at 10 to 13, a dash at 14, and so on.
    static const size_t kDashes[] = {9, 14, 19, 24};
    if (id.size() != 38 || id.front() != '{' || id.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3];
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

bool SameId(const std::string& a, const std::string& b) { return CanonicalId(a) == CanonicalId(b); }

// The pointer leads into the `objects` vector, so adding or removing objects can invalidate it.
BcdObject* BcdStore::Find(const std::string& id) {
    for (auto& o : objects)
        if (SameId(o.id, id)) return &o;
    return nullptr;
}

const BcdObject* BcdStore::Find(const std::string& id) const {
    for (const auto& o : objects)
        if (SameId(o.id, id)) return &o;
    return nullptr;
}

BcdIndex::BcdIndex(const BcdStore& store) {
    // emplace keeps the first of two objects with the same identifier, as the linear Find does.
    for (const auto& o : store.objects) byId_.emplace(CanonicalId(o.id), &o);
}

const BcdObject* BcdIndex::Find(const std::string& id) const {
    const auto it = byId_.find(CanonicalId(id));
    return it == byId_.end() ? nullptr : it->second;
}

std::string BcdStore::Serialize() const {
    json objs = json::array();
    for (const auto& o : objects) {
        json elements = json::array();
        // Written as a list of pairs, not as a JSON object, which would sort the names and lose
        // the order they were set in.
        for (const auto& [k, v] : o.elements) elements.push_back({k, v});
        json j = {{"id", o.id}, {"application", o.application}, {"elements", elements}};
        if (o.application == "bootmgr") j["displayorder"] = o.displayOrder;
        objs.push_back(j);
    }
    // Bytes that are no UTF-8 (set by a caller, never read from a store) are written as
    // U+FFFD rather than stopping the program.
    return json{{kFormatKey, kFormatVersion}, {"objects", objs}}.dump(2, ' ', false, json::error_handler_t::replace) +
           "\n";
}

std::optional<BcdStore> BcdStore::Parse(const std::string& text, std::string* error) {
    // Comes before the parser, so deeply nested text is refused without being parsed.
    if (sim::JsonTooDeep(text))
        return Bad(error, "nested deeper than " + std::to_string(sim::kMaxJsonDepth) + " levels");
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Bad(error, "not a JSON object");
    if (!j.contains(kFormatKey) || j.at(kFormatKey) != kFormatVersion)
        return Bad(error, "not a boot configuration store of this format");
    if (!j.contains("objects") || !j.at("objects").is_array()) return Bad(error, "objects missing");
    BcdStore store;
    std::set<std::string> seen;
    for (const auto& o : j.at("objects")) {
        if (!o.is_object() || !o.contains("id") || !o.at("id").is_string() || !o.contains("application") ||
            !o.at("application").is_string())
            return Bad(error, "an object lacks its id or application");
        BcdObject obj;
        obj.id = o.at("id").get<std::string>();
        obj.application = o.at("application").get<std::string>();
        // The canonical form makes "{bootmgr}" and the boot manager's GUID count as the same
        // object twice.
        if (!seen.insert(CanonicalId(obj.id)).second) return Bad(error, "object " + obj.id + " twice");
        // Fails both ways round: the boot manager's identifier with another application, and
        // "bootmgr" on another identifier. A store without a boot manager passes, so callers test
        // for it.
        if (SameId(obj.id, kBootMgrId) != (obj.application == "bootmgr"))
            return Bad(error, "the boot manager object is " + std::string(kBootMgrId) + " alone");
        // Stands in for a list that is absent; the two references below may point to it, so it
        // must live as long as they do.
        const json none = json::array();
        const json& elements = o.contains("elements") ? o.at("elements") : none;
        const json& order = o.contains("displayorder") ? o.at("displayorder") : none;
        if (!elements.is_array() || !order.is_array())
            return Bad(error, "object " + obj.id + ": elements and displayorder must be lists");
        // SetElement's rule (a name set again keeps its first place), by an index so that
        // a store of many elements reads in linear time.
        std::unordered_map<std::string, size_t> at;
        for (const auto& e : elements) {
            if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
                return Bad(error, "object " + obj.id + ": an element is not a name and a text");
            const std::string name = Lower(e[0].get<std::string>());
            // With "Path"=a, "device"=b, "PATH"=c, the third emplace finds index 0 and overwrites
            // there, leaving path=c, device=b.
            const auto [it, added] = at.emplace(name, obj.elements.size());
            if (added)
                obj.elements.emplace_back(name, e[1].get<std::string>());
            else
                obj.elements[it->second].second = e[1].get<std::string>();
        }
        // Identifiers are kept as spelled and need not name an object of the store.
        for (const auto& d : order) {
            if (!d.is_string()) return Bad(error, "display order holds a non-text");
            obj.displayOrder.push_back(d.get<std::string>());
        }
        store.objects.push_back(std::move(obj));
    }
    return store;
}

}  // namespace qw::bcd
