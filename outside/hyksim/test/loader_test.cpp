/*
 * Loads real shared modules into the simulated kernel and checks what can be seen from outside:
 * the information block, log lines, names, exports and leak reports. Parameters passed at load
 * time steer the toy module into normal use, a failing start or a deliberate leak. Every load that
 * succeeds is paired with an unload, after which the leak report shows what the module left
 * behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hyk/module.h"
#include "hyksim/kernel.hpp"

namespace {

const std::string kToy = HYKSIM_MODULE_DIR "/hyksim_toy.so";
const std::string kNeedsMissingNs = HYKSIM_MODULE_DIR "/hyksim_needs_missing_ns.so";

// Reclaims on both sides of a test, since some tests leak on purpose. Clearing the log first
// matters because tests search it for lines of their own load.
class Loader : public ::testing::Test {
protected:
    void SetUp(void) override
    {
        hyksim::reclaim_leaks();
        hyksim::log_clear();
    }
    void TearDown(void) override { hyksim::reclaim_leaks(); }
};

// True if the text occurs within any line logged since the last clear; it need not be the whole
// line.
bool
logged (const std::string &text)
{
    const auto lines = hyksim::log_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(text) != std::string::npos; });
}

TEST_F(Loader, ReadsTheInformationBlockFromTheFile)
{
    std::vector<std::string> entries;
    std::string error;
    ASSERT_EQ(hyksim::read_module_info(kToy, &entries, &error), HYK_OK) << error;
    for (const char *entry : {"version=1.0.0", "buildType=release", "param_toy_blocks:int",
                              "param_desc_toy_blocks=blocks kept while loaded: [0, 16]",
                              "nsProvides=com.orvane.toy#1"}) {
        // Looks for whole entries in any order, and tolerates further entries in the block.
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
    }
}

TEST_F(Loader, LoadsWithParametersAndUnloadsWithAnEmptyReport)
{
    hyk_ModuleID id = 0;
    std::string error;
    // The log level is given in hexadecimal, which the loader accepts for a number. It lets the
    // module's debug line through, which is checked below.
    ASSERT_EQ(hyksim::load_module(kToy, {{"toy_blocks", "6"}, {"toy_log_level", "0x9"}}, &id,
                                  &error),
              HYK_OK)
        << error;
    EXPECT_TRUE(logged("log TOY: toy: loaded with 6 blocks"));
    EXPECT_TRUE(logged("log TOY: toy: debug detail"));
    char name[HYK_NAME_LEN];
    ASSERT_EQ(hyk_ModuleGetName(id, name, sizeof name), HYK_OK);
    EXPECT_STREQ(name, "hyksim_toy");
    EXPECT_STREQ(Mod_GetName(id), "hyksim_toy");
    hyk_ModuleID found = 0;
    EXPECT_EQ(hyk_ModuleFindByName("hyksim_toy", &found), HYK_OK);
    EXPECT_EQ(found, id);
    // The export and its alias reach the same function.
    auto *count = reinterpret_cast<int (*)(void)>(hyksim::find_export("Toy_BlockCount"));
    ASSERT_NE(count, nullptr);
    // The function counts the blocks the module holds, so 6 shows that the parameter reached it.
    EXPECT_EQ(count(), 6);
    EXPECT_EQ(hyksim::find_export("hyk_ToyBlockCount"), reinterpret_cast<void *>(count));
    // A second copy of a loaded module is refused.
    hyk_ModuleID again = 0;
    EXPECT_EQ(hyksim::load_module(kToy, {}, &again, &error), HYK_EXISTS);
    ASSERT_EQ(hyksim::unload_module(id), HYK_OK);
    EXPECT_TRUE(hyksim::leaks().empty()) << hyksim::leaks().text();
    // After the unload the id no longer has a name and the name no longer has an id.
    EXPECT_EQ(Mod_GetName(id), nullptr);
    EXPECT_EQ(hyk_ModuleFindByName("hyksim_toy", &found), HYK_NOT_FOUND);
}

TEST_F(Loader, RefusesBeforeLoading)
{
    // Each case must fail with its own status and reason before any module code runs. 4294967296
    // is 2 to the power 32, one more than 32 bits can hold. The minus sign is refused for
    // toy_leak, although toy_init_result takes -1 in a later test.
    const struct {
        std::string path;
        std::vector<hyksim::param_s> params;
        HYK_ReturnStatus status;
        const char *reason;
    } cases[] = {
        {kToy, {{"toy_blocks", "abc"}}, HYK_BAD_PARAM, "takes no value 'abc'"},
        {kToy, {{"toy_blocks", "4294967296"}}, HYK_BAD_PARAM, "takes no value"},
        {kToy, {{"toy_leak", "-1"}}, HYK_BAD_PARAM, "takes no value '-1'"},
        {kToy, {{"toy_colour", "1"}}, HYK_BAD_PARAM, "has no parameter toy_colour"},
        {kNeedsMissingNs, {}, HYK_NOT_FOUND, "requires namespace com.orvane.absent#1"},
        {HYKSIM_MODULE_DIR "/absent.so", {}, HYK_NOT_FOUND, "cannot read"},
    };
    for (const auto &c : cases) {
        hyk_ModuleID id = 0;
        std::string error;
        EXPECT_EQ(hyksim::load_module(c.path, c.params, &id, &error), c.status) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The toy module logs with this prefix when it loads, so a log without it shows that its
        // init was not reached.
        EXPECT_TRUE(logged("toy:") == false) << "the module ran";
    }
}

TEST_F(Loader, AFailingInitModuleIsAFailureAndLeavesNothing)
{
    hyk_ModuleID id = 0;
    std::string error;
    // The value returned by init_module comes back unchanged as the status, hence the cast of -1
    // in the comparison.
    EXPECT_EQ(hyksim::load_module(kToy, {{"toy_init_result", "-1"}}, &id, &error),
              static_cast<HYK_ReturnStatus>(-1));
    EXPECT_NE(error.find("init_module of hyksim_toy failed"), std::string::npos) << error;
    EXPECT_TRUE(hyksim::leaks().empty()) << hyksim::leaks().text();
    hyk_ModuleID found = 0;
    EXPECT_EQ(hyk_ModuleFindByName("hyksim_toy", &found), HYK_NOT_FOUND);
}

TEST_F(Loader, ALeakedBlockIsReportedWithItsSizeAndTheModuleOffsetOfItsCaller)
{
    hyk_ModuleID id = 0;
    std::string error;
    ASSERT_EQ(hyksim::load_module(kToy, {{"toy_leak", "1"}}, &id, &error), HYK_OK) << error;
    // Leaving memory behind does not make the unload fail; the leak shows only in the report.
    ASSERT_EQ(hyksim::unload_module(id), HYK_OK);
    const std::string text = hyksim::leaks().text();
    EXPECT_NE(text.find("heap: toyHeap of module"), std::string::npos) << text;
    EXPECT_NE(text.find("block: block of 48 bytes from hyksim_toy+0x"), std::string::npos) << text;
}

TEST_F(Loader, ALeakedHashTableIsReportedAsBlocksOfTheModuleHeap)
{
    hyk_ModuleID id = 0;
    std::string error;
    // The value 2 selects a leaked hash table, where 1 selects a single block of 48 bytes.
    ASSERT_EQ(hyksim::load_module(kToy, {{"toy_leak", "2"}}, &id, &error), HYK_OK) << error;
    ASSERT_EQ(hyksim::unload_module(id), HYK_OK);
    const std::string text = hyksim::leaks().text();
    EXPECT_NE(text.find("heap: toyHeap of module"), std::string::npos) << text;
    // The table's record, its buckets and its one entry, all made on the
    // module's behalf.
    size_t blocks = 0;
    // Counts the occurrences of the caller's module name. The search resumes one character past
    // each match, so it moves on every time and ends at npos.
    for (size_t at = text.find("from hyksim_toy+0x"); at != std::string::npos;
         at = text.find("from hyksim_toy+0x", at + 1)) {
        blocks++;
    }
    EXPECT_GE(blocks, 3u) << text;
    // No 48-byte block may appear, which tells this leak apart from the one that toy_leak=1 makes.
    EXPECT_EQ(text.find("block of 48 bytes"), std::string::npos) << text;
}

// Two pairs of calls push and pop identities, nested one inside the other. After both pops nothing
// is pushed, so one more pop aborts.
TEST_F(Loader, CallsRunUnderThePushedModuleIdentity)
{
    hyk_ModulePushId(5);
    World_PushModInf(9);
    World_PopModInf();
    hyk_ModulePopId();
    EXPECT_DEATH(hyk_ModulePopId(), "without a pushed module id");
}

}    // namespace
