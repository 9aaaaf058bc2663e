/*
 * Checks the configuration store through its public calls, on real files in a temporary directory.
 * Files are seeded with set_child or as raw JSON, and results are read from both sides: through
 * the store's getters, and from the bytes, inode or mode on disk. Forked children play the other
 * processes that share a file. The store keeps one object per file and process, so an object
 * outlives a single call, and several checks depend on it noticing that its file was changed
 * behind it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sdk/json_read.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

using sdk::lib::config;
using ptree = boost::property_tree::ptree;

namespace {

using sdk::test::in_child;

class ConfigTest : public ::testing::Test {
protected:
    // Each test uses its own file, so each gets a fresh object.
    std::string file(const char *name) const { return dir_.path() + "/" + name; }

    static void write_text(const std::string &path, const std::string &text)
    {
        // The temporary stream closes at the end of the statement, so the whole text is in the
        // file before the store looks. The file is truncated in place and keeps its inode, unlike
        // a write by the store.
        std::ofstream(path) << text;
    }

    static std::string read_text(const std::string &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A leaf node holding text. The store writes it as a JSON string, so value("1") ends up as "1"
    // with its quotes.
    static ptree value(const std::string &text) { return ptree(text); }

    // The file's text without the white space outside strings.
    static std::string compact_text(const std::string &path)
    {
        std::string out;
        bool in_string = false, escaped = false;
        for (char c : read_text(path)) {
            if (in_string) {
                // Uses escaped as the previous character left it, so this must come before the
                // update below. In "a\\" the first backslash sets escaped and the second clears
                // it, so the quote that follows ends the string.
                in_string = escaped || c != '"';
                escaped = !escaped && c == '\\';
            } else if (c == '"') {
                in_string = true;
            } else if (isspace(static_cast<unsigned char>(c))) {
                continue;
            }
            out += c;
        }
        return out;
    }

    sdk::test::temp_dir dir_{"jsoncfg_test"};
};

// The first read creates the file with no bytes in it, and the later set_child shows that such a
// file counts as an empty tree, not as broken JSON.
TEST_F(ConfigTest, MissingFileIsCreatedEmptyAndWritableByItsOwner)
{
    std::string f = file("system-config.json");
    EXPECT_FALSE(config::get_child_optional(f, "hii"));

    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // The owner can reopen it; nobody outside the group can.
    EXPECT_EQ(st.st_mode & 0607, 0600u);

    ASSERT_EQ(config::set_child(f, "hii.oob_en", value("true")), sdk::SDK_RET_OK);
    ptree written;
    boost::property_tree::read_json(f, written);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(written.get<std::string>("hii.oob_en"), "true");
    // The write renamed a new file over the old one, so the mode has to be checked again.
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0607, 0600u);
}

TEST_F(ConfigTest, ProcessesSeeEachOthersWrites)
{
    std::string f = file("shared.json");
    ASSERT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_OK);
    EXPECT_EQ(config::get<int>(f, "a", 0), 1);

    // The child already holds its object (forked); it sees the parent's
    // next write and answers with its own.
    ASSERT_EQ(in_child([&] {
                  // The child's exit status is the verdict: 0 only when it read 1 and its own
                  // write succeeded.
                  return config::get<int>(f, "a", 0) == 1 &&
                                 config::set_child(f, "b", value("2")) == sdk::SDK_RET_OK
                             ? 0
                             : 1;
              }),
              0);
    // The parent's object still holds the tree from before the child's write; finding b means that
    // it saw the new version and read it again.
    EXPECT_EQ(config::get<int>(f, "a", 0), 1);
    EXPECT_EQ(config::get<int>(f, "b", 0), 2);

    ASSERT_EQ(config::set_child(f, "a", value("3")), sdk::SDK_RET_OK);
    EXPECT_EQ(in_child([&] { return config::get<int>(f, "a", 0); }), 3);
}

TEST_F(ConfigTest, ReaderNeverSeesAHalfWrittenFile)
{
    std::string f = file("busy.json");
    std::string big(16 * 1024, 'x');
    ptree payload;
    payload.put("blob", big);
    // Written before the fork, so data.blob exists for every read below, even one that runs ahead
    // of the writer's first round.
    ASSERT_EQ(config::set_child(f, "data", payload), sdk::SDK_RET_OK);

    pid_t writer = fork();
    if (writer == 0) {
        for (int i = 0; i < 50; i++) {
            payload.put("n", i);
            if (config::set_child(f, "data", payload) != sdk::SDK_RET_OK) {
                _exit(1);
            }
        }
        // Leaves without running the test framework's exit handlers or static destructors in the
        // child.
        _exit(0);
    }
    for (int i = 0; i < 200; i++) {
        // Starts as a failure, so the check below passes only if get really reports success.
        sdk::sdk_ret_t ret = sdk::SDK_RET_ERR;
        std::string blob = config::get<std::string>(f, "data.blob", "", &ret);
        ASSERT_EQ(ret, sdk::SDK_RET_OK);
        ASSERT_EQ(blob.size(), big.size());
    }
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ConfigTest, FailedWriteKeepsFileAndTreeAndReleasesTheLocks)
{
    std::string f = file("keep.json");
    ASSERT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_OK);
    std::string before = read_text(f);

    // The temporary file cannot be made while a directory holds its name.
    std::filesystem::create_directory(f + ".tmp");
    EXPECT_EQ(config::set_child(f, "a", value("2")), sdk::SDK_RET_ERR);
    EXPECT_EQ(config::erase(f, "a"), sdk::SDK_RET_ERR);
    EXPECT_EQ(read_text(f), before);
    // The new tree is kept only after a successful write, so the object must still answer 1 and
    // not the refused 2.
    EXPECT_EQ(config::get<int>(f, "a", 0), 1);

    std::filesystem::remove(f + ".tmp");
    // Another process can lock and write: nothing was left locked.
    EXPECT_EQ(in_child([&] { return config::set_child(f, "a", value("5")) != sdk::SDK_RET_OK; }),
              0);
    // The parent last saw a as 1. It must re-read the file before it applies its own change, or
    // this write would put the old value back over the child's 5.
    EXPECT_EQ(config::set_child(f, "b", value("6")), sdk::SDK_RET_OK);
    EXPECT_EQ(config::get<int>(f, "a", 0), 5);
}

TEST_F(ConfigTest, EraseRemovesEveryTopLevelMemberOfThatName)
{
    std::string f = file("erase.json");
    // A property tree keeps both members named k, so erase has to remove more than the first
    // match.
    write_text(f, R"({"k": "1", "k": "2", "x": {"k": "3"}, "y": "4"})");
    ASSERT_EQ(config::erase(f, "k"), sdk::SDK_RET_OK);
    EXPECT_FALSE(config::get_child_optional(f, "k"));
    EXPECT_EQ(config::get<int>(f, "x.k", 0), 3);

    // A dotted key is no path: nothing nested goes.
    ASSERT_EQ(config::erase(f, "x.k"), sdk::SDK_RET_OK);
    EXPECT_EQ(config::get<int>(f, "x.k", 0), 3);

    // An absent key still rewrites the file.
    struct stat before, after;
    ASSERT_EQ(stat(f.c_str(), &before), 0);
    ASSERT_EQ(config::erase(f, "absent"), sdk::SDK_RET_OK);
    ASSERT_EQ(stat(f.c_str(), &after), 0);
    // The inode is sure to differ: the store holds the version it last read open, so that number
    // cannot be reused for the new file.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(config::get<int>(f, "y", 0), 4);
}

TEST_F(ConfigTest, GetBoolConvertsNumbersAndWordsElseGivesTheDefault)
{
    std::string f = file("bools.json");
    write_text(f, R"({"one": "1", "t": "true", "spaced": " true ", "zero": "0",
                      "yes": "yes", "two": "2", "f": "false"})");
    // Where a value converts, def is usually the opposite of want, so that falling back to the
    // default would show. "yes" does not convert and is tried with both defaults to prove that def
    // comes back.
    const struct {
        const char *path;
        bool def;
        bool want;
    } cases[] = {
        {"one", false, true},  {"t", false, true},   {"spaced", false, true},
        {"zero", true, false}, {"f", true, false},   {"yes", false, false},
        {"yes", true, true},   {"two", false, false}, {"absent", true, true},
        {"absent", false, false},
    };
    for (const auto &c : cases) {
        sdk::sdk_ret_t ret = sdk::SDK_RET_ERR;
        EXPECT_EQ(config::get<bool>(f, c.path, c.def, &ret), c.want) << c.path;
        // An absent path or a value that does not convert is still an answer; ret reports only
        // failures of the store itself.
        EXPECT_EQ(ret, sdk::SDK_RET_OK) << c.path;
    }
}

TEST_F(ConfigTest, InvalidJsonGivesTheDefaultAndReportsTheFailure)
{
    std::string f = file("broken.json");
    write_text(f, "{ not json");
    for (bool def : {false, true}) {
        sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
        EXPECT_EQ(config::get<bool>(f, "hii.oob_en", def, &ret), def);
        EXPECT_EQ(ret, sdk::SDK_RET_ERR);
    }
    // A change needs the current tree, so a file that does not parse is refused and not replaced
    // by one holding only the new member.
    EXPECT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_ERR);

    // Once the file holds JSON again, the store works.
    write_text(f, R"({"hii": {"oob_en": "true"}})");
    EXPECT_TRUE(config::get<bool>(f, "hii.oob_en", false));
}

// The tree holds 2 and "2" as the same text, and [] and {} as the same empty node, so only the
// kinds kept beside it can tell them apart. The quotes and brackets inside the nested string check
// that scanning for kinds skips over string contents.
TEST_F(ConfigTest, ChangesKeepTheJsonTypesOfTheMembersTheyLeaveAlone)
{
    const struct {
        const char *key;
        const char *json;    // compact, as it must stay
    } members[] = {
        {"f", "false"},
        {"t", "true"},
        {"int", "2"},
        {"real", "-3.5"},
        {"exp", "1E+7"},
        {"nothing", "null"},
        {"empty_list", "[]"},
        {"empty_object", "{}"},
        {"text", R"("2")"},
        {"word", R"("false")"},
        {"list", R"([1,"1",null,[],{},[true]])"},
        {"nested", R"({"b":false,"deeper":{"n":0,"s":"a \"quoted\" [word]"}})"},
        {"unnamed_key", R"({"":1})"},
    };
    std::string f = file("types.json");
    std::string text = "{";
    for (const auto &m : members) {
        text += std::string("\"") + m.key + "\": " + m.json + ",\n";
    }
    // Each member above ends in a comma, so victim closes the list and also serves as the member
    // to erase.
    write_text(f, text + R"("victim": 1})");

    auto expect_kept = [&](const char *after) {
        // White space is dropped because the store lays the file out anew; key, value and quotes
        // must match exactly.
        std::string now = compact_text(f);
        for (const auto &m : members) {
            EXPECT_NE(now.find(std::string("\"") + m.key + "\":" + m.json), std::string::npos)
                << after << ": " << m.key << " in " << now;
        }
    };
    ASSERT_EQ(config::set_child(f, "added", value("3")), sdk::SDK_RET_OK);
    expect_kept("set_child");
    ASSERT_EQ(config::erase(f, "victim"), sdk::SDK_RET_OK);
    expect_kept("erase");
    // What a caller puts is a string, as ever.
    EXPECT_NE(compact_text(f).find(R"("added":"3")"), std::string::npos);
    EXPECT_EQ(compact_text(f).find("victim"), std::string::npos);

    // A change inside an object leaves its other members' types alone.
    ASSERT_EQ(config::set_child(f, "nested.deeper.s", value("x")), sdk::SDK_RET_OK);
    EXPECT_NE(compact_text(f).find(R"("nested":{"b":false,"deeper":{"n":0,"s":"x"}})"),
              std::string::npos);
}

// Parses the store's output and writes it again with Boost's indented writer; both texts must
// agree byte for byte, including layout, escapes and the final newline. This holds only because
// each leaf in the file is a string, since Boost's writer puts quotes around leaves.
TEST_F(ConfigTest, FilesOfStringsAreWrittenAsTheTreeWriterWritesThem)
{
    std::string f = file("strings.json");
    write_text(f, R"({"a": "1", "list": ["x", {"y": "z"}], "o": {"k": "v/\"w\""}})");
    ASSERT_EQ(config::set_child(f, "b", value("2")), sdk::SDK_RET_OK);
    ptree expected;
    std::istringstream in(read_text(f));
    boost::property_tree::read_json(in, expected);
    std::ostringstream out;
    boost::property_tree::write_json(out, expected, true);
    EXPECT_EQ(read_text(f), out.str());
}

TEST_F(ConfigTest, ChangesTheReadersWouldRefuseAreNotWritten)
{
    ptree deep = value("1");
    // With the root, one level beyond the readers' limit.
    for (std::size_t i = 0; i < sdk::JSON_MAX_DEPTH; i++) {
        ptree parent;
        parent.push_back({"", deep});
        deep.swap(parent);
    }
    const struct {
        const char *name;
        const char *path;
        ptree tree;
    } cases[] = {
        {"too deep", "big", deep},
        {"too large", "big", value(std::string(sdk::JSON_MAX_BYTES, 'x'))},
        // JSON text is UTF-8: the reader refuses other bytes.
        {"a value that is not UTF-8", "b", value("a\xff")},
        {"a key that is not UTF-8", "b\xc3", value("1")},
    };
    std::string f = file("refused.json");
    ASSERT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_OK);
    std::string before = read_text(f);
    // Each refusal must leave both the file and the tree in memory as they were, so the next case
    // starts from the same state.
    for (const auto &c : cases) {
        EXPECT_EQ(config::set_child(f, c.path, c.tree), sdk::SDK_RET_ERR) << c.name;
        EXPECT_EQ(read_text(f), before) << c.name;
        EXPECT_EQ(config::get<int>(f, "a", 0), 1) << c.name;
    }
}

TEST_F(ConfigTest, APathEndingInNoNameSetsNothing)
{
    std::string f = file("empty_name.json");
    ASSERT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_OK);
    std::string before = read_text(f);
    // The last name is empty in each of these: the whole path, after "a.", and after "b..c.".
    for (const char *path : {"", "a.", "b..c."}) {
        EXPECT_EQ(config::set_child(f, path, value("")), sdk::SDK_RET_ERR) << path;
        EXPECT_EQ(read_text(f), before) << path;
    }
    // Empty names inside a path are names.
    EXPECT_EQ(config::set_child(f, "b..c", value("2")), sdk::SDK_RET_OK);
    EXPECT_EQ(config::get<int>(f, "b..c", 0), 2);
}

// A card without the store's directory has no settings: readers get the
// default and a failed store, writers fail, and nothing is logged as an
// error or a warning.
TEST_F(ConfigTest, AStoreWhoseDirectoryIsMissingIsQuietlyAbsent)
{
    // Must exist before the first call on the store, so that the messages of that call are
    // captured.
    sdk::test::trace_capture traces;
    const std::string f = file("no-such-dir/system-config.json");
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    EXPECT_FALSE(config::get<bool>(f, "hii.oob_en", false, &ret));
    EXPECT_EQ(ret, sdk::SDK_RET_ERR);
    EXPECT_EQ(config::set_child(f, "a", value("1")), sdk::SDK_RET_ERR);
    // Finding this message proves that the capture works, so the empty list below means a quieter
    // level and not lost traces.
    EXPECT_TRUE(traces.logged("Failed to open file"));
    EXPECT_TRUE(traces.messages_up_to(sdk::types::TRACE_LEVEL_WARN).empty());
}

}    // namespace
