/*
 * Runs the program's personal-data backup, restore and status on a simulated machine and prints
 * what the user would be told. Each command opens the machine, puts a platform over it and runs
 * the startup, which fills the run state that the later calls read. During a copy, PrintingView
 * receives the progress and remembers the last status. Report then prints the result, uses that
 * memory to avoid repeating a line, and supplies the exit code.
 */
#include "data_commands.h"

#include <sstream>
#include <stdexcept>

#include "app/startup.h"
#include "backup/personal_backup.h"
#include "build_config.h"
#include "platform/sim/sim_platform.h"

namespace qwsim {

namespace {

using qw::sim::SimMachine;
using qw::sim::SimPlatform;

// "w,d" selects documents and desktops. Empty text selects nothing, a repeated letter changes
// nothing, and a trailing comma is accepted. An empty item in the middle, as in "w,,d", or a space
// before a letter throws invalid_argument.
qw::GroupSelection ParseGroups(const std::string& text) {
    qw::GroupSelection s;
    std::istringstream items(text);
    for (std::string g; std::getline(items, g, ',');) {
        if (g == "w")
            s.documents = true;
        else if (g == "s")
            s.favorites = true;
        else if (g == "d")
            s.desktops = true;
        else
            throw std::invalid_argument("unknown group " + g + " (w, s and d are known)");
    }
    return s;
}

// Prints the status texts; the bar is left out.
class PrintingView : public qw::BackupView {
public:
    PrintingView(std::ostream& out, bool replaceNewer) : out_(out), replaceNewer_(replaceNewer) {}
    void GroupStarted() override {}
    void Status(const std::string& text) override {
        // Only consecutive repeats are dropped: A, A, B, A prints as A, B, A.
        if (text != last_) out_ << text << "\n";
        last_ = text;
    }
    void FolderStarted(int, bool) override {}
    void Step() override {}
    void FolderDone() override {}
    // The page's question, and the answer the option gives.
    bool ReplaceNewer(const std::vector<std::string>& newerFiles) override {
        // The question is about keeping the newer files, so the printed answer is the reverse of
        // the returned value: true, meaning replace, prints 否 (no), and false prints 是 (yes).
        out_ << qw::NewerFilesQuestion(newerFiles, newerFiles.size()) << "\n"
             << (replaceNewer_ ? "answer: 否 (replace)" : "answer: 是 (keep)") << "\n";
        return replaceNewer_;
    }

    const std::string& last() const { return last_; }

private:
    // Held by reference, so the stream must outlive the view.
    std::ostream& out_;
    bool replaceNewer_ = false;
    std::string last_;
};

int Report(const qw::BackupRunResult& r, const PrintingView& view, std::ostream& out) {
    out << "copied " << r.report.copied << " files\n";
    for (const std::string& name : r.unlocated) out << "not copied: folder " << name << ": 找不到位置\n";
    for (const qw::SkippedFile& f : r.report.skipped)
        out << "not copied: " << f.path << ": " << qw::CopyErrorText(f.reason) << "\n";
    for (const std::string& link : r.report.notFollowed) out << "not followed: " << link << "\n";
    for (const std::string& file : r.report.kept) out << "kept: " << file << "\n";
    // What the page shows, line for line.
    const std::string page = qw::SkippedSummary(r, qw::kReportShown);
    if (!page.empty()) {
        std::istringstream lines(page);
        for (std::string line; std::getline(lines, line);) {
            // The page text may use Windows line ends. getline cuts at the line feed, and the
            // carriage return left behind would spoil both the output and the comparison with the
            // last status.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line != view.last()) out << line << "\n";  // a stop's text was the last status already
        }
    }
    return qw::SomethingNotCopied(r) ? 1 : 0;
}

}  // namespace

int DataBackup(const std::string& machineDir, const std::string& groups, bool wizard, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    SimPlatform sp(m);
    qw::RunState state;
    (void)qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    // Should the backup ask about newer files, `false` answers that they are kept.
    PrintingView view(out, false);
    // The backup runs to its end while the arguments are evaluated, before Report's body starts.
    // Since Report takes the view by reference, it sees the final status.
    return Report(qw::RunBackup(sp.platform(), state, ParseGroups(groups),
                                wizard ? qw::BackupPage::Wizard : qw::BackupPage::OneKey, view),
                  view, out);
}

int DataRestore(const std::string& machineDir, const std::string& groups, bool replaceNewer, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    SimPlatform sp(m);
    // Starts out blank; the startup call must come before the restore, which reads its folders
    // from here.
    qw::RunState state;
    (void)qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    PrintingView view(out, replaceNewer);
    return Report(qw::RunRestore(sp.platform(), state, ParseGroups(groups), view), view, out);
}

int DataStatus(const std::string& machineDir, std::ostream& out) {
    SimMachine m = SimMachine::Open(machineDir);
    SimPlatform sp(m);
    qw::RunState state;
    (void)qw::RunStartup(sp.platform(), state, qw::build::kServerBase);
    // Reads the state as the page would show it. The command returns 0 whatever the texts say,
    // even if nothing has been backed up.
    const qw::BackupStatus s = qw::ReadBackupStatus(sp.platform(), state);
    out << "我的文档: " << s.documents << "\n"
        << "收藏夹: " << s.favorites << "\n"
        << "桌面: " << s.desktops << "\n"
        << "还原镜像位置：" << s.imageText << "\n"
        << "备份C盘系统到：" << s.imagePath << "\n";
    return 0;
}

}  // namespace qwsim
