/*
 * Writes small program-information JSON files to a temporary directory and checks which entry
 * counters eth_stage0_pcs_from_file derives from them and which texts it refuses. label() builds
 * one symbol, program() wraps symbols, and info() joins a receive and a transmit program, with one
 * variable offset so that a case can spoil a single entry.
 */
#include "pktengine/eth_programs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sdk/test/support.hpp"

namespace pktengine::test {

namespace {

// A label as the loader lists it: its byte offset in the program.
std::string
label (const char *name, uint64_t addr)
{
    // addr_hex stays 0x0 whatever addr is, so the expected counters come out only if the decimal
    // addr is read.
    return std::string("{\"name\": \"") + name + "\", \"addr\": \"" + std::to_string(addr) +
           "\", \"addr_hex\": \"0x0\"}";
}

std::string
program (const char *name, const std::string &labels)
{
    return std::string("{\"name\": \"") + name +
           "\", \"base_addr\": \"4096\", \"end_addr\": \"8191\", \"symbols\": [" + labels +
           "], \"params\": []}";
}

// The program information with the transmit program's time-stamping entry
// at tx_hwstamp bytes.
std::string
info (uint64_t tx_hwstamp)
{
    return "{\"programs\": [" +
           program("rxdma_stage0.bin", label("rxdma_stage0", 0) + ", " +
                                           label("__eth_rx_app_header_trampoline", 8) + ", " +
                                           label("hwstamp_eth_rx_stage0", 24)) +
           ", " +
           program("txdma_stage0.bin",
                   label("__eth_tx_fetch_desc_trampoline", 8) + ", " +
                       label("hwstamp_eth_tx_stage0", tx_hwstamp) + ", " +
                       label("cryptodev_symm_sq_stage0", 80)) +
           "]}";
}

TEST(EthPrograms, TheEntriesComeFromTheProgramInformationFile)
{
    sdk::test::temp_dir dir("eth-programs");
    const std::string file = dir.path() + "/mpu_prog_info.json";
    eth_stage0_pcs_s pcs{};
    EXPECT_FALSE(eth_stage0_pcs_from_file(file, &pcs)) << "no file yet";

    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next line reads it.
    std::ofstream(file) << info(24);
    ASSERT_TRUE(eth_stage0_pcs_from_file(file, &pcs));
    // A counter is the byte offset divided by 8: 8 gives 1, 24 gives 3. The base_addr of 4096 does
    // not enter into it.
    EXPECT_EQ(pcs.rx[0], 1);
    EXPECT_EQ(pcs.rx[1], 3);
    EXPECT_EQ(pcs.tx[0], 1);
    EXPECT_EQ(pcs.tx[1], 3);

    // Offset 20 is no multiple of 8, and 2048 / 8 = 256 is one more than a byte holds.
    struct case_s {
        const char *name;
        std::string text;
    } refused[] = {
        {"half written", info(24).substr(0, info(24).size() / 2)},
        {"a label between instructions", info(20)},
        {"a label beyond a one-byte counter", info(8 * 256)},
        {"an entry missing", "{\"programs\": [" + program("rxdma_stage0.bin", "") + "]}"},
    };
    for (const case_s &c : refused) {
        std::ofstream(file, std::ios::trunc) << c.text;
        EXPECT_FALSE(eth_stage0_pcs_from_file(file, &pcs)) << c.name;
    }
}

}    // namespace

}    // namespace pktengine::test
