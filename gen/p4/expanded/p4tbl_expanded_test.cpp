// The expansion of the table description holds the generated names, one
// declaration to a line, and nothing from outside the project.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads the whole file at P4TBL_EXPANDED anew on each call; one that cannot be opened gives an
// empty string, not an error.
std::string
expanded (void)
{
    std::ifstream in(P4TBL_EXPANDED);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(p4tbl_expanded, holds_the_generated_declarations)
{
    const std::string text = expanded();
    // The other two tests pass on an empty text, so a missing or empty expansion fails only here.
    ASSERT_FALSE(text.empty()) << P4TBL_EXPANDED;
    // Matched character for character, so a change of spacing or of the table's number 6 fails
    // too.
    for (const char *name : {"struct __attribute__((packed)) registered_mac_swkey_t",
                             "qdx_tbl_registered_mac_create(qdx_tbl_registered_mac_spec_t *spec);",
                             "registered_mac_entry_write(", "inline constexpr layout_s layouts[]",
                             "P4TBL_ID_REGISTERED_MAC = 6,"}) {
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

TEST(p4tbl_expanded, one_declaration_to_a_line)
{
    std::istringstream lines(expanded());
    std::string line;
    while (std::getline(lines, line)) {
        // Two functions of one table stand in for the rest: both names on one line mean that
        // declarations were run together.
        if (line.find("qdx_tbl_registered_mac_create") != std::string::npos) {
            EXPECT_EQ(line.find("qdx_tbl_registered_mac_read"), std::string::npos) << line;
        }
    }
}

TEST(p4tbl_expanded, leaves_the_standard_library_out)
{
    EXPECT_EQ(expanded().find("namespace std"), std::string::npos);
}

}    // namespace
