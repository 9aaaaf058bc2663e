// Chosen values in the simulated card's register file for the commands'
// tests, on a card cleared for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbusctl/cmd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/captured.hpp"

namespace hostbusctl_test {

using sdk::test::captured;
using sdk::test::captured_s;

inline void
card_clear (void)
{
    std::string err;
    cardsim::card *c = cardsim::card::instance();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->reset(err)) << err;
}

// `width` bits of value from bit `lo` on, in words lowest first.
inline void
set_word_bits (uint32_t *words, unsigned lo, unsigned width, uint64_t value)
{
    for (unsigned i = 0; i < width; i++) {
        const unsigned bit = lo + i;
        words[bit / 32] = (words[bit / 32] & ~(1u << bit % 32)) |
                          static_cast<uint32_t>((value >> i) & 1) << bit % 32;
    }
}

inline void
write_words (uint64_t addr, const std::vector<uint32_t> &words)
{
    ASSERT_EQ(sdk::lib::pal_reg_wr32w(addr, words.data(), static_cast<uint32_t>(words.size())),
              sdk::lib::PAL_RET_OK);
}

// The text's lines without their line ends.
inline std::vector<std::string>
lines_of (const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

// A command line as the program runs it, in a process that has not
// attached to the device layer yet (the test's process may have).
inline int
run_line (const std::string &line)
{
    pciehdev_close();
    return hostbusctl::cmd_run(line.c_str());
}

// The line run in a child process.
inline captured_s
run (const std::string &line)
{
    return captured([&] { return run_line(line); });
}

}    // namespace hostbusctl_test
