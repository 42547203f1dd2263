#include "boottime/firmware_entries.h"

#include <algorithm>

#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"

namespace qw::boottime {

namespace {

using bootjob::BootVariableName;

constexpr const char* kGlobal = bootjob::kEfiGlobalGuid;

// A UINT16 variable's values; nullopt (logged unless absent) when it cannot be read.
std::optional<std::vector<uint16_t>> ReadList(Machine& m, const std::string& name, BootLog& log) {
    std::string why;
    const auto v = m.ReadEfiVariable(name, kGlobal, why);
    if (!v) {
        if (!why.empty()) log.Line("cannot read the firmware variable " + name + ": " + why);
        return std::nullopt;
    }
    const auto list = bootjob::DecodeUint16List(v->bytes);
    if (!list) log.Line("the firmware variable " + name + " holds " + std::to_string(v->bytes.size()) + " bytes, no UINT16 list");
    return list;
}

std::optional<uint16_t> ReadOne(Machine& m, const std::string& name, BootLog& log) {
    const auto list = ReadList(m, name, log);
    if (!list || list->size() != 1) return std::nullopt;
    return list->front();
}

std::string Numbers(const std::vector<uint16_t>& list) {
    std::string out;
    for (uint16_t n : list) out += (out.empty() ? "" : " ") + BootVariableName(n).substr(4);
    return out.empty() ? "(empty)" : out;
}

bool Starts(Machine& m, uint16_t number, const std::string& file, std::string* description = nullptr) {
    std::string why;
    const auto v = m.ReadEfiVariable(BootVariableName(number), kGlobal, why);
    if (!v) return false;
    const auto option = bootjob::DecodeLoadOption(v->bytes);
    if (!option || !bootjob::SameEfiPath(option->filePath, file)) return false;
    if (description) *description = option->description;
    return true;
}

}  // namespace

std::vector<uint16_t> EntriesStarting(Machine& m, const std::string& file, BootLog& log) {
    std::vector<uint16_t> out;
    for (const auto& name : m.EfiVariableNames(kGlobal)) {
        const auto number = bootjob::BootVariableNumber(name);
        if (!number) continue;
        std::string why;
        const auto v = m.ReadEfiVariable(name, kGlobal, why);
        if (!v) {
            log.Line("cannot read the firmware entry " + name + ": " + why);
            continue;
        }
        const auto option = bootjob::DecodeLoadOption(v->bytes);
        if (option && bootjob::SameEfiPath(option->filePath, file)) out.push_back(*number);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool PointBootNextAt(Machine& m, const std::string& file, BootLog& log) {
    if (!m.HasEfiVariables()) {
        log.Line("no UEFI firmware variables reachable: BootNext cannot be set, and a power cut now starts the "
                 "firmware's normal order instead of coming back here");
        return false;
    }
    std::optional<uint16_t> entry;
    const auto current = ReadOne(m, "BootCurrent", log);
    if (current && Starts(m, *current, file)) entry = current;
    if (!entry) {
        const auto ours = EntriesStarting(m, file, log);
        if (!ours.empty()) entry = ours.front();
    }
    if (!entry) {
        log.Line("no firmware entry starts " + file + ": BootNext cannot be set, and a power cut now starts the "
                 "firmware's normal order instead of coming back here");
        return false;
    }
    std::string why;
    if (!m.WriteEfiVariable("BootNext", kGlobal, {bootjob::kEfiVariableAttributes, bootjob::EncodeUint16List({*entry})}, why)) {
        log.Line("cannot set BootNext to " + BootVariableName(*entry) + ": " + why +
                 "; a power cut now starts the firmware's normal order instead of coming back here");
        return false;
    }
    log.Line("BootNext = " + BootVariableName(*entry) + " (" + file + "): a power cut comes back here");
    return true;
}

void RemoveEntriesStarting(Machine& m, const std::string& file, BootLog& log) {
    if (!m.HasEfiVariables()) {
        log.Line("no UEFI firmware variables reachable: the firmware entries starting " + file + " stay");
        return;
    }
    std::string why;
    const auto next = ReadOne(m, "BootNext", log);
    if (next && Starts(m, *next, file)) {
        if (m.WriteEfiVariable("BootNext", kGlobal, {}, why))
            log.Line("deleted BootNext (" + BootVariableName(*next) + ")");
        else
            log.Line("cannot delete BootNext (" + BootVariableName(*next) + "): " + why);
    }
    const auto ours = EntriesStarting(m, file, log);
    if (ours.empty()) log.Line("no firmware entry starts " + file);
    const auto order = ReadList(m, "BootOrder", log);
    if (order) {
        std::vector<uint16_t> kept;
        for (uint16_t n : *order)
            if (std::find(ours.begin(), ours.end(), n) == ours.end()) kept.push_back(n);
        if (kept.size() != order->size()) {
            if (m.WriteEfiVariable("BootOrder", kGlobal, {bootjob::kEfiVariableAttributes, bootjob::EncodeUint16List(kept)}, why))
                log.Line("BootOrder " + Numbers(*order) + " is now " + Numbers(kept));
            else
                log.Line("cannot write BootOrder " + Numbers(kept) + ": " + why);
        }
    }
    for (uint16_t n : ours) {
        std::string description;
        Starts(m, n, file, &description);
        if (m.WriteEfiVariable(BootVariableName(n), kGlobal, {}, why))
            log.Line("deleted the firmware entry " + BootVariableName(n) + " \"" + description + "\" (" + file + ")");
        else
            log.Line("cannot delete the firmware entry " + BootVariableName(n) + ": " + why);
    }
}

}  // namespace qw::boottime
