// The boot configuration store and its editor: a text either reads as a store or is
// refused; a store read writes back the same; a command the editor takes leaves a store
// it can read again. Input: an editor command line, a newline, the store's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sim/bcd_editor.h"
#include "platform/sim/bcd_store.h"

namespace {

class MemoryHost : public qw::bcd::BcdEditorHost {
public:
    explicit MemoryHost(std::string store) : store_(std::move(store)) {}
    std::optional<std::string> ReadSystemStore() override { return store_; }
    bool WriteSystemStore(const std::string& text) override {
        store_ = text;
        return true;
    }
    bool WriteFile(const std::string&, const std::string& bytes) override {
        exported_ = bytes;
        return true;
    }
    std::optional<std::string> ReadFile(const std::string&) override { return exported_; }
    std::optional<std::string> PartitionDevice(const std::string& name) override {
        if (name.empty() || name.size() > 64) return std::nullopt;
        return "\\Device\\HarddiskVolume1";
    }
    std::string CurrentEntryId(const qw::bcd::BcdStore& store) override {
        return store.objects.size() > 1 ? store.objects[1].id : "";
    }
    std::string store_;
    std::optional<std::string> exported_;
};

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string command = cut == std::string::npos ? "" : input.substr(0, cut);
    const std::string text = cut == std::string::npos ? input : input.substr(cut + 1);

    const auto store = qw::bcd::BcdStore::Parse(text);
    if (!store) return 0;
    const std::string written = store->Serialize();
    const auto again = qw::bcd::BcdStore::Parse(written);
    Check(again && again->Serialize() == written, "a store read does not write back the same");
    (void)qw::bcd::DescribeStore(*store, "");
    if (command.empty()) return 0;
    MemoryHost host(text);
    const auto r = qw::bcd::RunBcdEdit("bcdedit " + command, host);
    Check(r.exitCode == 0 || host.store_ == text, "a failed command changed the store");
    Check(qw::bcd::BcdStore::Parse(host.store_).has_value(), "the editor wrote a store it cannot read");
    return 0;
}
