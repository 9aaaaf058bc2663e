// What the loader's tests share: a trace hook that keeps the messages, a
// scratch directory for program sets, the simulated chip's log of memory
// writes, and a clean loader and program information table for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "chipsim/chipsim.hpp"
#include "loader_ctx.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"
#include "sdk/p4/loader.hpp"
#include "stageprogobj/mpu_elf_writer.hpp"

namespace loader_test {

// The chip memory writes of this test, in order.
std::vector<chipsim::call_s> mem_writes(void);

// A program of size bytes of 0xA5 with the given labels (name, offset)
// and parameter fields (name, offset, 8 bytes each).
mpu_elf_program_s program(size_t size, std::vector<mpu_elf_label_s> labels = {},
                          std::vector<std::pair<std::string, uint64_t>> params = {});

// Card memory, read back.
std::vector<uint8_t> card_bytes(uint64_t addr, size_t len);

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a program set directory of the given (file name, program) pairs.
    std::string make_set(const std::string &set,
                         const std::vector<std::pair<std::string, mpu_elf_program_s>> &progs);

    // Loads dir under handle without writing text, the usual way of the tests.
    void load(const char *handle, const std::string &dir, uint64_t base,
              std::vector<sdk::p4::p4_param_info_t> params = {},
              sdk::p4::mpu_pgm_sort_t sort_fn = nullptr);

    uint64_t base_of(const char *handle, const std::string &prog);

    // Whether a message containing text was logged.
    bool logged(const std::string &text) const { return trace_.logged(text); }

    sdk::test::trace_capture trace_{true};
    sdk::test::temp_dir scratch_{"stageloader_test"};
    std::filesystem::path dir_ = scratch_.path();
};

}    // namespace loader_test
