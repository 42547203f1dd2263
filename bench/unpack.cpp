// Unpacks a 7z archive into a folder with 7-Zip's C decoder as the program uses it,
// `rounds` times, and prints the seconds taken.
// Usage: qw_bench_unpack ARCHIVE FOLDER ROUNDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/sevenzip_reader.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string archive = bytes.str();
    const int rounds = std::atoi(argv[3]);
    const auto started = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        const auto entries = qw::ReadSevenZip(archive);
        if (!entries) return 1;
        for (const auto& e : *entries) {
            std::string path = e.path;
            for (auto& c : path)
                if (c == '\\') c = '/';
            const std::filesystem::path target = std::filesystem::path(argv[2]) / path;
            if (e.isFolder) {
                std::filesystem::create_directories(target);
                continue;
            }
            std::filesystem::create_directories(target.parent_path());
            std::ofstream(target, std::ios::binary) << e.bytes;
        }
    }
    std::printf("seconds %.4f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
