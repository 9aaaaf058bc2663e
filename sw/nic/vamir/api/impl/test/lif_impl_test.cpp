// LIF objects: their store, names, lports and the types the pipeline
// programs, read back through the table-level API.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/impl/if_impl_state.hpp"
#include "api/qdx_state.hpp"
#include "lif_fixture.hpp"

namespace {

using api::impl::lif_impl_db;
using api::impl::vamir_lif_impl;
using lif_test::bring_up;
using lif_test::lif_mapping_at;
using lif_test::made_lif;
using lif_test::mapping_entries;
using lif_test::output_mapping_at;
using pipeline_test::impl_traces;
using pipeline_test::PipelineTest;

// Tests LIF objects on a pipeline brought up on the simulated card, from the description to the
// table entries. Each body runs through in_own_process and calls bring_up first. Where made_lif is
// used, it builds the spec, the object, its store entry and its lport but stops short of create,
// so a test that expects table entries has to call create itself. Results are judged from the
// object, the LIF store, the number of mapping entries in use and the trace messages, which logged
// searches for a piece of text.
bool
logged (const std::string &text)
{
    for (const auto &t : impl_traces()) {
        if (t.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The first four key bytes agree with the interface index stored lowest byte first: LIF 0x123 has
// index 0x70000123, which gives 0x23, 0x01 and 0x70 at bytes 0, 1 and 3. The system MAC fills the
// last six bytes, so the key depends on the card as well as on the id.
TEST_F(PipelineTest, LifKeyAndItsText)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 0x123, .type = 6}, &spec);
        ASSERT_NE(lif, nullptr);
        const uint8_t *key = lif->key().id;
        EXPECT_EQ(key[0], 0x23);
        EXPECT_EQ(key[1], 0x01);
        EXPECT_EQ(key[3], 0x70);
        EXPECT_EQ(key[8], 0x42);
        EXPECT_EQ(key[9], 0x42);
        EXPECT_EQ(memcmp(&key[10], api::g_qdx_state->sys_mac(), 6), 0);
        EXPECT_EQ(lif->ifindex(), 0x70000123u);
        EXPECT_EQ(lif_impl_db()->find(&lif->key()), lif);
        // One object is reachable in two ways, by full key and by 16-bit id; the uint16_t type
        // picks the lookup by id.
        EXPECT_EQ(lif_impl_db()->find(uint16_t{0x123}), lif);

        qdx_obj_key_s counting;
        for (uint8_t i = 0; i < sizeof(counting.id); i++) {
            counting.id[i] = i;
        }
        // Pointers are kept rather than copies, because the checks are about which buffer each
        // call returns. A caller can hold at most four texts at once: after five calls the second
        // is still whole, while the first has been replaced.
        std::vector<const char *> texts;
        for (int i = 0; i < 5; i++) {
            texts.push_back(counting.str());
        }
        EXPECT_STREQ(texts[1], "00010203-0405-0607-0809-0a0b0c0d0e0f");
        // Four buffers in turn: the fifth text is written over the first.
        EXPECT_EQ(texts[4], texts[0]);
        EXPECT_NE(texts[1], texts[0]);
    });
}

// The class bitmap depends on both type and name. Type 1 gets the sxdma class as "ftl_host1" but
// not as "eth0", while type 14 gets it under either name.
TEST_F(PipelineTest, LifSpecFromTheDescription)
{
    in_own_process([] {
        bring_up();
        // The host's classes and the sxdma class.
        const auto ftl_cos =
            static_cast<uint16_t>(0x7 | 1u << sdk::asic::pd::asicpd_sxdma_cos());
        struct spec_case_s {
            const char *name;
            uint32_t type;
            uint16_t cos_bmp;
        };
        for (const spec_case_s c : {spec_case_s{"eth0", 1, 0x7}, {"ftl_host1", 1, ftl_cos},
                                    {"kyv", 14, ftl_cos}, {"ftl_kyv", 14, ftl_cos}}) {
            sdk::platform::lif_info_s info =
                lif_test::info_of({.id = 5, .type = c.type, .name = c.name});
            info.lif_id = 0x10005;    // only the low 16 bits select the LIF
            // A queue type in use adds two to the power of its third number: 1 << 3 = 8 here and 1
            // << 4 = 16 for entry 2, together the 24 expected below. Entry 3 would add 32 if its
            // zero second number did not rule it out.
            info.queue_info[0] = {0, 1, 3, 0, {}};
            info.queue_info[2] = {2, 2, 4, 0, {}};
            info.queue_info[3] = {3, 0, 5, 0, {}};    // not used: adds nothing
            qdx_lif_spec_s spec;
            api::impl::lif_spec_from_info(&spec, &info);
            EXPECT_EQ(spec.id, 5);
            EXPECT_EQ(spec.qcount, 24u);
            EXPECT_EQ(spec.cos_bmp, c.cos_bmp) << c.name;
            EXPECT_EQ(spec.tx_sched_table_offset, sdk::platform::LIF_TX_SCHED_NONE);
            EXPECT_EQ(spec.key_byte, 0);
        }
    });
}

// Ids must be unique in the store even when the keys differ, so an insert that fails on the id
// must not leave the new key behind either.
TEST_F(PipelineTest, LifStoreRefusesASecondLifWithTheSameId)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        vamir_lif_impl *first = made_lif({.id = 30, .type = 1}, &spec);
        ASSERT_NE(first, nullptr);
        spec.key.id[5] = 0xEE;    // another key, the same id
        auto *second = api::impl::lif_impl::factory(&spec);
        EXPECT_EQ(lif_impl_db()->insert(second), sdk::SDK_RET_ENTRY_EXISTS);
        EXPECT_TRUE(logged("Failed to insert lif " + std::string(spec.key.str()) +
                           ", id 30 to lif db, err 5"));
        // Neither table keeps the refused LIF, nor does it count.
        EXPECT_EQ(lif_impl_db()->find(&second->key()), nullptr);
        EXPECT_EQ(lif_impl_db()->find(uint16_t{30}), first);
        EXPECT_EQ(lif_impl_db()->num_host_lifs(), 1u);
        // Removing a LIF that was refused must leave id 30 alone, since that entry belongs to the
        // first LIF. A removal that went by id without checking the object would drop the wrong
        // one.
        lif_impl_db()->remove(second);
        EXPECT_EQ(lif_impl_db()->find(uint16_t{30}), first);
        api::impl::lif_impl::destroy(second);

        lif_impl_db()->remove(first);
        EXPECT_EQ(lif_impl_db()->find(uint16_t{30}), nullptr);
        EXPECT_EQ(lif_impl_db()->find(&first->key()), nullptr);
        EXPECT_EQ(lif_impl_db()->num_host_lifs(), 0u);
    });
}

// A name keeps at most fifteen characters plus its terminator, both on the way through the spec
// and when set_name is called directly.
TEST_F(PipelineTest, LifNameIsCutToFifteenCharactersAndTerminated)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 3, .type = 6, .name = "a-name-of-twenty-chars"},
                                       &spec);
        ASSERT_NE(lif, nullptr);
        EXPECT_STREQ(spec.name, "a-name-of-twent");
        EXPECT_STREQ(lif->name(), "a-name-of-twent");

        struct name_case_s {
            const char *given, *kept;
        };
        // The cases share one LIF, so order matters: "eth0" replaces a longer name and would show
        // the old tail if it were not terminated, and the empty name must clear what the case
        // before it left. Lengths 15 and 16 sit on either side of the limit.
        for (const name_case_s c : {name_case_s{"eth0", "eth0"},
                                    {"fifteen-charact", "fifteen-charact"},
                                    {"sixteen-characte", "sixteen-charact"},
                                    {"", ""}}) {
            // The name alone on the heap: no byte past it may be read.
            auto copy = std::make_unique<char[]>(strlen(c.given) + 1);
            strcpy(copy.get(), c.given);
            lif->set_name(copy.get());
            EXPECT_STREQ(lif->name(), c.kept) << c.given;
        }
    });
}

// The first non-VF host LIF takes a pair of lports and leaves the second one for the next such
// LIF. With base N, LIF 1 gets N, the VF gets N+2, LIF 3 gets the waiting N+1, and LIFs 4 and 5 go
// on with N+3 and N+4.
TEST_F(PipelineTest, FirstTwoHostLifsShareTwoLportsAllocatedTogether)
{
    in_own_process([] {
        bring_up();
        struct lport_case_s {
            lif_test::lif_args_s lif;
            uint32_t lport_after_first;
        };
        // A VF and a CPU LIF between them take lports of their own.
        const lport_case_s cases[] = {
            {{.id = 1, .type = 1}, 0},
            {{.id = 2, .type = 1, .is_vf = 1}, 2},
            {{.id = 3, .type = 1}, 1},
            {{.id = 4, .type = 1}, 3},
            {{.id = 5, .type = 6}, 4},
        };
        uint32_t first = 0;
        for (const lport_case_s &c : cases) {
            qdx_lif_spec_s spec;
            vamir_lif_impl *lif = made_lif(c.lif, &spec);
            ASSERT_NE(lif, nullptr);
            // Offsets are counted from the first LIF's lport, so the test does not depend on how
            // many lports were taken during bring-up.
            if (c.lif.id == 1) {
                first = lif->lport();
            }
            EXPECT_EQ(lif->lport(), first + c.lport_after_first) << "lif " << c.lif.id;
        }
        EXPECT_TRUE(logged("lif 3 created with lport " + std::to_string(first + 1) +
                           ", pinned_if 0"));
        // The VF counts as a host LIF, the type 6 one does not.
        EXPECT_EQ(lif_impl_db()->num_host_lifs(), 4u);
    });
}

TEST_F(PipelineTest, LifWithoutAnLportKeepsNothingAndProgramsNothing)
{
    in_own_process([] {
        bring_up();
        // One lport left: not enough for the first two host LIFs' pair.
        sdk::lib::rte_indexer *lports = api::impl::g_qdx_impl_state.if_impl_db()->lport_idxr();
        uint32_t taken;
        // Drains the indexer until alloc fails. The free below relies on the failing call leaving
        // taken unchanged, so that it still names the last lport handed out.
        while (lports->alloc(&taken) == sdk::SDK_RET_OK) {
        }
        ASSERT_EQ(lports->free(taken), sdk::SDK_RET_OK);

        sdk::platform::lif_info_s info = lif_test::info_of({.id = 7, .type = 1});
        qdx_lif_spec_s spec;
        api::impl::lif_spec_from_info(&spec, &info);
        // The steps of made_lif are done by hand here, because that helper expects init_lif_info
        // to succeed.
        auto *host = static_cast<vamir_lif_impl *>(api::impl::lif_impl::factory(&spec));
        ASSERT_EQ(lif_impl_db()->insert(host), sdk::SDK_RET_OK);
        EXPECT_EQ(host->init_lif_info(&info), sdk::SDK_RET_NO_RESOURCE);
        EXPECT_TRUE(logged("Failed to alloc lport for lif 7, err 6"));
        EXPECT_EQ(host->lport(), vamir_lif_impl::NO_LPORT);
        EXPECT_EQ(sdk::test::unpacked(host->info().lif_id), 0u);
        // A failed pair allocation must not hold on to half of the pair, or the last lport would
        // be lost to later LIFs.
        EXPECT_FALSE(lports->is_index_allocated(taken));

        // The caller takes the LIF out again; its creation then writes
        // nothing over another LIF's entries.
        lif_impl_db()->remove(host);
        EXPECT_EQ(lif_impl_db()->find(uint16_t{7}), nullptr);
        uint32_t entries = mapping_entries();
        api::impl::lif_impl::destroy(host);

        // The lport left still serves a LIF that needs one.
        qdx_lif_spec_s cpu_spec;
        vamir_lif_impl *cpu = made_lif({.id = 8, .type = 6}, &cpu_spec);
        ASSERT_NE(cpu, nullptr);
        EXPECT_EQ(cpu->lport(), taken);
        EXPECT_EQ(mapping_entries(), entries);
    });
}

// Such LIFs can still be stored and described; it is create that turns them down with an invalid
// argument. Type 9 differs: its create succeeds, yet it writes no entry either.
TEST_F(PipelineTest, LifTypesThePipelineDoesNotProgramWriteNothing)
{
    in_own_process([] {
        bring_up();
        uint32_t entries = mapping_entries();
        uint16_t id = 100;
        for (uint32_t type : {0u, 7u, 8u, 10u, 12u, 13u, 15u, 16u, 255u}) {
            qdx_lif_spec_s spec;
            // Each LIF needs a fresh id, since the store refuses one already present.
            vamir_lif_impl *lif = made_lif({.id = id++, .type = type}, &spec);
            ASSERT_NE(lif, nullptr);
            EXPECT_EQ(lif->create(&spec), sdk::SDK_RET_INVALID_ARG) << "type " << type;
            EXPECT_FALSE(lif->is_mgmt());
        }
        qdx_lif_spec_s spec;
        vamir_lif_impl *noop = made_lif({.id = id, .type = 9}, &spec);
        ASSERT_NE(noop, nullptr);
        EXPECT_EQ(noop->create(&spec), sdk::SDK_RET_OK);
        EXPECT_EQ(mapping_entries(), entries);
    });
}

// Both LIFs are made before either is created, because each one's entry names the other's lport.
// The first create reports success but writes nothing, even though its peer is already in the
// store with an lport; the second create programs both sides.
TEST_F(PipelineTest, PeerToPeerPairIsProgrammedByItsSecondLif)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s a_spec, b_spec;
        vamir_lif_impl *a = made_lif({.id = 20, .type = 11, .peer_id = 21}, &a_spec);
        vamir_lif_impl *b = made_lif({.id = 21, .type = 11, .peer_id = 20}, &b_spec);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        uint32_t entries = mapping_entries();
        EXPECT_EQ(a->create(&a_spec), sdk::SDK_RET_OK);
        EXPECT_EQ(mapping_entries(), entries);
        EXPECT_TRUE(a->is_mgmt());

        EXPECT_EQ(b->create(&b_spec), sdk::SDK_RET_OK);
        // Four entries are one lif_mapping and one output_mapping for each of the two LIFs.
        EXPECT_EQ(mapping_entries(), entries + 4);
        // The pair is checked in both directions: each LIF keeps its own lport as source and is
        // pinned to the lport of its peer.
        for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
            qdx_tbl_lif_mapping_spec_t mapping = lif_mapping_at(from->id());
            const auto &m = mapping.action_params.lif_mapping;
            EXPECT_EQ(sdk::test::unpacked(m.src_lport), from->lport());
            EXPECT_EQ(sdk::test::unpacked(m.pinned_lport), to->lport());
            EXPECT_EQ(m.pinned_p2p, 1);
            EXPECT_EQ(sdk::test::unpacked(m.l2seg), 0);
            qdx_tbl_output_mapping_spec_t output = output_mapping_at(from->lport());
            const auto &o = output.action_params.output_mapping_a;
            EXPECT_EQ(sdk::test::unpacked(o.dst_lif), from->id());
            EXPECT_EQ(o.nports, 1);
            EXPECT_EQ(o.p4plus_app_id, 1);
            EXPECT_EQ(o.egress_port1, 5);
        }
    });
}

}    // namespace
