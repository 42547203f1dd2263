#pragma once
// Read-only access to registry values. The program never writes the registry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;

// One value's type and raw data. Text types (1, 2, 7) carry UTF-8 with every
// terminator and embedded NUL the stored data holds; other types carry bytes.
struct RegValue {
    uint32_t type = 0;
    std::string data;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens root\subKey for reading (the 64-bit view when view64) and queries
    // one value. nullopt when the key cannot be opened or the value is missing;
    // the key is never left open.
    virtual std::optional<RegValue> Query(uint32_t root, const std::string& subKey,
                                          const std::string& valueName, bool view64) = 0;
    // The names of root\subKey's sub-keys, in the registry's order; nullopt when the key
    // cannot be opened.
    virtual std::optional<std::vector<std::string>> SubKeys(uint32_t root, const std::string& subKey, bool view64) = 0;
};

}  // namespace qw
