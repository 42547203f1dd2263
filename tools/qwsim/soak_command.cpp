/*
 * Splits a range of layout numbers into contiguous shares, plays each share through Soak on its
 * own thread, then merges the totals and prints them. Each thread writes only its own slot of the
 * results and works in its own folder, so no lock is needed. Merging and cleanup wait until the
 * threads are joined.
 */
#include "soak_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "layout_check.h"

namespace qwsim {

namespace fs = std::filesystem;

int SoakLayouts(uint64_t first, uint64_t count, bool allScenarios, unsigned jobs, std::ostream& out) {
    // At least 1, because the share below divides by jobs.
    jobs = std::max(1u, std::min<unsigned>(jobs, 64));
    // Memory-backed when the system has it: the soak writes thousands of small machines.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device rd;
    const fs::path root = base / ("qwsoak-" + std::to_string(rd()));
    const auto start = std::chrono::steady_clock::now();
    std::vector<qw::soak::SoakTotals> parts(jobs);
    std::vector<std::thread> threads;
    // Rounded up so the shares cover the count: 5 layouts on 4 jobs give a share of 2, and the
    // threads get 2, 2, 1 and 0.
    const uint64_t share = (count + jobs - 1) / jobs;
    for (unsigned j = 0; j < jobs; ++j) {
        const uint64_t from = first + j * share;
        // Tested before subtracting: the numbers are unsigned, so count - j * share would wrap to
        // a huge value.
        const uint64_t n = j * share >= count ? 0 : std::min(share, count - j * share);
        threads.emplace_back([&, j, from, n] { parts[j] = qw::soak::Soak(from, n, allScenarios, root / std::to_string(j)); });
    }
    for (auto& t : threads) t.join();
    std::error_code ec;
    fs::remove_all(root, ec);

    qw::soak::SoakTotals total;
    for (const auto& p : parts) {
        total.layouts += p.layouts;
        total.scenarios += p.scenarios;
        total.stepsStaged += p.stepsStaged;
        total.stepsRefused += p.stepsRefused;
        // Soak counts scenarios with at least one violation here, not single violations.
        total.violations += p.violations;
        total.clearQuestions += p.clearQuestions;
        for (const auto& [reason, n] : p.refusedBy) total.refusedBy[reason] += n;
        // Soak keeps at most five reports per thread, so there can be fewer reports than
        // violations.
        for (const auto& r : p.reports) total.reports.push_back(r);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& r : total.reports) out << r << "\n";
    out << "layouts: " << total.layouts << " (" << first << " to " << first + count - 1 << ")\n"
        << "scenarios: " << total.scenarios << "\n"
        << "stagings staged: " << total.stepsStaged << ", refused or undone: " << total.stepsRefused << "\n"
        << "questions before clearing an encrypted Windows partition: " << total.clearQuestions << "\n"
        << "refused or undone, by what the staging said:\n";
    // Without a fault first, most frequent first: those are the PCs a person would be refused on.
    std::vector<std::pair<std::string, uint64_t>> reasons(total.refusedBy.begin(), total.refusedBy.end());
    // Stage puts "[fault name] " before reasons met under an injected fault; equal counts keep
    // their order from refusedBy.
    std::stable_sort(reasons.begin(), reasons.end(), [](const auto& a, const auto& b) {
        const bool fa = a.first.rfind("[", 0) == 0, fb = b.first.rfind("[", 0) == 0;
        return fa != fb ? fb : a.second > b.second;
    });
    for (const auto& [reason, n] : reasons) out << "  " << n << "  " << reason << "\n";
    out << "violations: " << total.violations << "\n"
        << "seconds: " << static_cast<long>(seconds) << "\n";
    return total.violations ? 1 : 0;
}

}  // namespace qwsim
