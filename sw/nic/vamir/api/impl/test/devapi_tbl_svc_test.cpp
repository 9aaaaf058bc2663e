// The P4 table API's Get calls, served on gRPC's threads, read the
// registered_mac table while the device API, as the device manager's thread
// does, adds and removes a LIF's MAC filters in it: every answer is an entry
// as the filter wrote it or no entry.
#include <gtest/gtest.h>

#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/impl/l2seg_impl.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "devapi_fixture.hpp"
#include "sdk/test/eventually.hpp"
#include "svc/tbl_svc.hpp"

namespace {

using pipeline_test::PipelineTest;

constexpr uint32_t LIF_ID = 5;
constexpr uint32_t VLAN = 10;
// A filter that stays, so that the VLAN's segment does too, and as many
// more as a LIF may have, which come and go.
constexpr uint64_t KEPT_MAC = 0x00aecd0000ff;
constexpr uint64_t FIRST_MAC = 0x00aecd000001;
constexpr uint32_t MACS = api::impl::vamir_lif_impl::MAX_FILTERS - 1;

// The request for one MAC in the segment, as a client puts it.
qdx::registered_macGetRequest
request_of (uint64_t mac, uint32_t seg_id)
{
    std::string addr(6, '\0');
    for (uint32_t i = 0; i < addr.size(); i++) {
        addr[i] = static_cast<char>(mac >> (8 * i));
    }
    qdx::registered_macGetRequest req;
    auto *key = req.add_key();
    key->set_hdr_ethernet_1_dstaddr(addr);
    key->set_metadata_classic_nic_rmac_vrf(seg_id);
    return req;
}

TEST_F(PipelineTest, TableServiceReadsWhileTheDeviceApiWrites)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        sdk::platform::lif_info_s info =
            devapi_test::info_of({.id = LIF_ID, .type = 1, .name = "eth0"});
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        ASSERT_EQ(api->lif_add_vlan(LIF_ID, VLAN), sdk::SDK_RET_OK);
        ASSERT_EQ(api->lif_add_mac(LIF_ID, KEPT_MAC), sdk::SDK_RET_OK);
        api::impl::vamir_lif_impl *lif = devapi_test::lif_of(LIF_ID);
        ASSERT_NE(lif, nullptr);
        qdx_l2seg_intf_s intf = {lif->pinned_if_idx(), VLAN, 0};
        api::impl::l2seg_impl *seg = api::impl::l2seg_impl_db()->find(&intf);
        ASSERT_NE(seg, nullptr);
        const uint32_t seg_id = seg->seg_id(), lport = lif->lport();

        QdxTblSvcImpl svc;
        grpc::ServerBuilder builder;
        builder.RegisterService(&svc);
        std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
        ASSERT_NE(server, nullptr);
        auto stub = qdx::QdxTblSvc::NewStub(server->InProcessChannel(grpc::ChannelArguments()));

        std::atomic<bool> stop{false};
        std::atomic<uint32_t> found{0}, absent{0}, wrong{0};
        std::thread reader([&] {
            for (uint32_t i = 0; !stop; i = (i + 1) % MACS) {
                qdx::registered_macGetRequest req = request_of(FIRST_MAC + i, seg_id);
                qdx::registered_macGetResponse rsp;
                grpc::ClientContext ctx;
                if (!stub->registered_macGet(&ctx, req, &rsp).ok()) {
                    wrong++;
                } else if (rsp.apistatus() == types::API_STATUS_NOT_FOUND &&
                           rsp.response_size() == 0) {
                    absent++;
                } else if (rsp.apistatus() == types::API_STATUS_OK && rsp.response_size() == 1 &&
                           rsp.response(0).spec().registered_mac().dst_lport() == lport) {
                    found++;
                } else {
                    wrong++;
                }
            }
        });

        // Rounds of adding and removing every filter until the reader has
        // seen both entries and their absence a good many times.
        uint32_t rounds = 0, failed = 0;
        bool overlapped = sdk::test::eventually(
            [&] {
                for (uint32_t i = 0; i < MACS; i++) {
                    failed += api->lif_add_mac(LIF_ID, FIRST_MAC + i) != sdk::SDK_RET_OK;
                }
                for (uint32_t i = 0; i < MACS; i++) {
                    failed += api->lif_del_mac(LIF_ID, FIRST_MAC + i) != sdk::SDK_RET_OK;
                }
                rounds++;
                return rounds >= 20 && found >= 200 && absent >= 200;
            },
            std::chrono::seconds(120));
        stop = true;
        reader.join();
        server->Shutdown();

        EXPECT_TRUE(overlapped) << rounds << " rounds, " << found << " entries and " << absent
                                << " absent entries read";
        EXPECT_EQ(failed, 0u);
        EXPECT_EQ(wrong, 0u);
    });
}

}    // namespace
