#pragma once
// Loading a code library at run time and finding its functions by name: the download
// engine is bound this way, on Windows and on the host alike.
#include <memory>
#include <string>

namespace qw {

class Library {
public:
    virtual ~Library() = default;
    // Address of the exported function `name`; nullptr when the library has none.
    virtual void* Symbol(const std::string& name) = 0;
};

class Libraries {
public:
    virtual ~Libraries() = default;
    // Loads the library at `path` (a Windows path in UTF-8 on Windows); nullptr on failure.
    // The library stays loaded until the returned object is destroyed.
    virtual std::unique_ptr<Library> Load(const std::string& path) = 0;
};

}  // namespace qw
