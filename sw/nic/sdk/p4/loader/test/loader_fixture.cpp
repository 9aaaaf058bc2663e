/*
 * Builds the programs and set directories that the loader's tests use, loads them, and reads back
 * base addresses, card memory and the logged memory writes. The loader registry and the
 * program_info table outlive a test, so teardown empties both, while setup resets the simulated
 * chip and starts its log.
 */
#include "loader_fixture.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/trace.hpp"
#include "vskisa/vskisa.hpp"

namespace loader_test {

mpu_elf_program_s
program (size_t size, std::vector<mpu_elf_label_s> labels,
         std::vector<std::pair<std::string, uint64_t>> params)
{
    mpu_elf_program_s p{VESK_MPU_MACHINE, std::vector<uint8_t>(size, 0xA5), std::move(labels),
                        {}, {}};
    for (const auto &[name, offset] : params) {
        // Each field is 8 bytes wide, so a parameter at offset 16 needs a program of at least 24
        // bytes.
        p.relocs.push_back({name, offset, R_VESK_64, 0});
    }
    return p;
}

std::vector<uint8_t>
card_bytes (uint64_t addr, size_t len)
{
    std::vector<uint8_t> bytes(len);
    EXPECT_EQ(sdk::lib::pal_mem_rd(addr, bytes.data(), len, 0), sdk::lib::PAL_RET_OK);
    return bytes;
}

void
LoaderTest::SetUp()
{
    chipsim::reset();
    chipsim::log_start();
}

void
LoaderTest::TearDown()
{
    sdk::p4::p4_cleanup();
    // Cleanup drops the sets but leaves their handles behind with null sets; clearing the map
    // removes those too.
    sdk::p4::loader_instances.clear();
    sdk::platform::utils::program_info::destroy(
        sdk::platform::utils::program_info::factory(nullptr));
}

std::string
LoaderTest::make_set (const std::string &set,
                      const std::vector<std::pair<std::string, mpu_elf_program_s>> &progs)
{
    std::filesystem::path d = dir_ / set;
    std::filesystem::create_directories(d);
    for (const auto &[name, prog] : progs) {
        EXPECT_TRUE(mpu_elf_write(prog, (d / name).string()));
    }
    return d.string();
}

void
LoaderTest::load (const char *handle, const std::string &dir, uint64_t base,
                  std::vector<sdk::p4::p4_param_info_t> params, sdk::p4::mpu_pgm_sort_t sort_fn)
{
    std::string path = dir;
    // A failed ASSERT returns from this helper alone, so the calling test still runs on.
    ASSERT_EQ(sdk::p4::p4_load_mpu_programs(handle, path.data(), base, 0, params.data(),
                                            static_cast<int>(params.size()), sort_fn, false),
              sdk::SDK_RET_OK);
}

uint64_t
LoaderTest::base_of (const char *handle, const std::string &prog)
{
    std::string name = prog;
    uint64_t base = 0;
    // A failed lookup is reported here and the result is then 0, which is also a valid load
    // address.
    EXPECT_EQ(sdk::p4::p4_program_to_base_addr(handle, name.data(), &base), sdk::SDK_RET_OK)
        << prog;
    return base;
}

std::vector<chipsim::call_s>
mem_writes (void)
{
    std::vector<chipsim::call_s> writes;
    for (auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::MEM_WRITE) {
            writes.push_back(std::move(c));
        }
    }
    return writes;
}


}    // namespace loader_test

