/*
 * Checks the name and the printed form of the SDK's return codes against one table. Each row gives
 * a number, the name that the lookup must return and the text that the stream operator must write
 * between double quotes. Numbers that have no code are rows too, so the answer for them is fixed
 * as well.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "sdk/sdk_ret.hpp"

namespace {

// The value is a plain number, not the enum, so that a row can hold one without a code, such as
// 45.
struct ret_case_s {
    uint32_t value;
    const char *name;
    const char *text;    // null: the operator writes nothing
};

// Covers 0 to 44 without a gap, then 255, with 45, 254 and 256 as neighbours that have no code.
// The comparison is exact, so the space that ends the text of 40 counts. Giving 45 a name makes
// its row fail until the row is changed.
const ret_case_s ret_cases[] = {
    {0, "SDK_RET_OK", "ok"},
    {1, "SDK_RET_OOM", "out of memory error"},
    {2, "SDK_RET_INVALID_ARG", "invalid arg"},
    {3, "SDK_RET_INVALID_OP", "invalid operation"},
    {4, "SDK_RET_ENTRY_NOT_FOUND", "lookup failure"},
    {5, "SDK_RET_ENTRY_EXISTS", "already present"},
    {6, "SDK_RET_NO_RESOURCE", "resource exhaustion"},
    {7, "SDK_RET_TABLE_FULL", "hw table full"},
    {8, "SDK_RET_OOB", "out-of-bound error"},
    {9, "SDK_RET_HW_PROGRAM_ERR", "h/w programming error"},
    {10, "SDK_RET_RETRY", "retry the operation"},
    {11, "SDK_RET_NOOP", "no operation performed"},
    {12, "SDK_RET_DUPLICATE_FREE", "duplicate free"},
    {13, "SDK_RET_COLLISION", "collision detected"},
    {14, "SDK_RET_MAX_RECIRC_EXCEED", "maximum recirc exceeded"},
    {15, "SDK_RET_HW_READ_ERR", "h/w read error"},
    {16, "SDK_RET_TXN_NOT_FOUND", "transaction not found"},
    {17, "SDK_RET_TXN_EXISTS", "transaction exists"},
    {18, "SDK_RET_TXN_INCOMPLETE", "transaction incomplete"},
    {19, "SDK_RET_COMM_FAIL", "communication failure"},
    {20, "SDK_RET_HW_SW_OO_SYNC", "h/w, s/w out of sync"},
    {21, "SDK_RET_OBJ_CLONE_ERR", "object clone failure"},
    {22, "SDK_RET_IN_PROGRESS", "operation in progress"},
    {23, "SDK_RET_DEVICE_RESET_ERR", "device reset failed"},
    {24, "SDK_RET_UPG_CC_DPDK_DEVICE_ERR", "dpdk device comapt check error"},
    {25, "SDK_RET_UPG_CC_IPXE_DEVICE_ERR", "ipxe device compat check error"},
    {26, "SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR", "non-eth device compat check error"},
    {27, "SDK_RET_UPG_DPA_SYNC_INIT_ERR", "data path assist sync init failure"},
    {28, "SDK_RET_UPG_DPA_SYNC_OBJ_ERR", "data path assist objects sync failure"},
    {29, "SDK_RET_UPG_BGP_SYNC_INIT_ERR", "BGP sync init failure"},
    {30, "SDK_RET_UPG_BGP_SYNC_OBJ_ERR", "BGP objects sync failure"},
    {31, "SDK_RET_BGP_QUIESCE_START_ERR", "BGP quiesce start failed"},
    {32, "SDK_RET_BGP_QUIESCE_STOP_ERR", "BGP quiesce stop failed"},
    {33, "SDK_RET_HW_QUIESCE_START_ERR", "hardware quiesce start failed"},
    {34, "SDK_RET_HW_QUIESCE_STOP_ERR", "hardware quiesce stop failed"},
    {35, "SDK_RET_DEVICE_QUIESCE_START_ERR", "device quiesce start failed"},
    {36, "SDK_RET_DEVICE_QUIESCE_STOP_ERR", "device quiesce stop failed"},
    {37, "SDK_RET_UPG_PSTATE_SYNC_ERR", "persistent state sync failed"},
    {38, "SDK_RET_RSC_MAPPING_CONFLICT", "resource mapping conflict"},
    {39, "SDK_RET_TIMEOUT", "operation timed out"},
    {40, "SDK_RET_ENTRY_READ_PARTIAL", "partial entry is read "},
    {41, "SDK_RET_ENTRY_BUSY", "entry is in-use/busy"},
    {42, "SDK_RET_HW_ENTRY_EXISTS", "entry exists in h/w table"},
    {43, "SDK_RET_SVC_NOT_ACTIVE", "service not running/active"},
    {44, "SDK_RET_ERR", "catch all generic error"},
    {45, "uknown", nullptr},
    {254, "uknown", nullptr},
    {255, "SDK_RET_MAX", "max return value"},
    {256, "uknown", nullptr},
};

TEST(SdkRet, NamesAndQuotedTexts)
{
    for (const auto &c : ret_cases) {
        auto ret = static_cast<sdk::sdk_ret_t>(c.value);
        EXPECT_STREQ(sdk::SDK_RET_ENTRIES_str(ret), c.name) << c.value;
        // A new stream for each row, so that os.str() holds the output of this code alone.
        std::ostringstream os;
        os << ret;
        // For 1 the stream must hold "out of memory error", quotes included; for 45 the text is
        // null and the stream must stay empty.
        EXPECT_EQ(os.str(), c.text ? std::string("\"") + c.text + "\"" : "") << c.value;
    }
    std::ostringstream ok;
    ok << sdk::SDK_RET_OK;
    // Two quotes and the two letters of ok: a newline or a null byte written along would make it
    // longer than 4.
    EXPECT_EQ(ok.str().size(), 4u);
}

}    // namespace
