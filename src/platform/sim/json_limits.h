#pragma once
// Bounds for the JSON texts the simulated PC reads (profiles, machine files, the store,
// images). The JSON library recurses once per level when it copies, compares or writes
// a value, so a text of tens of thousands of '[' would overflow the stack: such texts
// are refused before they are parsed. Header-only and free of the JSON library, so the
// Windows stand-in editor shares it.
#include <cstddef>
#include <string_view>

namespace qw::sim {

// Far deeper than any file of ours nests (a profile's registry is four levels).
inline constexpr size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in a JSON text, strings skipped; a text that
// is no JSON gets some count, and the parser then refuses it.
inline size_t JsonNestingDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

inline bool JsonTooDeep(std::string_view text) { return JsonNestingDepth(text) > kMaxJsonDepth; }

}  // namespace qw::sim
