// The API core's stores by module, table and version.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "api/impl/qdx_store.hpp"
#include "impl_trace_capture.hpp"
#include "sdk/test/support.hpp"

namespace {

using sdk::lib::shmstore;

class QdxStore : public ::testing::Test {
protected:
    void SetUp() override { setenv(shmstore::DIR_ENV, dir_.path().c_str(), 1); }
    void TearDown() override
    {
        shmstore::destroy(store_);
        unsetenv(shmstore::DIR_ENV);
    }

    sdk::test::temp_dir dir_{"qdx_store_test"};
    impl_trace_capture trace_;
    shmstore *store_ = nullptr;
};

TEST_F(QdxStore, CreateNamesTheStoreByModuleTableAndVersion)
{
    store_ = qdx_store_init("m", "t", 3, 4096, true);
    ASSERT_NE(store_, nullptr);
    EXPECT_STREQ(store_->name(), "m_t_v3");
    EXPECT_EQ(store_->size(), 4096u);
    EXPECT_TRUE(shmstore::exists("m_t_v3"));
    // The next instance opens what this one created.
    shmstore *again = qdx_store_init("m", "t", 3, 0, false);
    EXPECT_NE(again, nullptr);
    shmstore::destroy(again);
}

TEST_F(QdxStore, NullNamesGiveNullSilently)
{
    EXPECT_EQ(qdx_store_init("m", nullptr, 3, 4096, true), nullptr);
    EXPECT_EQ(qdx_store_init(nullptr, "t", 3, 4096, true), nullptr);
    EXPECT_TRUE(trace_.messages().empty());
}

TEST_F(QdxStore, FailuresGiveNullAndSayWhy)
{
    EXPECT_EQ(qdx_store_init("m", "t", 9, 4096, false), nullptr);
    EXPECT_TRUE(trace_.logged("open store m_t_v9 failed, err"));
    // A name of 256 characters does not fit in its 256 bytes with its
    // terminating zero: no store is made.
    std::string table(251, 'x');
    EXPECT_EQ(qdx_store_init("m", table.c_str(), 1, 4096, true), nullptr);
    EXPECT_TRUE(trace_.logged("is too long"));
    EXPECT_FALSE(shmstore::exists(("m_" + table + "_v1").c_str()));
}

}    // namespace
