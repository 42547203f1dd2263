#pragma once
// Stages flows on a generated simulated PC, one after another, with or without a fault
// injected into one of them, then starts the PC up to three times, and checks the one
// promise every staging makes: either it refused (or undid itself) and the PC starts its
// Windows as before, or it staged and after the job's boot the PC starts Windows again, the
// job having read and written exactly the intended partitions, with nothing of the staging
// left behind.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "layout_generator.h"

namespace qw::soak {

// Cancel takes back every staging before it (a fault in it: then a second cancel without).
enum class Flow { Reinstall, Restore, Backup, RestoreEntry, Cancel };

struct Step {
    Flow flow = Flow::Reinstall;
    char imageDrive = 0;  // reinstall and restore: the drive the image lies on
    int fault = -1;       // index into the fault list; -1: none
    // Reinstall and restore: the answer to the question before an encrypted Windows partition
    // is cleared is no (otherwise yes).
    bool declineClear = false;
};

struct Scenario {
    std::vector<Step> steps;
    int powerCuts = 0;  // starts whose run of the staged job is cut by a power loss
    std::string Text() const;
};

// How many different faults a step can be given.
int FaultCount();

// Every single flow (the reinstall from each image drive), typical pairs, faults in some of
// them, and jobs cut by a power loss once or twice; `all` false draws a few of them by the layout's number.
std::vector<Scenario> ScenariosFor(const Layout& layout, bool all);

struct ScenarioResult {
    std::string scenario;
    int staged = 0;   // steps that staged
    int refused = 0;  // steps that refused or undid themselves
    // What each of them said; a step given a fault is keyed "[fault] text".
    std::map<std::string, int> refusedBy;
    int clearQuestions = 0;  // the questions before an encrypted Windows partition is cleared
    std::vector<std::string> violations;
    std::string trace;  // what the stagings said and the starts did, for a violation's report
};

// Builds the PC in `workDir` (emptied first) and plays the scenario.
ScenarioResult RunScenario(const Layout& layout, const Scenario& scenario, const std::filesystem::path& workDir);

struct SoakTotals {
    uint64_t layouts = 0;
    uint64_t scenarios = 0;
    uint64_t stepsStaged = 0;
    uint64_t stepsRefused = 0;
    std::map<std::string, uint64_t> refusedBy;  // as ScenarioResult::refusedBy, summed
    uint64_t clearQuestions = 0;
    uint64_t violations = 0;
    std::vector<std::string> reports;  // the first few violations in full
};

// Plays the scenarios of layouts first .. first + count - 1.
SoakTotals Soak(uint64_t first, uint64_t count, bool allScenarios, const std::filesystem::path& workDir);

}  // namespace qw::soak
