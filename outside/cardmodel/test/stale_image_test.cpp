// Its own program: the process's card must not be mapped before the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "cardsim/card.hpp"

namespace {

TEST(StaleImage, AnImageOfAnotherLayoutIsLaidOutAgainWithItsSizes)
{
    std::string path = cardsim::card::image_path(), err;
    cardsim::create_params_s params;
    params.phys_mem_size = 0x80000000ull;
    ASSERT_TRUE(cardsim::card::create(path, params, err)) << err;
    // What an older build left: the same header, an older layout version.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const uint32_t old_version = 1;
    ASSERT_EQ(pwrite(fd, &old_version, sizeof(old_version),
                     offsetof(cardsim::image_header_s, version)),
              static_cast<ssize_t>(sizeof(old_version)));
    close(fd);
    ASSERT_EQ(cardsim::card::open(path, err), nullptr);

    cardsim::card *c = cardsim::card::instance();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->header().version, old_version);
    EXPECT_EQ(c->header().phys_mem_size, params.phys_mem_size);
    EXPECT_NE(c->section("board", 64), nullptr);
}

}    // namespace
