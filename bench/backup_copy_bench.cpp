// Backs up a tree of 10,000 small files in 200 folders plus one large file through the
// program's folder copy, and copies the same tree with `cp -a` in the same run; prints both
// throughputs, their ratio and the copy's peak memory. Not a test.
// Usage: qw_backup_bench [WORK_FOLDER] [LARGE_FILE_MIB]   (default: a temporary folder, 2048)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "backup/folder_copy.h"
#include "host_folder_platform.h"
#include "platform/sim/sim_platform.h"

namespace fs = std::filesystem;

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t TreeBytes(const fs::path& root) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

void MakeTree(const fs::path& src, uint64_t largeMib) {
    std::string small(4096, 'q');
    for (int folder = 0; folder < 200; ++folder) {
        const fs::path dir = src / ("folder-" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 50; ++file)
            std::ofstream(dir / ("file-" + std::to_string(file) + ".txt"), std::ios::binary) << small;
    }
    std::ofstream big(src / "large.bin", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (uint64_t i = 0; i < largeMib; ++i) {
        block[i % block.size()] = static_cast<char>(i);  // not all zero, so nothing is sparse
        big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

void DropCaches() {
    // Both copies start from the same cache state; without root the page cache stays warm for both.
    std::system("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qw-backup-bench";
    const uint64_t largeMib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2048;
    fs::remove_all(work);
    fs::create_directories(work / "h");
    std::cout << "making 10000 files of 4 KiB in 200 folders and one file of " << largeMib << " MiB\n";
    MakeTree(work / "h" / "src", largeMib);
    const double bytes = static_cast<double>(TreeBytes(work / "h" / "src"));

    // A small simulated PC serves everything but the folder services.
    const fs::path machineDir = work / "pc";
    std::ofstream(work / "profile.json") << R"({"windows": {"major": 6, "minor": 1},
        "disks": [{"partitions": [{"letter": "C", "size_gb": 10, "free_gb": 5}]}]})";
    qw::sim::SimMachine machine = qw::sim::SimMachine::Create(work / "profile.json", machineDir);
    qw::sim::SimPlatform sim(machine);
    qw::bench::HostFolders host(work / "h");
    qw::Platform& s = sim.platform();
    qw::Platform p{s.env, s.registry, s.system,    s.drives,  host,    s.program, s.shell, s.volumes,
                   host,  host,       s.resources, s.dialogs, s.codec, s.libraries, host, s.clock, s.http, s.power, s.images};

    // Two rounds, the two copies taking turns, so neither gains from going second; the best
    // round of each counts.
    double cpSeconds = 1e9, ourSeconds = 1e9;
    int64_t steps = 0;
    qw::CopyReport report;
    bool listed = true;
    for (int round = 0; round < 2; ++round) {
        const std::string target = "copy-" + std::to_string(round);
        const auto runCp = [&] {
            DropCaches();
            const auto start = std::chrono::steady_clock::now();
            const std::string cp =
                "cp -a '" + (work / "h" / "src").string() + "' '" + (work / ("cp-" + target)).string() + "'";
            if (std::system(cp.c_str()) != 0) throw std::runtime_error("cp -a failed");
            cpSeconds = std::min(cpSeconds, Seconds(start));
            fs::remove_all(work / ("cp-" + target));
        };
        const auto runOurs = [&] {
            DropCaches();
            const auto start = std::chrono::steady_clock::now();
            steps = 0;
            report = {};
            listed = qw::CopyFolderTree(
                         p, "H:\\src", "H:\\" + target, [&steps] { ++steps; }, report) &&
                     listed;
            ourSeconds = std::min(ourSeconds, Seconds(start));
            fs::remove_all(work / "h" / target);
        };
        if (round == 0) {
            runCp();
            runOurs();
        } else {
            runOurs();
            runCp();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const double mib = bytes / (1 << 20);
    std::printf("tree: %.0f MiB in %lld files\n", mib, static_cast<long long>(steps));
    std::printf("cp -a:           %7.2f s  %8.1f MiB/s\n", cpSeconds, mib / cpSeconds);
    std::printf("CopyFolderTree:  %7.2f s  %8.1f MiB/s  (%s, %zu not copied)\n", ourSeconds, mib / ourSeconds,
                listed ? "listed" : "NOT LISTED", report.skipped.size());
    std::printf("ratio (CopyFolderTree throughput / cp -a throughput): %.2f\n", cpSeconds / ourSeconds);
    std::printf("peak memory of the process running CopyFolderTree (cp -a runs apart): %.1f MiB\n",
                usage.ru_maxrss / 1024.0);
    fs::remove_all(work);
    return listed && report.skipped.empty() ? 0 : 1;
}
