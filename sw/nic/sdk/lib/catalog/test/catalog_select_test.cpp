#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "catalog_fixture.hpp"
#include "sdk/card_root.hpp"
#include "sdk/test/fru_image.hpp"

using sdk::lib::catalog;

namespace {

class CatalogSelectTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        board_->env = sdk::lib::PAL_ENV_HW;
        set_part_number("68-0015-02 01");
    }

    void set_part_number(const std::string &part_number)
    {
        fru_test::spec_s spec;
        spec.board[3] = fru_test::text(part_number);
        fru_test::bytes_t image = fru_test::build(spec);
        memcpy(board_->fru, image.data(), image.size());
        board_->fru_size = static_cast<uint32_t>(image.size());
    }

    // The FRU is read once per process: each choice is made by a new one.
    // Returns the name of the loaded file after the configuration
    // directory, or "" when factory gave nothing. With fresh_cache the FRU
    // is read anew, else the cache left in TMP_DIR serves it.
    std::string chosen(bool fresh_cache = true)
    {
        if (fresh_cache) {
            std::filesystem::remove(dir() + "/tmp/fru.json");
        }
        std::string out = dir() + "/chosen";
        pid_t pid = fork();
        if (pid == 0) {
            catalog *c = catalog::factory("", "");
            std::ofstream(out) << (c ? c->catalog_file.substr(conf().size() + 2) + " " +
                                           catalog::part_id
                                     : "");
            catalog::destroy(c);
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(CatalogSelectTest, PartNumberCpldAndSlotChooseTheFile)
{
    EXPECT_EQ(chosen(), "catalog_hw_68-0015.json 68-0015");

    // Only the CPLD id's low byte counts; a slot variant beats it.
    write("catalog_hw_68-0015_18.json", hw_catalog());
    write("catalog_hw_68-0015_3.json", hw_catalog());
    board_->cpld_id = 0x112;
    EXPECT_EQ(chosen(), "catalog_hw_68-0015_18.json 68-0015");
    board_->slot_id = 3;
    EXPECT_EQ(chosen(), "catalog_hw_68-0015_3.json 68-0015");
    board_->slot_id = 4;
    EXPECT_EQ(chosen(), "catalog_hw_68-0015_18.json 68-0015");
}

TEST_F(CatalogSelectTest, OtherPartNumbersAreUsedWholeOrByTheirOemPrefix)
{
    write("catalog_hw_ABC_7.json", hw_catalog());
    write("catalog_hw_P46653.json", hw_catalog());
    set_part_number("ABC_7");
    EXPECT_EQ(chosen(), "catalog_hw_ABC_7.json ABC_7");
    set_part_number("P46653-001");
    EXPECT_EQ(chosen(), "catalog_hw_P46653.json P46653");
}

TEST_F(CatalogSelectTest, PartIdsNameAFileOnlyInsideTheDirectory)
{
    const struct {
        const char *part_number;
        const char *id;    // nullptr: refused
    } cases[] = {
        {"A B", "A B"},
        {"ZX.2", "ZX.2"},
        {"X\xE9", "X\xC3\xA9"},    // Latin-1 in the FRU, UTF-8 in the name
        {"", nullptr},
        {"../../etc/passwd", nullptr},
        {".hidden", nullptr},
        {"x/y", nullptr},
        {"A\tB", nullptr},
        {"A\x7F", nullptr},
    };
    for (const auto &c : cases) {
        if (c.id) {
            write(std::string("catalog_hw_") + c.id + ".json", hw_catalog());
        }
        set_part_number(c.part_number);
        EXPECT_EQ(chosen(), c.id ? std::string("catalog_hw_") + c.id + ".json " + c.id : "")
            << c.part_number;
    }
    // A NUL, which the FRU's text cannot hold but its cache can, would cut
    // the name short.
    write("catalog_hw_A.json", hw_catalog());
    std::ofstream(dir() + "/tmp/fru.json") << R"({"part-number": "A\u0000B"})";
    EXPECT_EQ(chosen(false), "");
}

TEST_F(CatalogSelectTest, NoPartNumberOrNoCatalogForThePlatform)
{
    board_->fru_size = 0;
    EXPECT_EQ(chosen(), "");
    board_->env = sdk::lib::PAL_ENV_ZEBU;
    EXPECT_EQ(chosen(), "");
}

TEST_F(CatalogSelectTest, SimulationLoadsTheAsicCatalog)
{
    board_->env = sdk::lib::PAL_ENV_SIM;
    setenv("CONFIG_PATH", CONF_DIR, 1);
    unsetenv("ASIC");
    catalog *c = catalog::factory("", "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->catalog_file, std::string(CONF_DIR) + "//halde/catalog.json");
    EXPECT_EQ(c->board_type, "Ferrow100");
    catalog::destroy(c);
}

TEST_F(CatalogSelectTest, UnreadableCatalogEndsTheProcess)
{
    unsetenv("CONFIG_PATH");
    // The default directory lies below the card root, never at the real one.
    std::string dir = sdk::card_path("/nic/conf");
    ASSERT_NE(dir, "/nic/conf");
    // The trace goes to standard output; the death test reads standard error.
    EXPECT_DEATH((dup2(STDERR_FILENO, STDOUT_FILENO), catalog::factory("absent.json", "")),
                 "config file " + dir + "//absent.json has no read permissions");
}

}    // namespace
