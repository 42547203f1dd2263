#pragma once
// A fresh temporary folder for one fuzzing process, made the process's current folder so
// that a write that escapes a machine shows up there, and removed at exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qw::fuzz {

class Sandbox {
public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qwfuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        std::filesystem::create_directories(root_ / "cwd");
        std::filesystem::current_path(root_ / "cwd");
    }
    ~Sandbox() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

    // Aborts (a finding) when anything but `allowed` (names in the root) and an empty
    // current folder exists.
    void ExpectOnly(std::initializer_list<const char*> allowed) const {
        for (const auto& e : std::filesystem::directory_iterator(root_)) {
            const std::string name = e.path().filename().string();
            bool ok = name == "cwd";
            for (const char* a : allowed) ok |= name == a;
            if (!ok) Escape(e.path());
        }
        for (const auto& e : std::filesystem::directory_iterator(root_ / "cwd")) Escape(e.path());
    }

private:
    [[noreturn]] static void Escape(const std::filesystem::path& p) {
        std::fprintf(stderr, "write outside the machine: %s\n", p.c_str());
        std::abort();
    }
    std::filesystem::path root_;
};

// One per process; destroyed at exit.
inline Sandbox& TheSandbox() {
    static Sandbox sandbox;
    return sandbox;
}

}  // namespace qw::fuzz
