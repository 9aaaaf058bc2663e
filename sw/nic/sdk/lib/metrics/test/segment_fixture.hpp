// Each test gets a card root of its own, so its key files (and with them
// the System V keys) are new; the segments it made go at its end.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/test/support.hpp"

namespace metrics_test {

// The System V id of a segment keyed by the key file at path, or -1.
inline int
segment_id (const std::string &path)
{
    return shmget(ftok(path.c_str(), 1), 0, 0);
}

inline void
remove_segment (const std::string &path)
{
    int id = segment_id(path);
    if (id >= 0) {
        shmctl(id, IPC_RMID, nullptr);
    }
}

class CardRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root_.path() + sdk::metrics::SHM_RUN_DIR);
        setenv(sdk::CARD_ROOT_ENV, root_.path().c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto &name : segments_) {
            remove_segment(sdk::metrics::Shm::KeyFile(name));
        }
        unsetenv(sdk::CARD_ROOT_ENV);
    }

    // Records a segment to remove at the end and gives its name back.
    std::string made(const std::string &name)
    {
        segments_.push_back(name);
        return name;
    }

    // Runs body in a child process, whose failures decide the result.
    template <typename Body>
    void in_child(Body body)
    {
        EXPECT_EQ(sdk::test::in_child([&] {
                      body();
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  }),
                  0);
    }

    sdk::test::temp_dir root_{"metrics_test"};
    std::vector<std::string> segments_;
};

// A mapped segment of this test's own.
class MappedSegmentTest : public CardRootTest {
protected:
    static constexpr int32_t SIZE = 4 << 20;

    void SetUp() override
    {
        CardRootTest::SetUp();
        shm_ = std::make_shared<sdk::metrics::Shm>();
        const std::string name =
            made(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(shm_->MemMap(name, SIZE).IsOK());
    }

    sdk::metrics::shm_header_t *header(void) const
    {
        return reinterpret_cast<sdk::metrics::shm_header_t *>(shm_->Base());
    }
    // The free chunks of a class, to see an entry's chunk come back.
    int32_t free_chunks(int cls) const { return header()->pool.lists[cls].num_free_chunks; }

    sdk::metrics::ShmPtr shm_;
};

}    // namespace metrics_test
