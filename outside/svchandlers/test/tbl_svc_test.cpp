// The P4 table API's Get calls over the table-level API, on a fresh chip
// with the pipeline's table objects.
#include <gtest/gtest.h>

#include <cstring>

#include "chipprog/fresh_chip.hpp"
#include "svc/tbl_svc.hpp"
#include "vamir/qdx_tbl.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace {

constexpr uint8_t MAC[6] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03};

// Sets up the chip and the table objects once for the whole suite, while each test gets its own
// service object. Entries therefore outlive a test unless it deletes them, which is why the tests
// that create one end with a delete.
class TblSvcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        tables_ = new api::impl::qdx_tbl_impl_state();
        api::impl::qdx_tbl_impl_state_set(tables_);
    }
    static void TearDownTestSuite()
    {
        // The global pointer is cleared before the delete, so it never refers to freed table
        // objects.
        api::impl::qdx_tbl_impl_state_set(nullptr);
        delete tables_;
    }

    static api::impl::qdx_tbl_impl_state *tables_;
    QdxTblSvcImpl svc_;
};
api::impl::qdx_tbl_impl_state *TblSvcTest::tables_ = nullptr;

// Writes an entry through the table-level API and reads it through the service, so the two sides
// check each other: the values must survive the trip from record to message by field name.
TEST_F(TblSvcTest, IndexTableEntryReadsBackByItsKey)
{
    // Zeroed first, so the fields left unset have a known value; the pinned_lport check below
    // relies on it.
    qdx_tbl_lif_mapping_spec_t entry = {};
    entry.key.lif_id = 17;
    entry.action_params.lif_mapping.src_lport = 0x123;
    entry.action_params.lif_mapping.l2seg = 0xabc;
    entry.action_params.lif_mapping.uplink = 1;
    ASSERT_EQ(qdx_tbl_lif_mapping_create(&entry), sdk::SDK_RET_OK);

    qdx::lif_mappingGetRequest req;
    req.add_key()->set_lif_id(17);
    qdx::lif_mappingGetResponse rsp;
    ASSERT_TRUE(svc_.lif_mappingGet(nullptr, &req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(rsp.response_size(), 1);
    const qdx::lif_mappingSpec &spec = rsp.response(0).spec();
    EXPECT_EQ(spec.key().lif_id(), 17u);
    // Presence shows that the entry's action was found in the description and its message filled,
    // which a comparison of values alone would not tell from defaults.
    ASSERT_TRUE(spec.has_lif_mapping());
    EXPECT_EQ(spec.lif_mapping().src_lport(), 0x123u);
    EXPECT_EQ(spec.lif_mapping().l2seg(), 0xabcu);
    EXPECT_EQ(spec.lif_mapping().uplink(), 1u);
    EXPECT_EQ(spec.lif_mapping().pinned_lport(), 0u);
    EXPECT_EQ(qdx_tbl_lif_mapping_delete(&entry.key), sdk::SDK_RET_OK);
}

// Covers a key that mixes a byte array with an integer: the 6-byte address takes the string path
// of the conversion, the VRF the integer path.
TEST_F(TblSvcTest, HashTableEntryWithAnAddressReadsBack)
{
    qdx_tbl_registered_mac_spec_t entry = {};
    memcpy(entry.key.hdr_ethernet_1_dstAddr, MAC, sizeof(MAC));
    entry.key.metadata_classic_nic_rmac_vrf = 5;
    entry.action_params.registered_mac.dst_lport = 9;
    // Needs three bytes, so a copy that kept only the low 16 bits would read back 0x203.
    entry.action_params.registered_mac.dst_qid = 0x10203;
    ASSERT_EQ(qdx_tbl_registered_mac_create(&entry), sdk::SDK_RET_OK);

    qdx::registered_macGetRequest req;
    auto *key = req.add_key();
    // The length is given because the address starts with a zero byte, at which a plain C string
    // would end.
    key->set_hdr_ethernet_1_dstaddr(std::string(reinterpret_cast<const char *>(MAC), 6));
    key->set_metadata_classic_nic_rmac_vrf(5);
    qdx::registered_macGetResponse rsp;
    ASSERT_TRUE(svc_.registered_macGet(nullptr, &req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(rsp.response_size(), 1);
    const qdx::registered_macSpec &spec = rsp.response(0).spec();
    EXPECT_EQ(spec.key().hdr_ethernet_1_dstaddr(), key->hdr_ethernet_1_dstaddr());
    EXPECT_EQ(spec.registered_mac().dst_lport(), 9u);
    EXPECT_EQ(spec.registered_mac().dst_qid(), 0x10203u);
    EXPECT_EQ(qdx_tbl_registered_mac_delete(&entry.key), sdk::SDK_RET_OK);
}

// What the table cannot have is refused before the table is asked; an
// absent entry is not found. Each request answers nothing.
TEST_F(TblSvcTest, KeysThatNameNoEntryAreRefused)
{
    // The lambdas capture nothing, so they convert to the plain function pointer in fill.
    const struct {
        const char *name;
        void (*fill)(qdx::registered_macGetRequest *req);
        types::ApiStatus status;
    } cases[] = {
        {"no key", [](qdx::registered_macGetRequest *) {}, types::API_STATUS_INVALID_ARG},
        {"address of 5 bytes",
         [](qdx::registered_macGetRequest *r) {
             // The field is 6 bytes in the record, so the length comparison refuses 5 before any
             // read.
             r->add_key()->set_hdr_ethernet_1_dstaddr(std::string(5, '\1'));
         },
         types::API_STATUS_INVALID_ARG},
        {"VRF beyond 12 bits",
         [](qdx::registered_macGetRequest *r) {
             auto *k = r->add_key();
             k->set_hdr_ethernet_1_dstaddr(std::string(6, '\1'));
             // One above the largest 12-bit value, 0xfff: shifted right by 12 it leaves 1, which
             // the range check refuses.
             k->set_metadata_classic_nic_rmac_vrf(0x1000);
         },
         types::API_STATUS_INVALID_ARG},
        {"absent entry",
         [](qdx::registered_macGetRequest *r) {
             // The address has the right length and the unset VRF is 0, so the key converts and
             // the answer comes from the table read.
             r->add_key()->set_hdr_ethernet_1_dstaddr(std::string(6, '\1'));
         },
         types::API_STATUS_NOT_FOUND},
    };
    for (const auto &c : cases) {
        qdx::registered_macGetRequest req;
        c.fill(&req);
        qdx::registered_macGetResponse rsp;
        ASSERT_TRUE(svc_.registered_macGet(nullptr, &req, &rsp).ok());
        EXPECT_EQ(rsp.apistatus(), c.status) << c.name;
        // Each case has at most one key, so no earlier answer can be in the response when the call
        // fails.
        EXPECT_EQ(rsp.response_size(), 0) << c.name;
    }
    // An index beyond the table, though within its key's bits.
    qdx::lif_mappingGetRequest req;
    // The conversion lets this value through, so the refusal comes from the read's own status.
    req.add_key()->set_lif_id(1024);
    qdx::lif_mappingGetResponse rsp;
    ASSERT_TRUE(svc_.lif_mappingGet(nullptr, &req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_INVALID_ARG);
}

// The read gives no key mask: none is answered.
TEST_F(TblSvcTest, TcamEntryReadsBackItsAction)
{
    // Only two key bits are set and masked; the rest of the key and mask stays zero from the
    // initializer.
    qdx_tbl_checksum_spec_t entry = {};
    entry.action_id = 2;
    entry.key.tcp_valid = 1;
    entry.key.ipv4_1_valid = 1;
    entry.key_mask_valid = 1;
    entry.key_mask.tcp_valid_mask = 1;
    entry.key_mask.ipv4_1_valid_mask = 1;
    ASSERT_EQ(qdx_tbl_checksum_create(&entry), sdk::SDK_RET_OK);

    qdx::checksumGetRequest req;
    req.add_key()->set_tcp_valid(1);
    // Changes the key added above; a second add_key would ask for another entry instead.
    req.mutable_key(0)->set_ipv4_1_valid(1);
    qdx::checksumGetResponse rsp;
    ASSERT_TRUE(svc_.checksumGet(nullptr, &req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(rsp.response_size(), 1);
    const qdx::checksumSpec &spec = rsp.response(0).spec();
    // Action 2 is neither the zero default nor set by the request, so it must have come from the
    // read.
    EXPECT_EQ(spec.actionid(), 2u);
    EXPECT_EQ(spec.key().tcp_valid(), 1u);
    EXPECT_FALSE(spec.has_keymask());
    EXPECT_EQ(qdx_tbl_checksum_delete(&entry.key), sdk::SDK_RET_OK);
}

}    // namespace
