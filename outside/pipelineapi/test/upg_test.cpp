// The API core's start-up mode and its state stores, which one instance of
// the software fills for the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/devapi_init.hpp"
#include "api/upg.hpp"
#include "sdk/card_root.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

using sdk::lib::shmstore;

constexpr const char *SEGMENT = "qdx_asicstatus";
constexpr const char *CONTENT = "chip state";

// Stores in a directory of the test's own.
class StateStoreTest : public ::testing::Test {
protected:
    // Children started by in_child see the same variable, so parent and child work on the same
    // store directory.
    void SetUp() override { setenv(shmstore::DIR_ENV, dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv(shmstore::DIR_ENV); }

private:
    sdk::test::temp_dir dir_{"qdx-stores"};
};

TEST_F(StateStoreTest, NextInstanceRestoresWhatThisOneBackedUp)
{
    // Nothing to restore before any instance backed up.
    EXPECT_EQ(sdk::test::in_child([] { return api::restore_shmstore(4) != nullptr; }), 0);

    // Made only after the first child has looked, since that child has to find id 4 without a
    // store.
    shmstore *backup = api::backup_shmstore(4);
    ASSERT_NE(backup, nullptr);
    // A second call for the same id returns the store already kept in its slot instead of creating
    // it again.
    EXPECT_EQ(api::backup_shmstore(4), backup);
    // One byte more than the text for its terminator, which the reader's strcmp needs.
    void *seg = backup->create_segment(SEGMENT, strlen(CONTENT) + 1, 0);
    ASSERT_NE(seg, nullptr);
    strcpy(static_cast<char *>(seg), CONTENT);

    // The child plays the next instance. This process never called restore_shmstore(4) itself, so
    // the child has no kept store and must open it by name.
    EXPECT_EQ(sdk::test::in_child([] {
                  shmstore *restore = api::restore_shmstore(4);
                  // Id 3 was not backed up, so it must stay without a store even though id 4 has
                  // one.
                  if (restore == nullptr || api::restore_shmstore(3) != nullptr) {
                      return 1;
                  }
                  auto *seg = static_cast<const char *>(restore->open_segment(SEGMENT));
                  // Read-only: what an earlier instance left is not changed.
                  bool kept = seg && strcmp(seg, CONTENT) == 0 &&
                              restore->create_segment("other", 16, 0) == nullptr;
                  // The exit codes tell the failures apart: 1 for a wrong set of stores, 2 for
                  // wrong content or a store that could be written.
                  return kept ? 0 : 2;
              }),
              0);
}

TEST_F(StateStoreTest, IdBeyondTheLastHasNoStore)
{
    sdk::test::trace_capture traces;
    // The limit itself is the first id refused. The message expected below shows it as 8, so the
    // valid ids are 0 to 7.
    EXPECT_EQ(api::backup_shmstore(api::QDX_SHMSTORE_ID_MAX), nullptr);
    EXPECT_EQ(api::restore_shmstore(api::QDX_SHMSTORE_ID_MAX), nullptr);
    EXPECT_TRUE(traces.logged("state store id 8 beyond the last"));
}

// A secondary process opens the store the primary writes, once there is
// one; an upgrade's target is the store this instance has made.
TEST_F(StateStoreTest, SecondaryOpensThePrimarysStore)
{
    // Without a store the secondary is told to retry, which is distinct from a failure, and asking
    // for the target does not create one.
    EXPECT_EQ(sdk::test::in_child([] {
                  return api::upg_secondary_oper_shmstore_open("rareva", 3) == sdk::SDK_RET_RETRY &&
                                 api::target_shmstore(3) == nullptr
                             ? 0
                             : 1;
              }),
              0);
    shmstore *primary = api::backup_shmstore(3);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(api::target_shmstore(3), primary);
    EXPECT_EQ(sdk::test::in_child([] {
                  return api::upg_secondary_oper_shmstore_open("rareva", 3) == sdk::SDK_RET_OK &&
                                 api::restore_shmstore(3) != nullptr
                             ? 0
                             : 1;
              }),
              0);
    // The id is checked before the store is looked for, so this is an invalid argument and not a
    // retry.
    EXPECT_EQ(api::upg_secondary_oper_shmstore_open("rareva", api::QDX_SHMSTORE_ID_MAX),
              sdk::SDK_RET_INVALID_ARG);
}

TEST(ModuleVersionTest, PreviousVersionOnlyForHitlessStarts)
{
    EXPECT_EQ(api::module_version("rareva", 0), uint64_t(api::MODULE_VERSION_CURRENT));
    // For conf 1 the upper 32 bits carry a version as well, and both halves hold the same
    // constant.
    EXPECT_EQ(api::module_version("rareva", 1),
              (uint64_t(api::MODULE_VERSION_CURRENT) << 32) | api::MODULE_VERSION_CURRENT);
}

TEST(InitModeTest, ModeFromTheEnvironmentOrTheModeFile)
{
    std::string file = sdk::card_path("/.upgrade_init_mode");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // A leftover file or variable would hide the default, so both are removed before the first
    // check.
    std::filesystem::remove(file);
    unsetenv("QDX_UPG_INIT_MODE");
    EXPECT_EQ(api::init_mode(), sdk::platform::SYSINIT_MODE_DEFAULT);
    std::ofstream(file) << "graceful\n";
    EXPECT_EQ(api::init_mode(), sdk::platform::SYSINIT_MODE_GRACEFUL);
    // The mode file still says graceful at this point, so the result also shows that the
    // environment wins over the file.
    setenv("QDX_UPG_INIT_MODE", "2", 1);
    EXPECT_EQ(api::init_mode(), sdk::platform::SYSINIT_MODE_HITLESS);
    unsetenv("QDX_UPG_INIT_MODE");
    std::filesystem::remove(file);
}

// The implementation layer that this test loads makes the handle once.
TEST(DevapiInitTest, OneHandleFromTheImplementationLayer)
{
    sdk::platform::devapi *handle = devapi_init();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(devapi_init(), handle);
}

}    // namespace
