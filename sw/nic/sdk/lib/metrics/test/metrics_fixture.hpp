// The table API uses the process's one segment, so every test runs its
// body in a child process, with a card root and a schema directory of its
// own; the card's memory is reached through the accessor table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "segment_fixture.hpp"

namespace metrics_test {

class MetricsApiTest : public CardRootTest {
protected:
    void SetUp() override
    {
        CardRootTest::SetUp();
        made(sdk::metrics::METRICS_SHM_NAME);
        setenv(sdk::metrics::METRICS_CONFIG_PATH_ENV, root_.path().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv(sdk::metrics::METRICS_CONFIG_PATH_ENV);
        CardRootTest::TearDown();
    }

    // A schema file with one table of the given fields.
    void write_schema(const std::string &file, const std::string &table,
                      const std::vector<std::string> &fields)
    {
        std::ofstream out(root_.path() + "/" + file);
        out << R"({"Messages": [{"Name": "other", "Fields": [{"Name": "x"}]}, {"Name": ")"
            << table << R"(", "Fields": [)";
        for (size_t i = 0; i < fields.size(); i++) {
            out << (i ? ", " : "") << R"({"Name": ")" << fields[i] << R"("})";
        }
        out << "]}]}";
    }

    static sdk::metrics::metrics_table_t *created(const std::string &table, int32_t type,
                                                  const std::string &file)
    {
        sdk::metrics::schema_t schema{table, type, file};
        return static_cast<sdk::metrics::metrics_table_t *>(sdk::metrics::create(&schema));
    }

    // Card memory for counter blocks, written through the accessor table.
    static uint64_t card_block(int n) { return cardsim::HBM_BASE_ADDR + 0x100000 + n * 1024; }
    static void write_counters(uint64_t addr, const std::vector<uint64_t> &values)
    {
        ASSERT_EQ(sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr),
                  sdk::lib::PAL_RET_OK);
        ASSERT_EQ(sdk::lib::gl_pal_info.mem_write(
                      addr, reinterpret_cast<const uint8_t *>(values.data()),
                      static_cast<uint32_t>(values.size() * 8), 0),
                  0);
    }
    static void *address(uint64_t addr) { return reinterpret_cast<void *>(addr); }
};

inline sdk::metrics::counters_t
counters (std::initializer_list<std::pair<const char *, uint64_t>> pairs)
{
    sdk::metrics::counters_t out;
    for (const auto &p : pairs) {
        out.emplace_back(p.first, p.second);
    }
    return out;
}

}    // namespace metrics_test
