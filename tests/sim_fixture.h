/*
 * Gives a test its own simulated PC and removes its folder when the test ends. The profile text
 * goes into a file, the machine is created from that file, and the platform is built on the
 * machine, so each stage needs the one before it.
 */
#pragma once
// A simulated PC in a fresh temporary folder, made from an inline profile.
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/sim/sim_platform.h"

namespace qw::test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("qwtest-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code, a removal that fails does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TempMachine {
public:
    explicit TempMachine(const std::string& profileJson) {
        const auto profile = dir_.path() / "profile.json";
        std::ofstream(profile, std::ios::binary) << profileJson;
        machine_ = std::make_unique<sim::SimMachine>(sim::SimMachine::Create(profile, dir_.path() / "pc"));
        platform_ = std::make_unique<sim::SimPlatform>(*machine_);
    }
    sim::SimMachine& machine() { return *machine_; }
    Platform& platform() { return platform_->platform(); }

private:
    // Members are destroyed in reverse order, so the folder must stay first: it goes last, after
    // the platform and the machine.
    TempDir dir_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimPlatform> platform_;
};

// The source folder's profiles/ directory.
inline std::filesystem::path ProfilesDir() { return std::filesystem::path(QW_SOURCE_DIR) / "profiles"; }

}  // namespace qw::test
