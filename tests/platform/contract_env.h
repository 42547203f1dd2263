#pragma once
// What the platform contract suite runs against: either a simulated PC built from
// contract_profile.json, or the real Win32 platform inside a Wine prefix into which
// contract_fixture.reg was imported and the environment below was set.
#include <memory>
#include <string>

#include "platform/api/platform.h"

namespace qw::contract {

// Fixture facts shared by both sides.
inline const char* const kFixtureKey = "HKEY_CURRENT_USER\\Software\\QingweiContract";
inline const char* const kFixtureVar = "QW_CONTRACT_VAR";
inline const char* const kFixtureVarValue = "青苇 contract";

class ContractEnv {
public:
    virtual ~ContractEnv() = default;
    virtual Platform& platform() = 0;
    // An empty folder (Windows path) the suite may fill; removed afterwards.
    virtual std::string scratch() = 0;
    // Holds the file open without sharing, as another program would, until the result goes.
    virtual std::shared_ptr<void> Lock(const std::string& file) = 0;
    // Gives the file an explicit list that lets every signed-in user change it, as a file an
    // earlier program left in a drive's root may have; false when the platform refused.
    virtual bool LetUsersModify(const std::string& file) = 0;
};

// Provided by the side the suite is linked with.
std::unique_ptr<ContractEnv> MakeContractEnv();

}  // namespace qw::contract
