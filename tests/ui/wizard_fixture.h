#pragma once
// The wizard on a simulated PC: a catalogue served by a handler, the check page run to its
// end, and a scripted download engine carried as the program's engine archive.
#include <cstdlib>
#include <fstream>

#include "ui_fixture.h"

namespace qw::test {

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WizardMachine : public UiMachine {
public:
    explicit WizardMachine(const std::string& profile = Win7OnePartitionProfile()) : UiMachine(profile) {
        payloads.Put("XUL", "DFS", ReadAll(QW_SCRIPTED_ENGINE_ARCHIVE));
        script_ = scriptDir_.path() / "script.txt";
        log_ = scriptDir_.path() / "engine.log";
        setenv("QW_SCRIPTED_ENGINE", script_.c_str(), 1);
        sim().clock().Freeze(LocalTime{2024, 5, 1, 10, 0, 0}, 0, 1);
    }
    ~WizardMachine() { unsetenv("QW_SCRIPTED_ENGINE"); }

    // The server answers the catalogue with `catalogue`, pictures with `picture`, nothing else.
    void Serve(const std::string& catalogue, const std::string& picture = "") {
        sim().http().SetHandler([catalogue, picture](const std::string& url, const std::vector<HttpHeader>&) {
            HttpResponse r;
            const bool isCatalogue = url.find("xitongbiao.txt") != std::string::npos;
            if (!isCatalogue && picture.empty()) {
                r.transferred = true;
                r.status = 404;
                return r;
            }
            r.transferred = true;
            r.status = 200;
            r.body = isCatalogue ? catalogue : picture;
            return r;
        });
    }
    // Start, the checks to their end, next: the catalogue page's list is filled.
    void RunChecks() {
        main.Click("Label3");
        main.WaitForCatalogueWorker();
        for (int i = 0; i < 10 && main.at("Timer1").enabled; ++i) main.TimerFired("Timer1");
        main.Forward("ScrollBox4");
    }
    // The engine's answers, one line per query (the last repeats), and `init`.
    void Script(const std::vector<std::string>& steps, int init = 1, bool writesFile = true, uint32_t task = 7) {
        std::ofstream out(script_);
        out << "init " << init << "\ntask " << task << "\nlog " << log_.string() << "\n";
        if (writesFile) out << "file " << machine().HostPath(state.SystemDir + "\\a.gho").value().string() << "\n";
        for (const auto& s : steps) out << "step " << s << "\n";
    }
    std::vector<std::string> EngineCalls() {
        std::vector<std::string> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    TempDir scriptDir_;
    std::filesystem::path script_;
    std::filesystem::path log_;
};

}  // namespace qw::test
