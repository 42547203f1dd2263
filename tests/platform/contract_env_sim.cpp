// The contract suite's environment on a simulated PC.
#include <random>

#include "platform/contract_env.h"
#include "platform/sim/sim_file_ops.h"
#include "sim_fixture.h"

namespace qw::contract {

namespace {

class SimContractEnv : public ContractEnv {
public:
    SimContractEnv()
        : machine_(sim::SimMachine::Create(
              std::filesystem::path(QW_SOURCE_DIR) / "tests/platform/contract_profile.json", dir_.path() / "pc")),
          platform_(machine_) {}
    Platform& platform() override { return platform_.platform(); }
    std::string scratch() override { return "C:\\temp\\scratch"; }
    std::shared_ptr<void> Lock(const std::string& file) override {
        machine_.SetStateValue(sim::kLockedFilesState, file + "\n");
        return std::shared_ptr<void>(static_cast<void*>(&machine_),
                                     [this](void*) { machine_.SetStateValue(sim::kLockedFilesState, {}); });
    }

    bool LetUsersModify(const std::string& file) override {
        const auto host = machine_.HostPath(file);
        if (!host || !std::filesystem::is_regular_file(*host)) return false;
        sim::StoreAccessList(machine_, *host,
                             {kAdministratorsSid,
                              false,
                              {{kSystemSid, kFileAllAccess, true, false},
                               {kAdministratorsSid, kFileAllAccess, true, false},
                               {kUsersSid, kFileModify, true, false},
                               {kAuthenticatedUsersSid, kFileModify, true, false}}});
        return true;
    }

private:
    test::TempDir dir_;
    sim::SimMachine machine_;
    sim::SimPlatform platform_;
};

}  // namespace

std::unique_ptr<ContractEnv> MakeContractEnv() { return std::make_unique<SimContractEnv>(); }

}  // namespace qw::contract
