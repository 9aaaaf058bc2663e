// "crypto_dev" entries read into crypt_devspec records, the HBM plan cut
// from "cryptodev", and the qavail and qprop records.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "rareva/crypt_dev.hpp"
#include "common/test/syslog_capture.hpp"

namespace {

using boost::property_tree::ptree;

// Turns JSON text into the tree that CryptDev::ParseConfig expects and owns the record it returns,
// null for a refused entry. The tests cover three ways an entry can fail: a broken limit gives
// null and a log line, a missing field throws, and an engine, ring or purpose that does not exist
// ends the process. The remaining tests skip JSON and check the arithmetic behind a parsed device:
// where its areas lie in HBM, and the exact bytes of the records built for the engine.
std::unique_ptr<crypt_devspec>
parse (const std::string &json)
{
    ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    return std::unique_ptr<crypt_devspec>(CryptDev::ParseConfig({"", tree}));
}

// extra is pasted in front of "rings", so a non-empty value must be whole JSON members ending in a
// comma.
std::string
entry (const std::string &rings, const std::string &extra = "")
{
    return R"({"name": "crypto0", "type": "host", "queue_count": 4, "session_count": 16, )" +
           extra + R"("rings": [)" + rings + "]}";
}

std::string
ring (const char *purpose, int engine, int ring_no)
{
    return std::string(R"({"purpose": ")") + purpose + R"(", "engine": )" +
           std::to_string(engine) + R"(, "ring": )" + std::to_string(ring_no) + "}";
}

TEST(CryptParseConfig, EntriesWithinTheLimitsAreRead)
{
    // The slot is engine * 8 + ring, so engine 3 ring 7 gives 31. Values that cannot be used fall
    // back to defaults: a depth of "x" becomes 1024, and port 300, too big for 8 bits, becomes 0
    // and not the 44 that cutting it off would give. A port written as the string "3" is still
    // read as 3.
    struct {
        const char *what;
        std::string json;
        uint16_t depth;
        uint8_t port;
        uint16_t rings;
    } const cases[] = {
        {"engine 3 ring 7 is slot 31", entry(ring("gcm_dec", 3, 7), R"("pcie": {"port": "3"}, )"),
         1024, 3, 1},
        {"hw_ring_depth not a number", entry(ring("gcm_enc", 0, 0), R"("hw_ring_depth": "x", )"),
         1024, 0, 1},
        {"hw_ring_depth 64, port 300", entry(ring("gcm_enc", 0, 0) + "," + ring("gcm_enc", 1, 0),
                                             R"("hw_ring_depth": 64, "pcie": {"port": 300}, )"),
         64, 0, 2},
        {"four rings of a purpose", entry(ring("xts_enc", 0, 0) + "," + ring("xts_enc", 0, 1) + "," +
                                          ring("xts_enc", 0, 2) + "," + ring("xts_enc", 0, 3)),
         1024, 0, 4},
    };
    for (const auto &c : cases) {
        auto spec = parse(c.json);
        ASSERT_NE(spec, nullptr) << c.what;
        EXPECT_EQ(spec->name, "crypto0");
        EXPECT_EQ(spec->type, CRYPT_DEV_TYPE_HOST);
        // The entry names neither count, so both 1s are defaults.
        EXPECT_EQ(spec->lif_count, 1u);
        EXPECT_EQ(spec->intr_count, 1u);
        EXPECT_EQ(spec->hw_ring_depth, c.depth) << c.what;
        EXPECT_EQ(spec->pcie_port, c.port) << c.what;
        EXPECT_EQ(spec->hw_ring_count, c.rings) << c.what;
    }
    EXPECT_EQ(parse(entry(ring("gcm_dec", 3, 7)))->ring_purpose[31], CRYPT_RING_PURPOSE_GCM_DEC);
}

TEST(CryptParseConfig, EntriesBreakingALimitAreRefusedBeforeAnyResource)
{
    // Has to exist before the first parse, since the lines are counted from it afterwards.
    devemu_test::syslog_capture log;
    struct {
        const char *what;
        std::string json;
        const char *line;
    } const cases[] = {
        {"a ring named twice", entry(ring("gcm_enc", 1, 2) + "," + ring("gcm_dec", 1, 2)),
         "crypto0: ring 2 on engine 1 named twice, device not created"},
        {"three rings of a purpose",
         entry(ring("gcm_enc", 0, 0) + "," + ring("gcm_enc", 0, 1) + "," + ring("gcm_enc", 0, 2)),
         "crypto0: 3 rings of purpose gcm_enc is not a power of two, device not created"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.json), nullptr) << c.what;
        EXPECT_EQ(log.count(c.line), 1u) << c.what;
    }
    // Neither type nor rings is present. This surfaces as an exception from the tree and not as a
    // null result, so callers have both to handle.
    EXPECT_THROW(parse(R"({"name": "crypto0", "queue_count": 1, "session_count": 1})"),
                 boost::property_tree::ptree_error);
}

TEST(CryptNames, TypesPurposesAndOpcodesHaveTheirNames)
{
    devemu_test::syslog_capture log;
    // Converting to text and back must return the same value, which fails if the two tables drift
    // apart.
    for (CryptDevType_s t : {CRYPT_DEV_TYPE_CPU, CRYPT_DEV_TYPE_HOST}) {
        EXPECT_EQ(str_to_dev_type(dev_type_to_str(t)), t);
    }
    EXPECT_EQ(str_to_dev_type("nic"), CRYPT_DEV_TYPE_UNKNOWN);
    EXPECT_STREQ(dev_type_to_str(CryptDevType_s(7)), "unknown");
    // Steps through the purposes by number, so the range from GCM_XTS to XTS_DEC must have no
    // gaps.
    for (uint32_t p = CRYPT_RING_PURPOSE_GCM_XTS; p <= CRYPT_RING_PURPOSE_XTS_DEC; p++) {
        EXPECT_EQ(str_to_ring_purpose(ring_purpose_to_str(CryptRingPurpose_s(p))), p);
    }
    EXPECT_EQ(log.count("Unknown CRYPT dev type: nic"), 1u);
    EXPECT_EQ(log.count("Unknown CRYPT dev type: 7"), 1u);
    EXPECT_STREQ(crypt_dev_opcode_str(45), "VOCRY_CMD_SESS_CONTROL");
    EXPECT_STREQ(crypt_dev_opcode_str(2), "VOCRY_CMD_UNKNOWN");
}

// The error line reaches stderr, where the death test looks for it.
void
parse_logging_to_stderr (const std::string &json)
{
    devemu_test::syslog_capture capture;
    // EXPECT_DEATH runs the call in a child process, and lines captured in memory there are lost
    // with it; stderr is what the matcher reads.
    utils::syslog_sink::set_writer([](const std::string &, int, const std::string &text) {
        fprintf(stderr, "%s\n", text.c_str());
    });
    parse(json);
}

TEST(CryptParseConfigDeath, EnginesRingsAndPurposesBeyondTheEngineEndTheProcess)
{
    // Engine 4 and ring 8 are the first values out of range, as engine 3 ring 7 is accepted above.
    EXPECT_DEATH(parse_logging_to_stderr(entry(ring("gcm_enc", 4, 0))),
                 "Unexpected request for engine 4");
    EXPECT_DEATH(parse_logging_to_stderr(entry(ring("gcm_enc", 0, 8))),
                 "Unexpected request for ring 8 on engine 0");
    EXPECT_DEATH(parse_logging_to_stderr(entry(ring("aes_cbc", 0, 0))),
                 "Unexpected ring purpose aes_cbc");
}

// Sets the two fields the plan is tested with; everything else in the record stays zero.
crypt_devspec
spec_of (uint16_t rings, uint16_t depth)
{
    crypt_devspec spec{};
    spec.hw_ring_count = rings;
    spec.hw_ring_depth = depth;
    return spec;
}

constexpr uint64_t MiB = 1ull << 20;

TEST(CryptHbmPlan, AreasFollowEachOtherAndTheControllerMemoryTakesWhatIsLeft)
{
    constexpr uint64_t BASE = 0x10000000;
    constexpr uint64_t RQ = 0x20000000;
    // An rq_base of ~0 means there is no separate region. In the first row each ring area takes 2
    // * 1024 * 128 = 0x40000 bytes, giving 0x100, 0x40100 and 0x80100. An 8 MiB controller area on
    // its own boundary would run from 8 to 16 MiB, past the 12 given, so 4 MiB at 4 MiB is
    // expected. With 32 rings, the rings take 4 MiB and the aol area 8 MiB, which with the records
    // exceeds 12.
    struct {
        const char *what;
        uint16_t rings, depth;
        uint64_t rq_base;
        uint32_t rq_size, size;
        bool fits;
        uint64_t ring_at, rq_at, aol_at, cmb_at;
        uint32_t cmb_size;
    } const cases[] = {
        // qprop ends at 0xc0, the rings start on the next 128 bytes.
        {"response rings inside cryptodev", 2, 1024, ~0ull, 0, 12 * MiB, true, BASE + 0x100,
         BASE + 0x40100, BASE + 0x80100, BASE + 4 * MiB, 4 * MiB},
        {"response rings in their own region", 2, 1024, RQ, 4 * MiB, 12 * MiB, true,
         BASE + 0x100, RQ, BASE + 0x40100, BASE + 4 * MiB, 4 * MiB},
        // 0x80 + 21845 * (128 + 256) bytes end exactly at 8 MiB.
        {"next on an 8 MiB boundary", 1, 21845, RQ, 4 * MiB, 16 * MiB, true, BASE + 0x80, RQ,
         BASE + 0x80 + 21845 * 128, BASE + 8 * MiB, 8 * MiB},
        {"the plan overruns cryptodev", 32, 1024, RQ, 4 * MiB, 12 * MiB, false, 0, 0, 0, 0, 0},
        {"the rings overrun cryptodev_rq_rings", 32, 1024, RQ, 1 * MiB, 64 * MiB, false, 0, 0, 0,
         0, 0},
    };
    for (const auto &c : cases) {
        crypt_dev_res_t res{};
        crypt_devspec spec = spec_of(c.rings, c.depth);
        crypt_hbm_regions_s regions{BASE, c.size, c.rq_base, c.rq_size};
        ASSERT_EQ(crypt_hbm_plan("crypto0", spec, regions, &res), c.fits) << c.what;
        // A refused plan promises nothing about res, so its fields are not looked at.
        if (!c.fits) {
            continue;
        }
        EXPECT_EQ(res.hbm_hw_qavail_base, BASE) << c.what;
        EXPECT_EQ(res.hbm_hw_qprop_base, BASE + 64) << c.what;
        // Each ring has a 64-byte qprop record, placed after the 64 bytes of qavail.
        EXPECT_EQ(res.hbm_hw_qprop_size, c.rings * 64u) << c.what;
        EXPECT_EQ(res.hbm_hw_ring_base, c.ring_at) << c.what;
        EXPECT_EQ(res.hbm_rq_ring_base, c.rq_at) << c.what;
        EXPECT_EQ(res.hbm_hw_aol_base, c.aol_at) << c.what;
        EXPECT_EQ(res.cmb_mem_addr, c.cmb_at) << c.what;
        EXPECT_EQ(res.cmb_mem_size, c.cmb_size) << c.what;
    }
}

TEST(CryptRecords, QavailAndQpropCarryTheEnginesView)
{
    crypt_qavail_s qavail{};
    crypt_qavail_add(&qavail, CRYPT_RING_PURPOSE_XTS_ENC, 4, 0x1234567890);
    crypt_qavail_add(&qavail, CRYPT_RING_PURPOSE_GCM_ENC, 1, 0x40);
    const auto *q = reinterpret_cast<const uint8_t *>(&qavail);
    // Bits 1 and 3 mark the two purposes added. The bit is needed because one ring has log2 0, the
    // same as a purpose with no rings.
    EXPECT_EQ(q[0], 0x0a);
    EXPECT_EQ(q[2 + 3], 2) << "four rings give log2 2";
    EXPECT_EQ(q[2 + 1], 0);
    uint64_t addr;
    // The addresses start at offset 18 with 8 bytes per purpose, so purpose 3 is at 42, which is
    // unaligned and hence copied.
    memcpy(&addr, q + 18 + 8 * 3, sizeof(addr));
    EXPECT_EQ(addr, 0x1234567890u);

    // The values are chosen so that a split shows: 40-bit addresses are stored as a low 32-bit
    // word and a separate high byte, so 0xAB12345678 becomes 0x12345678 at offset 0 and 0xAB at
    // offset 28. The last address, 0xFF00000001, splits the same way into offsets 24 and 34.
    crypt_qprop_s qprop =
        crypt_qprop_make({{0xAB12345678, 2, 3, 4, 5, 6, 0xFF00000001}, 1024, 0x10065, 31});
    const auto *p = reinterpret_cast<const uint8_t *>(&qprop);
    uint32_t lo;
    memcpy(&lo, p, sizeof(lo));
    EXPECT_EQ(lo, 0x12345678u);
    EXPECT_EQ(p[28], 0xAB) << "bits 32-39 of the ring base";
    memcpy(&lo, p + 24, sizeof(lo));
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(p[34], 0xFF);
    EXPECT_EQ(p[35], 10) << "log2 of 1024 entries";
    uint16_t w;
    memcpy(&w, p + 36, sizeof(w));
    EXPECT_EQ(w, 0x65) << "low 16 bits of the shared LIF";
    memcpy(&w, p + 38, sizeof(w));
    EXPECT_EQ(w, 31);
}

}    // namespace
