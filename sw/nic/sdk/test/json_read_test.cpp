/*
 * Checks the JSON readers for text, files and streams: their limits on nesting and size, what a
 * refused input does to the caller's tree, and the source name in errors. The limit tests pass
 * text through refusal, which turns the outcome into a string, empty when the text parses. The
 * file tests write into a temporary directory and call json_read directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "sdk/json_read.hpp"
#include "sdk/test/support.hpp"

using boost::property_tree::json_parser_error;
using boost::property_tree::ptree;

namespace {

// Builds arrays inside each other around an empty innermost one: nested(3) is "[[[]]]".
std::string
nested (std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

// The message of the error json_parse raises for text, or "" when it
// parses.
std::string
refusal (const std::string &text, const std::string &name = "f.json")
{
    // The tree is thrown away; the message is what counts. An exception of another type is not
    // caught and fails the test.
    ptree tree;
    try {
        sdk::json_parse(text, tree, name);
    } catch (const json_parser_error &e) {
        return e.what();
    }
    return "";
}

TEST(JsonRead, RefusesNestingBeyondTheLimitOutsideStrings)
{
    const std::string deep_in_string = "\"" + std::string(100, '[') + "\"";
    // Depth counts the levels open at one moment: "[" + nested(60) + "," + nested(60) + "]" opens
    // 121 arrays but is at most 61 deep. In the escaped-quote case, a scanner that ended the
    // string at \" would count the 100 brackets after it.
    const struct {
        const char *name;
        std::string text;
        const char *refusal;    // part of the message; "" for accepted text
    } cases[] = {
        {"at the limit", nested(sdk::JSON_MAX_DEPTH), ""},
        {"one beyond", nested(sdk::JSON_MAX_DEPTH + 1),
         "f.json(1): nested deeper than the limit of 64 levels"},
        {"far beyond", nested(100000), "limit of 64 levels"},
        {"objects count too",
         [] {
             std::string t;
             // The <= opens one object more than the limit, 65 for a limit of 64, matching the
             // closing braces below.
             for (std::size_t i = 0; i <= sdk::JSON_MAX_DEPTH; i++) {
                 t += "{\"a\":";
             }
             return t + "1" + std::string(sdk::JSON_MAX_DEPTH + 1, '}');
         }(),
         "limit of 64 levels"},
        {"the line of the level beyond", "[\n" + nested(sdk::JSON_MAX_DEPTH), "f.json(2)"},
        {"closed levels do not add up", "[" + nested(60) + "," + nested(60) + "]", ""},
        {"brackets inside strings", "[" + deep_in_string + "]", ""},
        {"an escaped quote keeps the string open",
         R"(["\")" + std::string(100, '[') + R"(\\", "\\"])", ""},
        {"malformed text is the parser's to report", "[1,", "f.json(1): expected value"},
    };
    for (const auto &c : cases) {
        std::string got = refusal(c.text);
        // Accepted text needs its own comparison, because find("") succeeds on any message.
        if (*c.refusal == '\0') {
            EXPECT_EQ(got, "") << c.name;
        } else {
            EXPECT_NE(got.find(c.refusal), std::string::npos) << c.name << ": " << got;
        }
    }
}

TEST(JsonRead, RefusesTextBeyondTheSizeLimit)
{
    // Valid JSON, padded to a size: only the limit can refuse it.
    auto padded = [](std::size_t size) { return "[1" + std::string(size - 3, ' ') + "]"; };
    // Padding is size - 3 spaces, as "[", "1" and "]" take three bytes; the text is thus exactly
    // at the limit here and one byte over it below.
    EXPECT_EQ(refusal(padded(sdk::JSON_MAX_BYTES)), "");
    EXPECT_NE(refusal(padded(sdk::JSON_MAX_BYTES + 1)).find("larger than the limit of 4194304"),
              std::string::npos);
}

TEST(JsonRead, ARefusedFileLeavesTheTreeAsItWas)
{
    sdk::test::temp_dir dir("json_read_test");
    std::string path = dir.path() + "/deep.json";
    // The unnamed stream is flushed and closed at the end of the statement, so the read below sees
    // the whole file.
    std::ofstream(path) << nested(100000);
    ptree tree;
    tree.put("kept", "1");
    EXPECT_THROW(sdk::json_read(path, tree), json_parser_error);
    EXPECT_EQ(tree.get<std::string>("kept"), "1");

    std::ofstream(path) << R"({"a": [1, {"b": null}]})";
    sdk::json_read(path, tree);
    // A successful read replaces the whole tree instead of merging into it, so the earlier key is
    // gone.
    EXPECT_FALSE(tree.get_child_optional("kept"));
    // Array elements are children in order, so back() is the object; a JSON null is stored as the
    // text "null".
    EXPECT_EQ(tree.get_child("a").back().second.get<std::string>("b"), "null");
}

TEST(JsonRead, FilesAndStreamsNameTheSourceInTheirErrors)
{
    sdk::test::temp_dir dir("json_read_test");
    std::string path = dir.path() + "/bad.json";
    std::ofstream(path) << "{\n\"a\": }";
    ptree tree;
    // The readers are stored as lambdas and run in the loop below, inside its try block. The
    // malformed file lacks its value on the second line, hence "(2)"; a file that cannot be opened
    // has no line to name.
    const struct {
        const char *name;
        std::function<void()> read;
        std::string message;
    } cases[] = {
        {"malformed file", [&] { sdk::json_read(path, tree); }, path + "(2): expected value"},
        {"missing file", [&] { sdk::json_read(path + ".none", tree); },
         path + ".none: cannot open file"},
        {"stream",
         [&] {
             std::istringstream in("[");
             sdk::json_read(in, tree, "the stream");
         },
         "the stream(1): expected value"},
        // An endless file stops at the limit.
        {"endless file", [&] { sdk::json_read("/dev/zero", tree); },
         "/dev/zero: larger than the limit"},
    };
    for (const auto &c : cases) {
        try {
            c.read();
            // Reached when the read did not throw; without it such a case would pass unnoticed.
            ADD_FAILURE() << c.name << " was read";
        } catch (const json_parser_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

}    // namespace
