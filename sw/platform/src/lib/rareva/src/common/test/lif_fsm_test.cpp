// The table-driven machine on a small LIF class of its own: three states,
// a few events, actions that record what ran and in which state.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/lif_fsm.hpp"
#include "sdk/lib/syslog_sink.hpp"

namespace {

enum test_state_e : uint32_t { ST_IDLE, ST_READY, ST_BROKEN, ST_COUNT };
enum test_event_e : uint32_t { EV_NULL, EV_ANY, EV_INIT, EV_FAIL, EV_RESET, EV_PING, EV_COUNT };
constexpr uint32_t STAY = ST_COUNT + 1;

const char *const state_names[] = {"ST_IDLE", "ST_READY", "ST_BROKEN"};
const char *const event_names[] = {"EV_NULL", "EV_ANY", "EV_INIT", "EV_FAIL", "EV_RESET",
                                   "EV_PING"};

class TestLif : public lif_fsm_actions<TestLif> {
public:
    using machine = lif_fsm<TestLif>;

    static const machine &fsm(void)
    {
        static const machine m({state_names, ST_COUNT, event_names, EV_COUNT}, state_tables);
        return m;
    }

    // Runs the event as a command would and answers its status.
    uint8_t raise(uint32_t event)
    {
        status = 0xff;
        fsm().run(*this, state, prev_state, event, &TestLif::reject_action);
        return status;
    }

    const std::string &name(void) const { return name_; }
    uint32_t fsm_prev_state(void) const { return prev_state; }
    void set_fsm_status(uint8_t s) { status = s; }

    uint32_t state = ST_IDLE;
    uint32_t prev_state = ST_IDLE;
    uint8_t status = 0;
    // "action@state" for every action run, in the state it ran in.
    std::vector<std::string> ran;

    static const machine::entry_s idle_ev_table[];
    static const machine::entry_s ready_ev_table[];
    static const machine::entry_s broken_ev_table[];
    static const machine::entry_s *const state_tables[];

private:
    uint32_t note(const char *what)
    {
        ran.push_back(std::string(what) + "@" + fsm().state_name(state));
        return EV_NULL;
    }
    uint32_t init_action(uint32_t) { status = 0; return note("init"); }
    // Fails and asks for a reset, which then runs in the state just entered.
    uint32_t fail_action(uint32_t) { note("fail"); status = 1; return EV_RESET; }
    uint32_t reset_action(uint32_t) { note("reset"); return EV_NULL; }
    uint32_t ping_action(uint32_t) { status = 0; return note("ping"); }

    std::string name_ = "test_lif0";
};

const TestLif::machine::entry_s TestLif::idle_ev_table[] = {
    {EV_INIT, &TestLif::init_action, ST_READY},
    {EV_PING, &TestLif::eagain_action, STAY},
    {EV_ANY, &TestLif::reject_action, STAY},
    {EV_NULL, nullptr, 0},
};
const TestLif::machine::entry_s TestLif::ready_ev_table[] = {
    {EV_PING, &TestLif::ping_action, STAY},
    {EV_FAIL, &TestLif::fail_action, ST_BROKEN},
    // A later entry for an event replaces the earlier one.
    {EV_INIT, &TestLif::reject_action, STAY},
    {EV_INIT, &TestLif::null_action, STAY},
    {EV_ANY, &TestLif::eagain_action, STAY},
    {EV_NULL, nullptr, 0},
};
const TestLif::machine::entry_s TestLif::broken_ev_table[] = {
    {EV_RESET, &TestLif::reset_action, ST_IDLE},
    {EV_ANY, &TestLif::reject_action, STAY},
    {EV_NULL, nullptr, 0},
};
const TestLif::machine::entry_s *const TestLif::state_tables[] = {
    idle_ev_table, ready_ev_table, broken_ev_table};

struct walk_case_s {
    uint32_t from;
    uint32_t event;
    uint8_t status;
    uint32_t to;
    std::vector<std::string> ran;
};

TEST(LifFsm, EachStateAnswersEveryEventByItsTable)
{
    const walk_case_s cases[] = {
        {ST_IDLE, EV_INIT, 0, ST_READY, {"init@ST_READY"}},    // state changes first
        {ST_IDLE, EV_PING, 9, ST_IDLE, {}},                    // eagain, stay marker
        {ST_IDLE, EV_RESET, 4, ST_IDLE, {}},                   // unnamed: ANY rejects
        {ST_READY, EV_PING, 0, ST_READY, {"ping@ST_READY"}},
        {ST_READY, EV_INIT, 0, ST_READY, {}},                  // the later entry wins
        {ST_READY, EV_RESET, 9, ST_READY, {}},                 // unnamed: ANY eagain
        // A failing action still moves the LIF; the reset it returns runs
        // in the state it moved to.
        {ST_READY, EV_FAIL, 1, ST_IDLE, {"fail@ST_BROKEN", "reset@ST_IDLE"}},
        {ST_BROKEN, EV_PING, 4, ST_BROKEN, {}},
    };
    for (const auto &c : cases) {
        TestLif lif;
        lif.state = c.from;
        EXPECT_EQ(lif.raise(c.event), c.status) << state_names[c.from] << " " << event_names[c.event];
        EXPECT_EQ(lif.state, c.to) << state_names[c.from] << " " << event_names[c.event];
        EXPECT_EQ(lif.ran, c.ran) << state_names[c.from] << " " << event_names[c.event];
    }
}

TEST(LifFsm, TheNullEventRunsNothing)
{
    TestLif lif;
    EXPECT_EQ(lif.raise(EV_NULL), 0xff);
    EXPECT_EQ(lif.state, uint32_t(ST_IDLE));
}

TEST(LifFsm, NamesOutsideTheTablesPrintAsUnknown)
{
    EXPECT_STREQ(TestLif::fsm().state_name(ST_COUNT), "unknown_state");
    EXPECT_STREQ(TestLif::fsm().event_name(EV_COUNT), "unknown_event");
    EXPECT_EQ(TestLif::fsm().stay(), STAY);
}

// The machine's fatal lines reach standard error, where the death test reads
// them.
void log_to_stderr(void)
{
    utils::syslog_sink::set_writer([](const std::string &, int, const std::string &text) {
        fprintf(stderr, "%s\n", text.c_str());
    });
    setenv("RAREVA_LOG_LEVEL", "debug", 1);
    utils::logger::init();
}

using machine = TestLif::machine;
const machine::names_s names = {state_names, ST_COUNT, event_names, EV_COUNT};

TEST(LifFsmDeathTest, ATableNamingAnEventBeyondTheLastEndsTheProcess)
{
    const machine::entry_s bad[] = {{EV_COUNT, nullptr, STAY}, {EV_NULL, nullptr, 0}};
    const machine::entry_s *const tables[] = {nullptr, bad, nullptr};
    EXPECT_DEATH((log_to_stderr(), machine(names, tables)), "Unknown event 6 for state ST_READY");
}

TEST(LifFsmDeathTest, AStateTableWithoutAnyEndsTheProcess)
{
    const machine::entry_s no_any[] = {{EV_INIT, nullptr, STAY}, {EV_NULL, nullptr, 0}};
    const machine::entry_s empty[] = {{EV_NULL, nullptr, 0}};
    const machine::entry_s *const first[] = {no_any, nullptr, nullptr};
    const machine::entry_s *const second[] = {nullptr, nullptr, empty};
    EXPECT_DEATH((log_to_stderr(), machine(names, first)), "Missing 'any' event for state ST_IDLE");
    EXPECT_DEATH((log_to_stderr(), machine(names, second)),
                 "Missing 'any' event for state ST_BROKEN");
}

TEST(LifFsmDeathTest, AnEventOrStateOutOfRangeEndsTheProcess)
{
    TestLif lif;
    EXPECT_DEATH((log_to_stderr(), lif.raise(EV_COUNT)), "Unknown state 0 or event 6");
    lif.state = ST_COUNT;
    EXPECT_DEATH((log_to_stderr(), lif.raise(EV_PING)), "Unknown state 3 or event 5");
}

TEST(LifFsmDeathTest, AnEmptyCellEndsTheProcess)
{
    // A state without a table has no actions at all.
    const machine::entry_s *const tables[] = {TestLif::idle_ev_table, nullptr, nullptr};
    const machine m(names, tables);
    TestLif lif;
    lif.state = ST_READY;
    EXPECT_DEATH((log_to_stderr(),
                  m.run(lif, lif.state, lif.prev_state, EV_PING, nullptr)),
                 "Null action for state ST_READY event EV_PING");
}

}    // namespace
