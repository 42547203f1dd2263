#pragma once
// The contract suites' fixture: the platform under test with a fresh scratch folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/contract_env.h"

namespace qw::contract {

class ScratchContract : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = MakeContractEnv();
        base_ = env_->scratch();
        ASSERT_TRUE(p().files.CreateFolders(base_));
    }
    Platform& p() { return env_->platform(); }
    FileOps& ops() { return p().fileOps; }
    std::string Path(const std::string& name) const { return base_ + "\\" + name; }
    std::string Content(const std::string& path) { return ops().ReadFile(path).value_or("<missing>"); }
    // Wine keeps its own marks in every prefix's registry.
    bool UnderWine() {
        return p().registry.Query(0x80000001, "Software\\Wine\\Debug", "RelayExclude", false).has_value();
    }

    std::unique_ptr<ContractEnv> env_;
    std::string base_;
};

}  // namespace qw::contract
