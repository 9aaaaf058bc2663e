/*
 * Tests how a transport list is split, how InitNcsiMgr turns transport_modes into engine handlers,
 * and what wait_loop gives back when a join fails. The fixture clears the board registers, makes
 * an event loop and starts the call record; a test then fills transport_modes and calls
 * InitNcsiMgr. The outcome is read back from the recorded CmdHndler::factory calls, the board
 * registers and the captured log. Handlers, catalog and transport modes are globals, so what one
 * case leaves there is seen by the next unless it is reset.
 */
#include <ev.h>
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <filesystem>
#include <fstream>

#include "callrecord/callrecord.hpp"
#include "log_capture.hpp"
#include "mctp/test_peer.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/test/support.hpp"
#include "sidebandd/sdk_ipc.hpp"
#include "sidebandd/startup.hpp"

namespace {

using namespace sidebandd;
using sdk::lib::catalog;
using sdk::lib::runenv;

TEST(TransportList, SplitsAtEveryComma)
{
    EXPECT_EQ(split_transport_list("RBT:eth1,MCTP"), (std::vector<std::string>{"RBT:eth1", "MCTP"}));
    // Empty entries are kept: three commas give four entries, with one between the adjacent commas
    // and one after the last.
    EXPECT_EQ(split_transport_list("A,,B,"), (std::vector<std::string>{"A", "", "B", ""}));
    EXPECT_EQ(split_transport_list(""), (std::vector<std::string>{""}));
}

class InitNcsi : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("CONFIG_PATH", conf_.path().c_str(), 1);
        board_ = sdk::lib::pal_board_state();
        ASSERT_NE(board_, nullptr);
        // The registers outlive a single case, so a boot status from the one before would
        // otherwise be read as this one's.
        memset(board_->cpld_regs, 0, sizeof(board_->cpld_regs));
        board_->cpld_id = 0;
        ipc_service = std::make_shared<sdk_ipc>();
        engine_handlers.clear();
        loop_ = ev_loop_new(EVFLAG_AUTO);
        callrecord::log_start();
    }
    void TearDown() override
    {
        // Handlers go before the loop that InitNcsiMgr was given, so that none of them outlives
        // it.
        for (auto h : engine_handlers) {
            sdk::platform::ncsi::CmdHndler::destroy(h);
        }
        engine_handlers.clear();
        ev_loop_destroy(loop_);
        catalog::destroy(runenv::catalog_db);
        // Nulled so that a second TearDown, which the table test brings about, does not destroy
        // the same catalog twice.
        runenv::catalog_db = nullptr;
        callrecord::reset();
    }
    // A card that can do out-of-band management, switched on or off.
    void oob_card(bool enabled)
    {
        // Only the board type is changed and the rest of the catalog is kept; the result goes to
        // the directory that CONFIG_PATH names.
        boost::property_tree::ptree t;
        boost::property_tree::read_json(std::string(CONF_DIR) + "/halde/catalog.json", t);
        t.put("board_type", "ZHC2-25");
        boost::property_tree::write_json(conf_.path() + "/card.json", t);
        runenv::catalog_db = catalog::factory("card.json", "");
        ASSERT_NE(runenv::catalog_db, nullptr);
        board_->cpld_regs[18] = enabled ? 0x02 : 0;
    }
    std::vector<std::string> factory_args(void)
    {
        std::vector<std::string> args;
        for (const auto &c : callrecord::calls("CmdHndler::factory")) {
            // A failed factory call stays in the list with a mark, which tells an engine that was
            // tried and refused from one never asked for.
            args.push_back(c.args + (c.result == 0 ? "" : " refused"));
        }
        return args;
    }
    int boot_status(void) const { return board_->cpld_regs[sdk::lib::CPLD_REG_NCSI_BOOT_STATUS]; }

    sdk::test::temp_dir conf_{"sidebandd-conf"};
    sdk::lib::board_state_s *board_ = nullptr;
    struct ev_loop *loop_ = nullptr;
    test::log_capture capture_;
};

TEST_F(InitNcsi, TransportListsSetUpWhatTheyName)
{
    mctp_test::peer bmc;
    // One bad entry refuses the whole list: with FOO before MCTP the factory is not called at all.
    // Names are matched by case, so rbt is invalid, and text after MCTP: has no effect on the
    // factory arguments. An empty list is no error and leaves the status at 0.
    struct {
        std::vector<std::string> modes;
        bool oob_enabled;
        std::vector<std::string> factory;    // what the engine was given, in order
        int boot_status;
        const char *logged;
        const char *not_logged;
    } const cases[] = {
        {{}, false, {}, 0, "NCSI interface is UP !", "Initializing"},
        {{"FOO", "MCTP"}, false, {}, 2, "Invalid transport mode: FOO", "NCSI interface is UP"},
        {{"rbt"}, false, {}, 2, "Invalid transport mode: rbt", "NCSI interface is UP"},
        {{"RBT:oob_mnic0"}, false, {}, 2,
         "NCSI feature is not possible on oob_mnic0 interface. Feature query response Feature "
         "is disabled",
         "Initializing"},
        {{"RBT:oob_mnic0"}, true, {"RBT_oob_mnic0 profile base refused"}, 2,
         "cannot use RBT transport mode for NCSI", "NCSI feature is not possible"},
        {{"RBT:oob_mnic0_rj45"}, false, {"RBT_oob_mnic0 profile base refused"}, 2,
         "Initializing ncsi transport in RBT mode over oob_mnic0_rj45 interface",
         "NCSI feature is not possible"},
        {{"RBT:lo", "MCTP:ignored"}, false, {"RBT_lo profile base", "MCTP profile base"}, 1,
         "NCSI interface is UP !", "cannot use"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        // Undoes the SetUp of the framework or of the previous case. The last SetUp is left to the
        // framework's own TearDown, so the calls stay paired.
        TearDown();
        SetUp();
        oob_card(c.oob_enabled);
        capture_.clear();
        transport_modes = c.modes;
        InitNcsiMgr(loop_);
        EXPECT_EQ(factory_args(), c.factory);
        // Handlers remain only with status 1. In the fifth case the factory is called once and
        // refuses, so one call is recorded and no handler is kept.
        EXPECT_EQ(engine_handlers.size(), c.boot_status == 1 ? c.factory.size() : 0u);
        EXPECT_EQ(boot_status(), c.boot_status);
        EXPECT_TRUE(capture_.logged(c.logged));
        EXPECT_FALSE(capture_.logged(c.not_logged));
    }
}

TEST_F(InitNcsi, OperatingSystemStateOnlyForItsBoards)
{
    struct {
        int board_id;
        bool logged;
    } const cases[] = {{0x48, false}, {0x45, true}, {0x4A, true}, {0x10, false}};
    for (const auto &c : cases) {
        // Without this the message logged for 0x4A would still be found when 0x10 is checked.
        capture_.clear();
        board_->cpld_id = c.board_id;
        // With no transports no handlers are made, so the same loop can serve all four boards
        // without a teardown between them.
        transport_modes.clear();
        InitNcsiMgr(loop_);
        // The image here is neither a gold nor a diagnostic one.
        EXPECT_EQ(board_->cpld_regs[CPLD_REG_OS_STATE], 0) << c.board_id;
        EXPECT_EQ(capture_.logged("OS state not set as not a gold or extdiag fw."), c.logged)
            << c.board_id;
    }
}

// A device profile that cannot be had gives the base profile.
TEST_F(InitNcsi, UnreadableDeviceProfileGivesBase)
{
    std::string path = sdk::card_path("/nic/conf/device.conf");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // InitNcsiMgr runs.
    std::ofstream(path) << "{ not json";
    mctp_test::peer bmc;
    transport_modes = {"MCTP"};
    InitNcsiMgr(loop_);
    // The file is placed through card_path and not through conf_, so it is removed here to keep it
    // from later tests.
    std::filesystem::remove(path);
    EXPECT_EQ(factory_args(), std::vector<std::string>{"MCTP profile base"});
    EXPECT_TRUE(capture_.logged("No device profile to be had, feature profile base"));
}

}    // namespace

namespace {

// A join that fails is told, and the daemon then exits with a failure.
TEST(WaitLoop, UnexpectedJoinResultIsReturned)
{
    sidebandd::test::log_capture capture;
    // A thread that joins itself gets EDEADLK, which gives a certain failure without a second
    // thread.
    EXPECT_EQ(sidebandd::wait_loop(pthread_self(), "main", 2), EDEADLK);
    EXPECT_TRUE(capture.logged("pthread_join failure, thread main, err : " +
                               std::to_string(EDEADLK)));
}

}    // namespace
