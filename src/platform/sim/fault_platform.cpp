/*
 * Wraps the services of an inner platform in thin forwarding classes that can answer a call with
 * its failure value, or with a made-up result, instead of passing it on. The wrappers hold no
 * switches themselves: they read the owning FaultPlatform's faults when called, so a test may
 * change those between calls. Matches both decides and records, so a wrapper asks it only where a
 * yes makes the fault take effect. A refused call is stopped before the inner service changes
 * anything; the interrupted folder copy is the exception, as it leaves half a file behind on
 * purpose.
 */
#include "platform/sim/fault_platform.h"

#include "util/text.h"

namespace qw::sim {

namespace {

// Both sides are lowered on each call, while letters outside ASCII must agree exactly. A short
// pattern can hit more than one object: "\Boot\BCD" is also found in "\Boot\BCD.LOG".
bool Contains(const std::string& text, const std::string& pattern) {
    return ToLowerAscii(text).find(ToLowerAscii(pattern)) != std::string::npos;
}

// The colon counts as a separator too, so "C:tool.exe" gives "tool.exe" just as "C:\bin\tool.exe"
// does. A path that ends in a separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The program of a command line: quoted, or up to the first blank.
std::string ProgramOf(const std::string& commandLine) {
    // Blanks before the program are skipped, otherwise the search for the next blank would stop at
    // once and cut an empty program out of the line.
    const auto start = commandLine.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    if (commandLine[start] == '"') {
        // The quotes are left out of the result: "C:\a b\x.exe" /s in quotes gives C:\a b\x.exe.
        // If the closing quote is missing, the rest of the line is taken as the program.
        const auto close = commandLine.find('"', start + 1);
        return commandLine.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    }
    // Without a later blank, find gives npos and the count becomes huge; substr cuts it down to
    // the end of the line, so a program without arguments comes back whole.
    return commandLine.substr(start, commandLine.find(' ', start) - start);
}

// The process handed out for a faked command. Nothing runs behind it, so Wait reports the end at
// once whatever the timeout, and the exit code is there from the start.
class EndedProcess : public Process {
public:
    explicit EndedProcess(uint32_t code) : code_(code) {}
    bool Wait(uint32_t) override { return true; }
    uint32_t ExitCode() override { return code_; }

private:
    uint32_t code_;
};

class FEnvironment : public Environment {
public:
    FEnvironment(Environment& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::optional<std::string> Get(const std::string& name) override {
        // The name has to be equal as a whole before Matches is asked, because Matches alone works
        // on substrings and hiding "PATH" would then hide "PATHEXT" as well. After that test
        // Matches cannot say no; it is called to record the fault.
        for (const auto& n : f_.faults().unsetEnvironment)
            if (EqualsIgnoreAsciiCase(n, name) && f_.Matches({n}, name, "environment")) return std::nullopt;
        return in_.Get(name);
    }

private:
    Environment& in_;
    FaultPlatform& f_;
};

// Has no faults to offer and therefore takes no FaultPlatform; both queries go straight to the
// inner registry.
class FRegistry : public Registry {
public:
    explicit FRegistry(Registry& in) : in_(in) {}
    std::optional<RegValue> Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                  bool view64) override {
        return in_.Query(root, subKey, valueName, view64);
    }
    std::optional<std::vector<std::string>> SubKeys(uint32_t root, const std::string& subKey, bool view64) override {
        return in_.SubKeys(root, subKey, view64);
    }

private:
    Registry& in_;
};

class FSystemInfo : public SystemInfo {
public:
    FSystemInfo(SystemInfo& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::optional<VersionRecord> Version() override { return in_.Version(); }
    uint16_t ProcessorArchitecture() override { return in_.ProcessorArchitecture(); }
    int ServerR2Metric() override { return in_.ServerR2Metric(); }
    std::optional<bool> IsWow64Process() override { return in_.IsWow64Process(); }
    std::optional<uint16_t> NativeProcessorArchitecture() override { return in_.NativeProcessorArchitecture(); }
    Firmware BootFirmware() override { return in_.BootFirmware(); }
    uint32_t ThreadLocale() override { return in_.ThreadLocale(); }
    FirmwareRead ReadFirmwareVariable(const std::string& name, const std::string& guid) override {
        // The failed read is a default-built FirmwareRead. Only the variable's name is matched, so
        // the same name under two guids fails for both.
        if (f_.Matches(f_.faults().failReadFirmwareVariable, name, "read-firmware-variable")) return {};
        return in_.ReadFirmwareVariable(name, guid);
    }
    bool WriteFirmwareVariable(const std::string& name, const std::string& guid, const FirmwareVariable& value) override {
        // The inner platform is not asked, so the variable keeps its former value and a later read
        // shows it.
        if (f_.Matches(f_.faults().failWriteFirmwareVariable, name, "write-firmware-variable")) return false;
        return in_.WriteFirmwareVariable(name, guid, value);
    }

private:
    SystemInfo& in_;
    FaultPlatform& f_;
};

class FDrives : public Drives {
public:
    FDrives(Drives& in, FaultPlatform& f) : in_(in), f_(f) {}
    uint32_t DriveType(char letter) override { return in_.DriveType(letter); }
    std::optional<FreeSpaceInfo> FreeSpace(char letter) override { return in_.FreeSpace(letter); }
    std::optional<uint64_t> TotalBytes(char letter) override {
        // The real size is asked first, so that a drive that exists keeps its own size. Only a
        // letter without an answer gets the made-up 1 GiB (1073741824 bytes), and only such a
        // letter is recorded. The other queries are not changed, so the letter still has whatever
        // type and free space the inner platform reports.
        auto real = in_.TotalBytes(letter);
        if (!real && f_.faults().everyLetterInUse && f_.Matches({""}, std::string(1, letter) + ":", "letter-in-use"))
            return uint64_t{1} << 30;
        return real;
    }
    std::optional<VolumeInfo> Volume(char letter) override { return in_.Volume(letter); }

private:
    Drives& in_;
    FaultPlatform& f_;
};

class FFiles : public Files {
public:
    FFiles(Files& in, FaultPlatform& f) : in_(in), f_(f) {}
    bool FolderExists(const std::string& path) override {
        // The pattern test stands before the && so that a hidden path is not looked up at all.
        // Folders and files share one list, and hiding a folder's path also hides what lies below
        // it, since the longer path contains the pattern.
        return !f_.Matches(f_.faults().hideFiles, path, "hidden") && in_.FolderExists(path);
    }
    bool FileExists(const std::string& path) override {
        return !f_.Matches(f_.faults().hideFiles, path, "hidden") && in_.FileExists(path);
    }
    bool CreateFolders(const std::string& path) override {
        // A refusal here creates none of the folders on the path, not even the upper ones.
        return !f_.Matches(f_.faults().failCreateFolders, path, "create-folders") && in_.CreateFolders(path);
    }
    bool RemoveEmptyFolder(const std::string& path) override {
        return !f_.Matches(f_.faults().failRemoveFolder, path, "remove-folder") && in_.RemoveEmptyFolder(path);
    }
    std::optional<uint64_t> FileSize(const std::string& path) override {
        if (f_.Matches(f_.faults().hideFiles, path, "hidden")) return std::nullopt;
        return in_.FileSize(path);
    }

private:
    Files& in_;
    FaultPlatform& f_;
};

class FProgram : public Program {
public:
    explicit FProgram(Program& in) : in_(in) {}
    std::string FilePath() override { return in_.FilePath(); }
    std::optional<FileVersionWords> FileVersion() override { return in_.FileVersion(); }
    std::vector<std::string> Arguments() override { return in_.Arguments(); }

private:
    Program& in_;
};

class FShell : public Shell {
public:
    FShell(Shell& in, FaultPlatform& f) : in_(in), f_(f) {}
    bool SaveShellLink(const std::string& linkFile, const ShellLink& link) override {
        return in_.SaveShellLink(linkFile, link);
    }
    std::optional<ShellLink> LoadShellLink(const std::string& linkFile) override { return in_.LoadShellLink(linkFile); }
    void OpenDocument(const std::string& document) override { in_.OpenDocument(document); }
    bool CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) override {
        // Uses the same list as the plain copies but records "shell-copy", so a test can tell from
        // the fired list which way the copy was tried.
        return !f_.Matches(f_.faults().failCopyFile, to, "shell-copy") && in_.CopyFileWithProgress(from, to, title);
    }

private:
    Shell& in_;
    FaultPlatform& f_;
};

class FVolumes : public Volumes {
public:
    FVolumes(Volumes& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::optional<StorageDeviceNumber> DeviceNumber(char letter) override { return in_.DeviceNumber(letter); }
    std::optional<DiskExtent> FirstExtent(char letter) override { return in_.FirstExtent(letter); }
    std::optional<uint32_t> PartitionStyle(char letter) override { return in_.PartitionStyle(letter); }
    std::optional<uint32_t> BusType(char letter) override { return in_.BusType(letter); }
    // The queries by disk number are the ones this switch silences. Device number, first extent,
    // partition style and bus type by drive letter still answer, so a caller may know a volume's
    // disk and yet learn nothing from the disk itself. The switch is tested first, which keeps the
    // fired list empty while it is off.
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) override {
        if (f_.faults().physicalDrivesSilent && f_.Matches({""}, std::to_string(disk), "physical-drive"))
            return std::nullopt;
        return in_.PhysicalDiskBusType(disk);
    }
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t disk) override {
        if (f_.faults().physicalDrivesSilent && f_.Matches({""}, std::to_string(disk), "physical-drive"))
            return std::nullopt;
        return in_.PhysicalDiskPartitionOffsets(disk);
    }
    std::optional<uint32_t> DiskSignature(uint32_t disk) override {
        if (f_.faults().physicalDrivesSilent && f_.Matches({""}, std::to_string(disk), "physical-drive"))
            return std::nullopt;
        return in_.DiskSignature(disk);
    }
    std::optional<DriveLayout> PhysicalDiskLayout(uint32_t disk) override {
        if (f_.faults().physicalDrivesSilent && f_.Matches({""}, std::to_string(disk), "physical-drive"))
            return std::nullopt;
        return in_.PhysicalDiskLayout(disk);
    }
    // Read from the physical drive of the volume's first extent: silent with the drives.
    std::optional<bool> IsBitLockerVolume(char letter) override {
        // The fault is recorded by disk, so the letter is first turned into its disk number. A
        // letter without an extent has no disk to be silent, and the question goes on to the inner
        // platform.
        const auto extent = in_.FirstExtent(letter);
        if (f_.faults().physicalDrivesSilent && extent &&
            f_.Matches({""}, std::to_string(extent->diskNumber), "physical-drive"))
            return std::nullopt;
        return in_.IsBitLockerVolume(letter);
    }
    void DefineRawDosDevice(const std::string& device, const std::string& target) override {
        // The call returns nothing, so the caller can notice the fault only by asking
        // QueryDosDevice, which still tells the inner platform's real state.
        if (f_.faults().ignoreDefineDosDevice && f_.Matches({""}, device + " " + target, "define-dos-device")) return;
        in_.DefineRawDosDevice(device, target);
    }
    void RemoveDosDevice(const std::string& device) override { in_.RemoveDosDevice(device); }
    std::string QueryDosDevice(const std::string& device) override { return in_.QueryDosDevice(device); }

private:
    Volumes& in_;
    FaultPlatform& f_;
};

class FFileOps : public FileOps {
public:
    FFileOps(FileOps& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::optional<uint32_t> GetAttributes(const std::string& path) override {
        // Hiding works on queries and reads only. Writes, deletions, moves and attribute changes
        // do not look at hideFiles, so a file that seems absent here can still be replaced or
        // removed.
        if (f_.Matches(f_.faults().hideFiles, path, "hidden")) return std::nullopt;
        return in_.GetAttributes(path);
    }
    bool SetAttributes(const std::string& path, uint32_t attributes) override {
        return !f_.Matches(f_.faults().failSetAttributes, path, "set-attributes") &&
               in_.SetAttributes(path, attributes);
    }
    bool WriteFile(const std::string& path, const std::string& bytes) override {
        return !f_.Matches(f_.faults().failWriteFile, path, "write") && in_.WriteFile(path, bytes);
    }
    bool WriteFileAdminOnly(const std::string& path, const std::string& bytes) override {
        return !f_.Matches(f_.faults().failWriteFile, path, "write") && in_.WriteFileAdminOnly(path, bytes);
    }
    std::optional<std::string> ReadFile(const std::string& path) override {
        if (f_.Matches(f_.faults().hideFiles, path, "hidden")) return std::nullopt;
        return in_.ReadFile(path);
    }
    bool ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) override {
        // The callback is not called even once for a hidden file, so the caller sees a failure
        // without any data.
        if (f_.Matches(f_.faults().hideFiles, path, "hidden")) return false;
        return in_.ReadFileChunks(path, chunk);
    }
    bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) override {
        // Only the target is matched; a pattern that fits the source alone lets the copy through.
        return !f_.Matches(f_.faults().failCopyFile, to, "copy") && in_.CopyFile(from, to, failIfExists);
    }
    bool CopyFileAdminOnly(const std::string& from, const std::string& to) override {
        return !f_.Matches(f_.faults().failCopyFile, to, "copy") && in_.CopyFileAdminOnly(from, to);
    }
    std::optional<AccessList> GetAccessList(const std::string& path) override {
        if (f_.Matches(f_.faults().hideFiles, path, "hidden")) return std::nullopt;
        return in_.GetAccessList(path);
    }
    bool DeleteFile(const std::string& path) override {
        return !f_.Matches(f_.faults().failDeleteFile, path, "delete") && in_.DeleteFile(path);
    }
    bool MoveFile(const std::string& from, const std::string& to) override {
        // The source stays where it is and the target is not touched, as the inner move is not
        // started.
        return !f_.Matches(f_.faults().failMoveFile, from, "move") && in_.MoveFile(from, to);
    }
    bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                            const std::string& file) override {
        // The section and key play no part in the match, so a pattern refuses all the writes to
        // that ini file.
        return !f_.Matches(f_.faults().failWriteProfileString, file, "write-profile-string") &&
               in_.WriteProfileString(section, key, value, file);
    }

private:
    FileOps& in_;
    FaultPlatform& f_;
};

// Copies that break off half-way: the target holds the source's first half and the copy
// reports a failure, as a copy cut short by a vanished network drive or a crash leaves it.
class FFolderOps : public FolderOps {
public:
    // The files given here are the inner platform's, not the FFileOps wrapper. The half copy is
    // therefore written even if failWriteFile or hideFiles fits the same path, and it adds no
    // second line to the fired list.
    FFolderOps(FolderOps& in, FileOps& files, FaultPlatform& f) : in_(in), files_(files), f_(f) {}
    std::optional<std::vector<DirEntry>> List(const std::string& folder) override { return in_.List(folder); }
    CopyError CopyReplacing(const std::string& from, const std::string& to) override {
        if (!f_.Matches(f_.faults().interruptCopy, to, "interrupt-copy")) return in_.CopyReplacing(from, to);
        // A source that cannot be read counts as empty, so the target then ends up empty.
        // Otherwise the half is rounded down: of 5 bytes the target gets 2.
        const std::string bytes = files_.ReadFile(from).value_or("");
        // An existing target loses read-only, hidden and system before it is overwritten, since
        // Windows refuses to write to a read-only file. The lost attributes are not put back, so
        // the broken copy differs in attributes as well as in content.
        if (files_.GetAttributes(to)) (void)files_.SetAttributes(to, kAttrArchive);
        (void)files_.WriteFile(to, bytes.substr(0, bytes.size() / 2));
        return CopyError::Other;
    }
    CopyError MoveReplacing(const std::string& from, const std::string& to) override {
        // Shares the list and the recorded word with FFileOps::MoveFile, so one pattern stops a
        // rename by either service.
        if (f_.Matches(f_.faults().failMoveFile, from, "move")) return CopyError::Other;
        return in_.MoveReplacing(from, to);
    }
    std::optional<FileTimes> Times(const std::string& file) override { return in_.Times(file); }
    std::string ReadProfileString(const std::string& section, const std::string& key,
                                  const std::string& file) override {
        return in_.ReadProfileString(section, key, file);
    }
    std::string KnownFolderPath(KnownFolder folder) override { return in_.KnownFolderPath(folder); }

private:
    FolderOps& in_;
    FileOps& files_;
    FaultPlatform& f_;
};

class FProcesses : public Processes {
public:
    FProcesses(Processes& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::unique_ptr<Process> Start(const std::string& commandLine, int showMode) override {
        // Only the program's file name is matched, not its folder or arguments: "bcdedit" refuses
        // "C:\Windows\bcdedit.exe /enum" but not "cmd /c bcdedit". This test comes before the
        // fakes, so a command that fits both lists fails to start.
        if (f_.Matches(f_.faults().failStart, FileNameOf(ProgramOf(commandLine)), "start")) return nullptr;
        std::unique_ptr<Process> p;
        // The test is whether a code is present, not whether it is nonzero, so a fake with exit
        // code 0 also keeps the command from running.
        if (const auto code = Faked(commandLine))
            p = std::make_unique<EndedProcess>(*code);
        else
            p = in_.Start(commandLine, showMode);
        // The hooks run before the caller gets the process and can wait for it. A command that did
        // not start has no hooks called.
        if (p) AfterRun(commandLine);
        return p;
    }
    bool Exec(const std::string& commandLine, int showMode) override {
        if (f_.Matches(f_.faults().failStart, FileNameOf(ProgramOf(commandLine)), "start")) return false;
        // Exec reports only success or failure, so a fake counts as success whatever its exit
        // code; the code itself is dropped.
        const bool ok = Faked(commandLine) ? true : in_.Exec(commandLine, showMode);
        if (ok) AfterRun(commandLine);
        return ok;
    }
    bool SetCurrentDirectory(const std::string& folder) override { return in_.SetCurrentDirectory(folder); }
    std::string CurrentDirectory() override { return in_.CurrentDirectory(); }
    void PumpMessages() override { in_.PumpMessages(); }
    void WaitForMessages(uint32_t milliseconds) override { in_.WaitForMessages(milliseconds); }

private:
    std::optional<uint32_t> Faked(const std::string& commandLine) {
        // Entries are tried one by one in list order, and the first that fits gives the code. Put
        // a narrow pattern before a wide one when both can fit the same line.
        for (const auto& [pattern, code] : f_.faults().fakeRun)
            if (f_.Matches({pattern}, commandLine, "fake-run")) return code;
        return std::nullopt;
    }
    void AfterRun(const std::string& commandLine) {
        // All fitting hooks run, in list order, and Contains is used instead of Matches because a
        // hook is no fault and must not appear in the fired list. A hook may change other faults,
        // but must not add or remove entries of afterRun while this loop walks it.
        for (const auto& [pattern, hook] : f_.faults().afterRun)
            if (Contains(commandLine, pattern)) hook(commandLine);
    }
    Processes& in_;
    FaultPlatform& f_;
};

class FResources : public Resources {
public:
    FResources(Resources& in, FaultPlatform& f) : in_(in), f_(f) {}
    std::optional<std::string> Find(const std::string& type, const std::string& name) override {
        // Type and name must both be equal as a whole, ignoring case, so hiding one resource
        // leaves others of the same type visible.
        for (const auto& [t, n] : f_.faults().hideResources)
            if (EqualsIgnoreAsciiCase(t, type) && EqualsIgnoreAsciiCase(n, name) &&
                f_.Matches({""}, type + "/" + name, "resource"))
                return std::nullopt;
        return in_.Find(type, name);
    }
    bool CarriesStandIns() override { return in_.CarriesStandIns(); }

private:
    Resources& in_;
    FaultPlatform& f_;
};

class FDialogs : public Dialogs {
public:
    explicit FDialogs(Dialogs& in) : in_(in) {}
    void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override {
        in_.ShowMessage(caption, text, icon);
    }
    DialogAnswer AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) override {
        return in_.AskYesNo(caption, text, icon);
    }
    std::string BrowseForFile(const std::string& filter) override { return in_.BrowseForFile(filter); }

private:
    Dialogs& in_;
};

class FCodec : public TextCodec {
public:
    explicit FCodec(TextCodec& in) : in_(in) {}
    std::optional<std::string> Utf8ToCp936(const std::string& utf8) override { return in_.Utf8ToCp936(utf8); }
    std::optional<std::string> Cp936ToUtf8(const std::string& cp936) override { return in_.Cp936ToUtf8(cp936); }

private:
    TextCodec& in_;
};

}  // namespace

// Owns the wrappers and the Platform that refers to them. Members are built in the order they are
// declared, so platform has to stay last, after the services it is bound to. The libraries, clock,
// http, power and images come straight from the inner platform and cannot be made to fail here.
// The values in its braces follow the field order of Platform, which is why folders stands apart
// from the other file services.
struct FaultPlatform::Services {
    Services(Platform& in, FaultPlatform& f)
        : env(in.env, f),
          registry(in.registry),
          system(in.system, f),
          drives(in.drives, f),
          files(in.files, f),
          program(in.program),
          shell(in.shell, f),
          volumes(in.volumes, f),
          fileOps(in.fileOps, f),
          folders(in.folders, in.fileOps, f),
          processes(in.processes, f),
          resources(in.resources, f),
          dialogs(in.dialogs),
          codec(in.codec),
          platform{env,       registry,  system,  drives, files,        program,    shell,    volumes, fileOps,
                   processes, resources, dialogs, codec,  in.libraries, folders, in.clock, in.http, in.power,
                   in.images} {}
    FEnvironment env;
    FRegistry registry;
    FSystemInfo system;
    FDrives drives;
    FFiles files;
    FProgram program;
    FShell shell;
    FVolumes volumes;
    FFileOps fileOps;
    FFolderOps folders;
    FProcesses processes;
    FResources resources;
    FDialogs dialogs;
    FCodec codec;
    Platform platform;
};

// The wrappers get a reference to an object still being built. That works because they only store
// it, and because faults_ and fired_ are declared before services_ and so exist already. The inner
// platform must outlive this object.
FaultPlatform::FaultPlatform(Platform& inner) : services_(std::make_unique<Services>(inner, *this)) {}

// Defined here because the header only declares Services, and unique_ptr needs the whole type to
// delete it.
FaultPlatform::~FaultPlatform() = default;

Platform& FaultPlatform::platform() { return services_->platform; }

bool FaultPlatform::Matches(const std::vector<std::string>& patterns, const std::string& text,
                            const std::string& operation) {
    // Stops at the first pattern that fits, so a call adds at most one line however many patterns
    // match. An empty list gives false and records nothing.
    for (const auto& p : patterns)
        if (Contains(text, p)) {
            // The text is recorded in its own case, not lowered: pattern "boot.ini" on
            // "C:\BOOT.INI" with operation "write" gives "write C:\BOOT.INI".
            fired_.push_back(operation + " " + text);
            return true;
        }
    return false;
}

}  // namespace qw::sim
