#pragma once
// How a PC's boot path is changed for the next start and put back. There is one route per
// way a PC starts: boot.ini on the XP family (deploy/boot_ini_route.h), the BCD store with a
// boot-sector entry on Vista and later on BIOS (deploy/bcd_route.h), the firmware's own boot
// entries on Vista and later on UEFI (deploy/uefi_route.h). A route finds its loader
// root, lays down its set there, keeps the undo in the staging record, adds the entry and
// takes it out again at a cancel. The flows choose the route once (ChooseBootRoute) and leave
// everything that differs between the ways of starting to it; nothing here assumes a menu
// file, a store or MBR code.
#include <cstdint>
#include <optional>
#include <string>

#include "deploy/boot_entries.h"
#include "deploy/loader_room.h"
#include "deploy/loader_root.h"
#include "deploy/loader_root_plan.h"
#include "deploy/staging_journal.h"
#include "deploy/staging_record.h"
#include "deploy/staging_root.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

class RecordKeeper;

// Names a route where a flow's settings differ by route.
enum class RouteId { BootIni, BcdBootSector, UefiFirmware };

// What a route's staging steps work on: the record is begun, the job written and the loader
// root chosen. The steps note their progress here for the later steps and the rollback.
struct RouteStaging {
    Platform& platform;
    DiskMapper& disks;
    StagingJournal& journal;
    RecordKeeper& record;
    const LoaderRoot& root;
    const std::string& systemDrive;  // "C:"
    const BootEntry& entry;
    const uint8_t& quitRequested;

    // The boot configuration as it was before this staging, as the route copied it.
    std::string configCopy{};
    // configCopy serves only this staging's undo and goes once the record keeps its own.
    bool configCopyOwn = false;
    // The configuration changed where the journal cannot put it back: a rollback hands
    // configCopy to the route's PutBack.
    bool changedOutsideJournal = false;
};

// Where a route's step stopped; the flow says it in its own words.
enum class RouteFailure {
    None,
    SetNotLaidDown,  // a file of the set, or a tool the route runs, is not there as it must be
    RecordFailed,    // the record could not keep the undo
    BackupFailed,    // the configuration could not be copied, or not read back afterwards
    EntryFailed,     // the entry could not be added
};

// A cancel's undo of one staging's boot configuration.
struct ConfigUndo {
    bool back = false;              // nothing of the staging starts the PC any more
    bool keptLaterChanges = false;  // changed since the staging: only its own entries went
};

class BootRoute {
public:
    virtual ~BootRoute() = default;

    virtual RouteId Id() const = 0;
    // The number the staging record keeps for the route (docs/staging-record.md).
    virtual int RecordedGeneration() const = 0;

    // --- before anything is written ---
    // The partition the loader files go to (deploy/loader_root_plan.h).
    virtual LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter) const = 0;
    // The refusal when no partition holds the boot files the route starts through.
    virtual const char* NoBootFilesText() const = 0;
    // The room the set and the route's own files need on the planned root; nullopt when the
    // drive does not say.
    virtual std::optional<RootRoom> LoaderRootRoom(Platform& platform, DiskMapper& disks, const PayloadSet& set,
                                                   char systemLetter) const = 0;
    // Where the set's job file lies below the loader root: "Ghost.ba_" in its root on BIOS.
    virtual std::string JobFileOnRoot(const PayloadSet& set) const { return set.jobFile; }

    // --- the staging, step by step in this order ---
    // Lays down the entry's set in the loader root.
    virtual RouteFailure LayDownSet(RouteStaging& s) const = 0;
    // Notes in the record how the configuration is put back, before it changes.
    virtual RouteFailure NoteUndo(RouteStaging& s) const = 0;
    // Adds the entry. A one-time entry becomes the default for one start (its RAM disk puts
    // the configuration from before back); a lasting one joins the menu and stays, also in
    // the copy a pending one-time staging's RAM disk puts back.
    virtual RouteFailure AddEntry(RouteStaging& s) const = 0;
    // Keeps in the record what an undo needs now that the entry is in, and how the staging
    // left the configuration.
    virtual RouteFailure KeepUndo(RouteStaging& s) const = 0;
    // Puts the configuration back from the copy after a failed staging; the journal puts
    // back the files. Waited for even when the user has asked to quit.
    [[nodiscard]] virtual bool PutBack(Platform& platform, const std::string& copy) const = 0;
    // The record's name for the file whose absence tells that the set's boot took it.
    virtual std::string ImageFileOnRoot(const PayloadSet& set) const { return set.image.fileName; }
    // Whether the PC starts the route's boot manager through the MBR's boot code, which the
    // staging then has the MBR tool write (deploy/mbr_rewrite.h).
    virtual bool NeedsMbrCode() const = 0;

    // --- the cancel ---
    // Takes the staging's entries out of the boot configuration, from its record.
    virtual ConfigUndo UndoConfig(Platform& platform, const StagingEntry& s, const LoaderRootMapping& root) const = 0;
    // Asked once every pending staging of the route is undone: whether no one-time entry of
    // the program is left to start the loader files about to be deleted.
    virtual bool OneTimeEntryGone(Platform& platform) const = 0;
    // The boot configuration in plain words, for the pending-staging text.
    virtual std::string ConfigText(const StagingEntry& s) const = 0;
};

// The route for a Windows generation started by this firmware: the one the system reports, or
// the one a record read back stores. nullptr where the program stages nothing.
const BootRoute* ChooseBootRoute(int generation, Firmware firmware);
// A recorded staging's route (its generation, and "firmware=uefi" where it says so).
const BootRoute* RouteOfRecord(const StagingEntry& s);
// A record's "generation" value as its number; 0 when no route stores it so.
int RecordedGenerationOf(const std::string& value);

}  // namespace qw
