/*
 * Tests the generic p4pd_global_* calls, which pick an owner by table id and pass the call on to
 * it. The pipeline's table code is replaced by doubles that log into g_p4_calls, while calls to
 * the DMA programs are logged by p4plussim and work on a simulated chip and card. The fixture
 * resets the logs and loads the four table maps before each test, and ops() lists the operations
 * that the dispatch tests loop over. Later tests check property records, ids without an owner, and
 * DMA entries as written and read back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "p4plus/p4pluspd.hpp"
#include "p4plus/p4plussim.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "vamir/p4pd.hpp"

using bytes = std::vector<uint8_t>;

// Doubles of the pipeline's own table code: each records its call and
// answers with the table id + 1000, which no real owner gives.
namespace {

// Arguments are widened to 64 bits so that one vector holds integers, flags and pointers and can
// be compared with the list in op_s.
struct p4_call_s {
    std::string function;
    uint32_t table_id;
    std::vector<uint64_t> args;    // after the table id, pointers as addresses
};
// Shared by all the doubles; a test that expects exactly one call clears it first.
std::vector<p4_call_s> g_p4_calls;

template <typename T>
uint64_t
word (T v)
{
    // static_cast from a pointer to an integer is ill-formed, so if constexpr compiles only the
    // branch that fits the type.
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(v);
    } else {
        return static_cast<uint64_t>(v);
    }
}

template <typename... Args>
p4pd_error_t
note (const char *function, uint32_t tableid, Args... args)
{
    g_p4_calls.push_back({function, tableid, {word(args)...}});
    // For id 48 the answer is 1048, which lets a test see that the dispatcher returned the owner's
    // result unaltered.
    return static_cast<p4pd_error_t>(tableid + 1000);
}

}    // namespace

void
p4pd_hwentry_query (uint32_t tableid, uint32_t *k, uint32_t *m, uint32_t *d)
{
    // The function returns nothing, so the answer is dropped. The name logged through __func__ is
    // compared with "p4pd_" plus the operation's name, so a double must keep the exact name of the
    // function it replaces.
    note(__func__, tableid, k, m, d);
}
p4pd_error_t
p4pd_hwkey_hwmask_build (uint32_t tableid, void *key, void *mask, uint8_t *hk, uint8_t *hm)
{
    return note(__func__, tableid, key, mask, hk, hm);
}
p4pd_error_t
p4pd_entry_write_with_datamask (uint32_t tableid, uint32_t index, uint8_t *hk, uint8_t *hm,
                                void *data, void *dmask, bool flag)
{
    return note(__func__, tableid, index, hk, hm, data, dmask, flag);
}
p4pd_error_t
p4pd_entry_write (uint32_t tableid, uint32_t index, uint8_t *hk, uint8_t *hm, void *data,
                  bool flag)
{
    return note(__func__, tableid, index, hk, hm, data, flag);
}
p4pd_error_t
p4pd_entry_install (uint32_t tableid, uint32_t index, void *key, void *mask, void *data)
{
    return note(__func__, tableid, index, key, mask, data);
}
p4pd_error_t
p4pd_entry_read (uint32_t tableid, uint32_t index, void *key, void *mask, void *data,
                 void *tcam_arg, bool flag)
{
    return note(__func__, tableid, index, key, mask, data, tcam_arg, flag);
}
p4pd_error_t
p4pd_table_ds_decoded_string_get (uint32_t tableid, uint32_t index, void *key, void *mask,
                                  void *data, char *buffer, uint16_t len)
{
    return note(__func__, tableid, index, key, mask, data, buffer, len);
}
uint32_t
p4pd_actiondata_appdata_size_get (uint32_t tableid, uint8_t actionid)
{
    return note(__func__, tableid, actionid);
}
p4pd_error_t
p4pd_actiondata_appdata_set (uint32_t tableid, uint8_t actionid, void *app, void *data)
{
    return note(__func__, tableid, actionid, app, data);
}
p4pd_error_t
p4pd_actiondata_appdata_get (uint32_t tableid, uint8_t actionid, void *app, void *data)
{
    return note(__func__, tableid, actionid, app, data);
}
p4pd_error_t
p4pd_actiondata_hwfield_set (uint32_t tableid, uint8_t actionid, uint32_t field,
                             uint8_t *value, void *data)
{
    return note(__func__, tableid, actionid, field, value, data);
}
p4pd_error_t
p4pd_actiondata_hwfield_get (uint32_t tableid, uint8_t actionid, uint32_t field,
                             uint8_t *value, void *data)
{
    return note(__func__, tableid, actionid, field, value, data);
}

namespace {

// One generic operation that hands its call on to the owner's operation of
// the same name.
struct op_s {
    const char *name;         // after the owner's prefix: "entry_write"
    bool sxdma;               // the sxdma program owns it too
    const char *signature;    // what the assertion names
    // A 64-bit result takes error codes and sizes alike; the void operation yields 0.
    std::function<int64_t(uint32_t tableid)> call;
    std::vector<uint64_t> args;    // what the owner receives after the id
};

// The ids the owners claim, bounds included, and ids that none claims.
const struct {
    const char *prefix;
    uint32_t min, max;
    // When set, the row applies only to operations whose own sxdma flag is set.
    bool sxdma;
} p4plus_ranges[] = {
    {"p4pd_rxdma_", P4_RXDMA_TBL_ID_TBLMIN, P4_RXDMA_TBL_ID_TBLMAX, false},
    {"p4pd_txdma_", P4_TXDMA_TBL_ID_TBLMIN, P4_TXDMA_TBL_ID_TBLMAX, false},
    {"p4pd_sxdma_", P4_SXDMA_TBL_ID_TBLMIN, P4_SXDMA_TBL_ID_TBLMAX, true},
};
// 141, 235 and 303 come just after the range tops 140, 234 and 302, and 50 just after the
// pipeline's 49; 0 and 0xFFFFFFFF are the extremes of the type.
const uint32_t unclaimed_ids[] = {0, 50, 100, 141, 200, 235, 300, 303, 0xFFFFFFFF};

// Compilers differ in the space they print before a pointer's star.
std::string
regex_quoted (const std::string &text)
{
    std::string out;
    for (char c : text) {
        // The optional space goes in before the star is escaped, so "uint32_t*" also matches
        // "uint32_t *".
        if (c == '*') {
            out += " ?";
        }
        // Brackets and other operators in a signature have to match literally.
        if (strchr("()[]{}*+?.^$|\\", c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string
assertion (const char *signature)
{
    // glibc's assert prints the enclosing function's signature before this text, so a match shows
    // which function stopped and not merely that the process died. When a parameter type changes,
    // the signature string has to change with it.
    return regex_quoted(signature) + ": Assertion `0' failed";
}

const char *const ENTRY_WRITE_SIGNATURE =
    "p4pd_error_t p4pd_global_entry_write(uint32_t, uint32_t, uint8_t*, uint8_t*, void*, bool)";
const char *const PROPERTIES_SIGNATURE =
    "p4pd_error_t p4pd_global_table_properties_get(uint32_t, void*)";
const char *const HBM_SIGNATURE =
    "void p4pd_global_hbm_table_address_set(uint32_t, sdk::types::mem_addr_t, "
    "sdk::types::mem_addr_t, p4pd_table_cache_t)";

// A cleared card, fresh logs and all four table maps.
class P4GlobalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_NE(cardsim::card::instance(), nullptr);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a card that
        // was not cleared.
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        chipsim::reset();
        chipsim::log_start();
        p4plussim::log_start();
        g_p4_calls.clear();
        const char *maps[] = {"vamir/p4_table_map.json", "vamir/rxdma_table_map.json",
                              "vamir/txdma_table_map.json", "vamir/sxdma_table_map.json"};
        p4pd_error_t (*loaders[])(p4pd_cfg_t *) = {p4pd_init, p4pluspd_rxdma_init,
                                                    p4pluspd_txdma_init, p4pluspd_sxdma_init};
        // Maps and loaders are paired by position, so both arrays have to keep the same order.
        for (size_t i = 0; i < std::size(maps); i++) {
            p4pd_cfg_t cfg = {maps[i], "vamir_p4", "vamir_rxdma", "vamir_txdma", CONF_DIR};
            ASSERT_EQ(loaders[i](&cfg), P4PD_SUCCESS) << maps[i];
        }
    }
    void TearDown() override
    {
        p4pd_cleanup();
        // A later load keeps the rxdma and txdma maps. Without this release an HBM address set in
        // one test would still be in the records of the next, where a write before any base is set
        // has to fail.
        p4pluspd_rxdma_cleanup();
        p4pluspd_txdma_cleanup();
        p4pluspd_sxdma_cleanup();
        p4plussim::reset();
        chipsim::reset();
    }

    // The operations that hand every id to an owner's table code, each
    // called with the fixture's buffers.
    std::vector<op_s> ops(void)
    {
        // The lambdas capture the fixture and args holds the addresses of its buffers, so the list
        // is valid only while the fixture lives. Each args list has to repeat the values of the
        // call beside it, in the order the owner receives them, with true as 1.
        return {
            {"hwentry_query", true,
             "void p4pd_global_hwentry_query(uint32_t, uint32_t*, uint32_t*, uint32_t*)",
             [this](uint32_t id) {
                 p4pd_global_hwentry_query(id, &k_, &m_, &d_);
                 return 0;
             },
             {word(&k_), word(&m_), word(&d_)}},
            {"entry_write", true, ENTRY_WRITE_SIGNATURE,
             [this](uint32_t id) {
                 return p4pd_global_entry_write(id, 3, key_, mask_, data_, true);
             },
             {3, word(key_), word(mask_), word(data_), 1}},
            {"entry_write_with_datamask", true,
             "p4pd_error_t p4pd_global_entry_write_with_datamask(uint32_t, uint32_t, uint8_t*, "
             "uint8_t*, void*, void*, bool)",
             [this](uint32_t id) {
                 return p4pd_global_entry_write_with_datamask(id, 4, key_, mask_, data_,
                                                              datamask_, false);
             },
             {4, word(key_), word(mask_), word(data_), word(datamask_), 0}},
            {"entry_read", true,
             "p4pd_error_t p4pd_global_entry_read(uint32_t, uint32_t, void*, void*, void*, "
             "void*, bool)",
             [this](uint32_t id) {
                 return p4pd_global_entry_read(id, 5, key_, mask_, data_, tcam_arg_, true);
             },
             {5, word(key_), word(mask_), word(data_), word(tcam_arg_), 1}},
            {"table_ds_decoded_string_get", true,
             "p4pd_error_t p4pd_global_table_ds_decoded_string_get(uint32_t, uint32_t, void*, "
             "void*, void*, char*, uint16_t)",
             [this](uint32_t id) {
                 return p4pd_global_table_ds_decoded_string_get(id, 6, key_, mask_, data_,
                                                                text_, sizeof(text_));
             },
             {6, word(key_), word(mask_), word(data_), word(text_), sizeof(text_)}},
            {"actiondata_appdata_size_get", false,
             "uint32_t p4pd_global_actiondata_appdata_size_get(uint32_t, uint8_t)",
             [](uint32_t id) { return p4pd_global_actiondata_appdata_size_get(id, 2); },
             {2}},
            {"actiondata_appdata_set", false,
             "p4pd_error_t p4pd_global_actiondata_appdata_set(uint32_t, uint8_t, void*, void*)",
             [this](uint32_t id) {
                 return p4pd_global_actiondata_appdata_set(id, 1, app_, data_);
             },
             {1, word(app_), word(data_)}},
            {"actiondata_appdata_get", false,
             "p4pd_error_t p4pd_global_actiondata_appdata_get(uint32_t, uint8_t, void*, void*)",
             [this](uint32_t id) {
                 return p4pd_global_actiondata_appdata_get(id, 1, app_, data_);
             },
             {1, word(app_), word(data_)}},
            {"entry_install", false,
             "p4pd_error_t p4pd_global_entry_install(uint32_t, uint32_t, void*, void*, void*)",
             [this](uint32_t id) {
                 return p4pd_global_entry_install(id, 7, key_, mask_, data_);
             },
             {7, word(key_), word(mask_), word(data_)}},
            {"hwkey_hwmask_build", false,
             "p4pd_error_t p4pd_global_hwkey_hwmask_build(uint32_t, void*, void*, uint8_t*, "
             "uint8_t*)",
             [this](uint32_t id) {
                 // Four different buffers serve as key, mask and the two outputs, so swapped
                 // pointers would show in the logged arguments.
                 return p4pd_global_hwkey_hwmask_build(id, app_, datamask_, key_, mask_);
             },
             {word(app_), word(datamask_), word(key_), word(mask_)}},
            {"actiondata_hwfield_set", false,
             "p4pd_error_t p4pd_global_actiondata_hwfield_set(uint32_t, uint8_t, uint32_t, "
             "uint8_t*, void*)",
             [this](uint32_t id) {
                 return p4pd_global_actiondata_hwfield_set(id, 0, 9, key_, data_);
             },
             {0, 9, word(key_), word(data_)}},
            {"actiondata_hwfield_get", false,
             "p4pd_error_t p4pd_global_actiondata_hwfield_get(uint32_t, uint8_t, uint32_t, "
             "uint8_t*, void*)",
             [this](uint32_t id) {
                 return p4pd_global_actiondata_hwfield_get(id, 0, 9, key_, data_);
             },
             {0, 9, word(key_), word(data_)}},
        };
    }

    static p4pd_table_properties_t *props(uint32_t id)
    {
        p4pd_table_properties_t *p = nullptr;
        // Null for a claimed id without a record; an id that no owner claims stops the process
        // inside the getter instead.
        return p4pd_global_table_properties_get(id, &p) == P4PD_SUCCESS ? p : nullptr;
    }

    uint32_t k_ = 0, m_ = 0, d_ = 0;
    // The DMA programs' code reads and writes these buffers, so they have to be large enough for
    // its records; the 352-bit one takes 44 of the 64 bytes.
    uint8_t key_[64] = {}, mask_[64] = {}, data_[64] = {}, datamask_[64] = {}, app_[64] = {};
    uint8_t tcam_arg_[8] = {};
    char text_[256] = {};
};

TEST_F(P4GlobalTest, PipelineIdsReachThePipelinesTableCodeUnchanged)
{
    for (const op_s &op : ops()) {
        // The lowest and highest ids catch a range check that leaves out its own bounds.
        for (uint32_t id : {p4pd_tableid_min_get(), 48u, p4pd_tableid_max_get()}) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(id));
            // Cleared for each id, so that a size of 1 means this one operation made exactly one
            // call.
            g_p4_calls.clear();
            int64_t result = op.call(id);
            ASSERT_EQ(g_p4_calls.size(), 1u);
            EXPECT_EQ(g_p4_calls[0].function, std::string("p4pd_") + op.name);
            EXPECT_EQ(g_p4_calls[0].table_id, id);
            EXPECT_EQ(g_p4_calls[0].args, op.args);
            // The query is void and its lambda yields 0, so it has no answer to compare.
            if (op.name != std::string("hwentry_query")) {
                EXPECT_EQ(result, id + 1000);
            }
        }
    }
    // SetUp started this log afresh, so an empty one shows that no pipeline id strayed to a DMA
    // program.
    EXPECT_TRUE(p4plussim::calls().empty());
}

TEST_F(P4GlobalTest, DmaIdsReachTheirProgramsTableCode)
{
    for (const op_s &op : ops()) {
        for (const auto &r : p4plus_ranges) {
            // An sxdma id would stop the process here; the test of unclaimed ids expects exactly
            // that.
            if (r.sxdma && !op.sxdma) {
                continue;
            }
            // The top id of a range has no record, so the result is not checked, only which
            // function was reached and with which id.
            for (uint32_t id : {r.min, r.max}) {
                SCOPED_TRACE(std::string(op.name) + " " + std::to_string(id));
                p4plussim::log_start();
                op.call(id);
                auto calls = p4plussim::calls();
                ASSERT_EQ(calls.size(), 1u);
                // For rxdma and entry_write this is "p4pd_rxdma_entry_write".
                EXPECT_EQ(calls[0].function, r.prefix + std::string(op.name));
                EXPECT_EQ(calls[0].table_id, id);
            }
        }
    }
    EXPECT_TRUE(g_p4_calls.empty());
}

TEST_F(P4GlobalTest, PropertiesAndHbmAddressesReachTheOwnersMaps)
{
    p4pd_table_properties_t *owner = nullptr;
    ASSERT_EQ(p4pd_table_properties_get(P4TBL_ID_FLOW_INFO, &owner), P4PD_SUCCESS);
    // Pointers are compared, so the generic getter has to hand out the owner's own record and not
    // a copy.
    EXPECT_EQ(props(P4TBL_ID_FLOW_INFO), owner);
    ASSERT_EQ(p4pluspd_rxdma_table_properties_get(137, &owner), P4PD_SUCCESS);
    EXPECT_EQ(props(137), owner);
    ASSERT_EQ(p4pluspd_txdma_table_properties_get(233, &owner), P4PD_SUCCESS);
    EXPECT_EQ(props(233), owner);
    ASSERT_EQ(p4pluspd_sxdma_table_properties_get(301, &owner), P4PD_SUCCESS);
    EXPECT_EQ(props(301), owner);
    // The tops of the ranges have no records.
    for (uint32_t id : {49u, 140u, 234u, 302u}) {
        EXPECT_EQ(props(id), nullptr) << id;
        // A claimed id without a record counts as zero threads instead of stopping the process.
        EXPECT_EQ(p4pd_global_table_thread_count_get(id), 0u) << id;
    }
    EXPECT_EQ(p4pd_global_table_thread_count_get(P4TBL_ID_FLOW_INFO),
              props(P4TBL_ID_FLOW_INFO)->num_threads);

    // sxdma is absent because the generic address setter asserts on its ids.
    for (uint32_t id : {uint32_t(P4TBL_ID_FLOW_INFO), 137u, 233u}) {
        // Adding the id gives each table its own pair, 0xC0000089 and 0xD0000089 for 137, so
        // swapped addresses or a write to the wrong record would show.
        p4pd_global_hbm_table_address_set(id, 0xC0000000 + id, 0xD0000000 + id,
                                          P4PD_TABLE_CACHE_EGRESS);
        EXPECT_EQ(props(id)->hbm_table_address, 0xC0000000u + id);
        EXPECT_EQ(props(id)->hbm_table_address2, 0xD0000000u + id);
        EXPECT_EQ(props(id)->cache, P4PD_TABLE_CACHE_EGRESS);
    }
    // Ids without a record, or without a map, are left alone.
    p4pd_global_hbm_table_address_set(49, 1, 2, P4PD_TABLE_CACHE_NONE);
    // With its map released the pipeline still claims the id but has no record for it, so the next
    // call has to return without effect. TearDown calls p4pd_cleanup again, which therefore has to
    // accept that no map is loaded.
    p4pd_cleanup();
    p4pd_global_hbm_table_address_set(P4TBL_ID_FLOW_INFO, 1, 2, P4PD_TABLE_CACHE_NONE);
    EXPECT_EQ(props(P4TBL_ID_FLOW_INFO), nullptr);
}

TEST_F(P4GlobalTest, IdsThatNoOwnerClaimsStopTheProcess)
{
    for (const op_s &op : ops()) {
        SCOPED_TRACE(op.name);
        // EXPECT_DEATH runs the call in a child process, so the fixture's maps and logs are
        // unchanged for the next iteration.
        EXPECT_DEATH(op.call(50), assertion(op.signature));
        // These operations have no sxdma counterpart, so an id that sxdma claims elsewhere must
        // stop them like an unclaimed one.
        if (!op.sxdma) {
            EXPECT_DEATH(op.call(P4_SXDMA_TBL_ID_SX_STAGE0_LIF_QSTATE),
                         assertion(op.signature));
        }
    }
    for (uint32_t id : unclaimed_ids) {
        SCOPED_TRACE(id);
        EXPECT_DEATH(p4pd_global_entry_write(id, 0, nullptr, nullptr, data_, false),
                     assertion(ENTRY_WRITE_SIGNATURE));
        EXPECT_DEATH(props(id), assertion(PROPERTIES_SIGNATURE));
    }
    // The thread count asks the property getter, which stops.
    EXPECT_DEATH(p4pd_global_table_thread_count_get(50), assertion(PROPERTIES_SIGNATURE));
    EXPECT_DEATH(p4pd_global_hbm_table_address_set(50, 1, 2, P4PD_TABLE_CACHE_NONE),
                 assertion(HBM_SIGNATURE));
    // 301 has a record whose properties can be read, yet it cannot be given an HBM address.
    EXPECT_DEATH(p4pd_global_hbm_table_address_set(301, 1, 2, P4PD_TABLE_CACHE_NONE),
                 assertion(HBM_SIGNATURE));
}

// The DMA programs' entries are their action-data records, written to the
// chip and read back through generic access.
TEST_F(P4GlobalTest, DmaSramEntriesAreWrittenReversedAndReadBack)
{
    const uint32_t rss_params = P4_RXDMA_TBL_ID_ETH_RX_RSS_PARAMS, lif = 5;
    // 44 bytes make the 352 bits checked below. Each byte gets its own value, 1 to 44, so that a
    // wrong order cannot go unnoticed.
    bytes params(44);
    for (size_t i = 0; i < params.size(); i++) {
        params[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_EQ(p4pd_global_entry_write(rss_params, lif, nullptr, nullptr, params.data(), false),
              P4PD_SUCCESS);
    auto log = chipsim::calls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].call, chipsim::call_e::TABLE_WRITE);
    EXPECT_EQ(log[0].table_id, rss_params);
    EXPECT_EQ(log[0].index, lif);
    EXPECT_EQ(log[0].length, 352u);
    // The chip receives the last byte first, so its data[0] is 44.
    EXPECT_EQ(log[0].data, bytes(params.rbegin(), params.rend()));
    EXPECT_FALSE(log[0].has_mask);

    // Only the debug byte, selected by the data mask, changes.
    bytes update(44, 0xEE), mask(44, 0);
    // The mask follows the record's byte order, as the data does: byte 42 goes from 43 to 0xEE,
    // and the 0xEE in the other update bytes is ignored.
    mask[42] = 0xFF;
    ASSERT_EQ(p4pd_global_entry_write_with_datamask(rss_params, lif, nullptr, nullptr,
                                                    update.data(), mask.data(), false),
              P4PD_SUCCESS);
    bytes read(44, 0);
    ASSERT_EQ(p4pd_global_entry_read(rss_params, lif, nullptr, nullptr, read.data(), nullptr,
                                     true),
              P4PD_SUCCESS);
    params[42] = 0xEE;
    EXPECT_EQ(read, params);
    // The last argument of the read, true, arrives at the chip access as its flag.
    EXPECT_TRUE(chipsim::calls().back().flag);

    // An entry never written reads as zeros.
    bytes other(42, 0xAA);
    // The buffer starts as 0xAA, so the zeros can only come from the read.
    EXPECT_EQ(p4pd_global_entry_read(P4_RXDMA_TBL_ID_KYV_RX_RSS_PARAMS, 9, nullptr, nullptr,
                                     other.data(), nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(other, bytes(42, 0));
    // Installing takes no key for an index table.
    EXPECT_EQ(p4pd_global_entry_install(P4_RXDMA_TBL_ID_KYV_RX_RSS_PARAMS, 9, nullptr, nullptr,
                                        params.data()),
              P4PD_SUCCESS);
    EXPECT_EQ(p4pd_global_entry_read(P4_RXDMA_TBL_ID_KYV_RX_RSS_PARAMS, 9, nullptr, nullptr,
                                     other.data(), nullptr, false),
              P4PD_SUCCESS);
    // The read fills 42 bytes, so the last two of params, including the changed byte 42, are left
    // out of the comparison.
    EXPECT_EQ(other, bytes(params.begin(), params.begin() + 42));
}

TEST_F(P4GlobalTest, DmaHbmEntriesLiveAtTheBaseThatGenericAccessSets)
{
    // This test depends on a freshly loaded map: the first write fails only while the table's
    // record has no base.
    const uint32_t limiter = P4_TXDMA_TBL_ID_TX_TABLE_RATE_LIMITER;
    bytes state(16);
    for (size_t i = 0; i < state.size(); i++) {
        state[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // No base laid out yet: the chip refuses the entry.
    EXPECT_EQ(p4pd_global_entry_write(limiter, 3, nullptr, nullptr, state.data(), false),
              P4PD_FAIL);

    const uint64_t base = cardsim::HBM_BASE_ADDR + 0x200000;
    p4pd_global_hbm_table_address_set(limiter, base, 0, P4PD_TABLE_CACHE_TXDMA);
    ASSERT_EQ(p4pd_global_entry_write(limiter, 3, nullptr, nullptr, state.data(), false),
              P4PD_SUCCESS);
    bytes memory(16, 0);
    // Entries are 16 bytes apart, so index 3 lies at base + 48.
    ASSERT_EQ(sdk::lib::pal_mem_rd(base + 3 * 16, memory.data(), memory.size(), 0),
              sdk::lib::PAL_RET_OK);
    // HBM holds the entry in the record's own byte order, unlike the reversed bytes of the SRAM
    // write.
    EXPECT_EQ(memory, state);
    EXPECT_EQ(chipsim::calls().back().call, chipsim::call_e::HBM_WRITE);

    bytes read(16, 0);
    EXPECT_EQ(p4pd_global_entry_read(limiter, 3, nullptr, nullptr, read.data(), nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(read, state);
}

TEST_F(P4GlobalTest, DmaTableCodeRefusesWhatItCannotServe)
{
    bytes data(44, 1);
    // An id of the range without a table reaches no chip.
    EXPECT_EQ(p4pd_global_entry_write(139, 0, nullptr, nullptr, data.data(), false), P4PD_FAIL);
    EXPECT_EQ(p4pd_global_entry_read(139, 0, nullptr, nullptr, data.data(), nullptr, false),
              P4PD_FAIL);
    EXPECT_EQ(p4pd_global_hwkey_hwmask_build(139, nullptr, nullptr, key_, mask_), P4PD_FAIL);
    // The chip log has run since SetUp, so this covers all three calls: 139 is dispatched to
    // rxdma, whose own code turns it down before any chip access.
    EXPECT_TRUE(chipsim::calls().empty());
    // A failed chip write or read is a failure.
    chipsim::fail_next(chipsim::call_e::TABLE_WRITE);
    EXPECT_EQ(p4pd_global_entry_write(137, 0, nullptr, nullptr, data.data(), false), P4PD_FAIL);
    // A failure is armed for one kind of chip call, so the read needs its own.
    chipsim::fail_next(chipsim::call_e::TABLE_READ);
    EXPECT_EQ(p4pd_global_entry_read(137, 0, nullptr, nullptr, data.data(), nullptr, false),
              P4PD_FAIL);
    // The tables carry no application data or fields by index.
    EXPECT_EQ(p4pd_global_actiondata_appdata_size_get(233, 0), 0u);
    EXPECT_EQ(p4pd_global_actiondata_appdata_set(233, 0, app_, data_), P4PD_FAIL);
    EXPECT_EQ(p4pd_global_actiondata_hwfield_get(137, 0, 0, key_, data_), P4PD_FAIL);
}

TEST_F(P4GlobalTest, DmaTablesDescribeTheirEntries)
{
    // 77 is a marker that shows whether the query writes an output: the key and mask widths have
    // to keep it, while the data width changes from 0 to 352.
    uint32_t key_bits = 77, mask_bits = 77, data_bits = 0;
    p4pd_global_hwentry_query(137, &key_bits, &mask_bits, &data_bits);
    EXPECT_EQ(data_bits, 352u);
    EXPECT_EQ(key_bits, 77u);    // index tables have no key
    EXPECT_EQ(mask_bits, 77u);

    // Two bytes set and fourteen zero give the 32 digits expected below, 01ab and 28 zeros.
    uint8_t state[16] = {0x01, 0xAB};
    ASSERT_EQ(p4pd_global_table_ds_decoded_string_get(233, 3, nullptr, nullptr, state, text_,
                                                      sizeof(text_)),
              P4PD_SUCCESS);
    EXPECT_EQ(std::string(text_), "Table : tx_table_rate_limiter, Index : 0x3/3\n"
                                  "Action data : 0x01ab" + std::string(28, '0') + "\n");
    // Cut to the buffer, and terminated.
    char small[10];
    // Nine characters and the terminator fill the 10 bytes.
    p4pd_global_table_ds_decoded_string_get(233, 3, nullptr, nullptr, state, small,
                                            sizeof(small));
    EXPECT_STREQ(small, "Table : t");
    // 302 is the top of the sxdma range: it is claimed, so nothing asserts, but there is no table
    // to describe.
    EXPECT_EQ(p4pd_global_table_ds_decoded_string_get(302, 0, nullptr, nullptr, state, text_,
                                                      sizeof(text_)),
              P4PD_FAIL);
}

}    // namespace
