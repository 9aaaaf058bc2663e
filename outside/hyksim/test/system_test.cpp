/*
 * Checks the kernel's system services against values that the tests plant through the simulator:
 * configuration, identity, system states, stress options and string helpers. The usual path is to
 * set something on the hyksim side and read it back through the hyk calls, at and just beyond a
 * limit. Settings and stress options outlive a single call, so the tests reset or reclaim them
 * first, and open handles show up as leaks until they are closed.
 */
#include <gtest/gtest.h>

#include <string>

#include "hyk/stress.h"
#include "hyk/string.h"
#include "hyk/system.h"
#include "hyksim/kernel.hpp"
#include "hyksim/system.hpp"

namespace {

TEST(System, OptionsAndValuesAreWhatTheTestSetBeforeLoad)
{
    hyksim::system_reset();
    uint64_t value = 0;
    // An option that was not set is reported as missing here, while the RDMA queries simply answer
    // false.
    EXPECT_EQ(hyk_ConfigOptionGet("IscsiMaxIOSizeKB", &value), HYK_NOT_FOUND);
    EXPECT_FALSE(RDMA_UseIPBasedGidGeneration());
    hyksim::config_option_set("IscsiMaxIOSizeKB", 4096);
    hyksim::config_option_set("RDMAUseIPBasedGidGeneration", 1);
    ASSERT_EQ(hyk_ConfigOptionGet("IscsiMaxIOSizeKB", &value), HYK_OK);
    EXPECT_EQ(value, 4096u);
    EXPECT_TRUE(RDMA_UseIPBasedGidGeneration());
    EXPECT_FALSE(RDMA_UseTeamingPolicy());

    // 224 characters are too many, and a name of exactly HYK_HOSTNAME_MAX is accepted.
    EXPECT_EQ(hyksim::config_param_set("Misc", "HostName", std::string(224, 'h')),
              HYK_LIMIT_EXCEEDED);
    const std::string longest(HYK_HOSTNAME_MAX, 'h');
    ASSERT_EQ(hyksim::config_param_set("Misc", "HostName", longest), HYK_OK);
    hyk_ConfigParamHandle handle = nullptr;
    ASSERT_EQ(hyk_ConfigParamOpen("Misc", "HostName", &handle), HYK_OK);
    char text[HYK_HOSTNAME_MAX + 1];
    // One byte short: the characters would fit, but not the terminating null.
    EXPECT_EQ(hyk_ConfigParamGetString(handle, text, sizeof text - 1), HYK_LIMIT_EXCEEDED);
    ASSERT_EQ(hyk_ConfigParamGetString(handle, text, sizeof text), HYK_OK);
    EXPECT_EQ(text, longest);
    EXPECT_FALSE(hyksim::leaks().empty());    // open until closed
    EXPECT_EQ(hyk_ConfigParamClose(handle), HYK_OK);
    EXPECT_TRUE(hyksim::leaks().empty());
    EXPECT_EQ(hyk_ConfigParamOpen("Misc", "Absent", &handle), HYK_NOT_FOUND);
}

TEST(System, TheUuidIsNotReadyUntilSetAndStatesAreTheTests)
{
    hyksim::system_reset();
    // 36 characters and the terminating null, which is why a size of 36 is refused below.
    char uuid[37];
    EXPECT_EQ(hyk_SystemGetIDString(uuid, sizeof uuid), HYK_NOT_READY);
    hyksim::system_uuid_set("4c4c4544-0042-3510-8052-b4c04f333732");
    ASSERT_EQ(hyk_SystemGetIDString(uuid, sizeof uuid), HYK_OK);
    EXPECT_STREQ(uuid, "4c4c4544-0042-3510-8052-b4c04f333732");
    EXPECT_EQ(hyk_SystemGetIDString(uuid, 36), HYK_LIMIT_EXCEEDED);
    EXPECT_FALSE(hyk_SystemCheckState(HYK_SYSTEM_STATE_PANIC));
    hyksim::system_state_set(HYK_SYSTEM_STATE_SHUTTING_DOWN, true);
    EXPECT_TRUE(hyk_SystemCheckState(HYK_SYSTEM_STATE_SHUTTING_DOWN));
    EXPECT_NE(hyk_RandomGet32(), hyk_RandomGet32());
    // Runs in a child process, so the panic does not end the test program.
    EXPECT_DEATH(hyk_Panic("stop %d", 7), "hyk_Panic: stop 7");
    // The state set above would otherwise still hold for later tests.
    hyksim::system_reset();
}

TEST(System, StressOptionsKeepTheirRangeAndLiveUntilDestroyed)
{
    hyksim::reclaim_leaks();
    hyk_StressOptionHandle created = nullptr;
    ASSERT_EQ(hyk_StressOptionCreate("QuickLaunchPreloadTimeout", 0, 0xFFFFFFFF, 600, "timeout",
                                     &created),
              HYK_OK);
    // The name is taken, whatever the range. The test goes on using created, so the refused call
    // has to leave the handle alone.
    EXPECT_EQ(hyk_StressOptionCreate("QuickLaunchPreloadTimeout", 0, 1, 0, "", &created),
              HYK_EXISTS);
    hyk_StressOptionHandle flag = nullptr;
    // The default of 2 lies outside 0 to 1. The next call succeeds with the same name, which shows
    // that the refusal registered nothing.
    EXPECT_EQ(hyk_StressOptionCreate("QuickLaunchNUMAMismatch", 0, 1, 2, "", &flag), HYK_BAD_PARAM);
    ASSERT_EQ(hyk_StressOptionCreate("QuickLaunchNUMAMismatch", 0, 1, 0, "", &flag), HYK_OK);
    EXPECT_EQ(hyk_StressOptionSetValue(flag, 2), HYK_BAD_PARAM);
    hyk_StressOptionHandle reader = nullptr;
    ASSERT_EQ(hyk_StressOptionOpen("QuickLaunchPreloadTimeout", &reader), HYK_OK);
    uint32_t value = 0;
    ASSERT_EQ(hyk_StressOptionGetValue(reader, &value), HYK_OK);
    EXPECT_EQ(value, 600u);
    // The reader's handle is still open. Once it is closed, the creator's own handle does not
    // stand in the way.
    EXPECT_EQ(hyk_StressOptionDestroy(created), HYK_BUSY);
    EXPECT_EQ(hyk_StressOptionClose(reader), HYK_OK);
    EXPECT_EQ(hyk_StressOptionDestroy(created), HYK_OK);
    EXPECT_EQ(hyk_StressOptionOpen("QuickLaunchPreloadTimeout", &reader), HYK_NOT_FOUND);
    // The one open handle is the one that creation gave to flag.
    EXPECT_EQ(hyksim::leaks().text(), "stress option: QuickLaunchNUMAMismatch not destroyed, 1 handles open\n");
    EXPECT_EQ(hyk_StressOptionDestroy(flag), HYK_OK);
    EXPECT_TRUE(hyksim::leaks().empty());
}

TEST(Strings, BehaveAsTheirCLibraryNamesakes)
{
    char text[8];
    // The result is the untruncated length: "queue-12" has 8 characters, but the buffer holds 7
    // and the null, so the last digit is cut.
    EXPECT_EQ(hyk_StringFormat(text, sizeof text, "%s-%d", "queue", 12), 8);
    EXPECT_STREQ(text, "queue-1");
    // Returns the length of the source, 10, so a result not below the buffer size tells the caller
    // that text was cut.
    EXPECT_EQ(hyk_StringLCopy(text, "abcdefghij", sizeof text), 10u);
    EXPECT_STREQ(text, "abcdefg");
    EXPECT_EQ(hyk_Strnlen("abc", 2), 2u);
    // Three bytes take the terminating null along with "xy".
    EXPECT_EQ(_hyk_Memcpy(text, "xy", 3), text);
    EXPECT_STREQ(text, "xy");
}

}    // namespace
