// The configuration store over an input file. The input's first line is a
// path, its second a value, the rest the file. get, set_child and erase
// then run on it: a store that cannot read the file fails every one and
// leaves the file alone; a change that succeeds writes a file that reads
// back as the store's own tree, holding what was set and not what was
// erased; one that fails leaves the file as it was. A change that changes
// nothing keeps the JSON type of every value.
#include <boost/property_tree/json_parser.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/support.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/trace.hpp"

namespace {

using boost::property_tree::ptree;
using sdk::lib::config;

int
quiet (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

std::string
file_text (const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kind of every value of JSON text in the order they open, one letter
// each: o object, a array, s string, n number, t true, f false, l null.
std::string
kinds_of (const std::string &text)
{
    std::string kinds;
    for (std::size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') {
            std::size_t close = i + 1;
            while (close < text.size() && text[close] != '"') {
                close += text[close] == '\\' ? 2 : 1;
            }
            std::size_t after = text.find_first_not_of(" \t\r\n", close + 1);
            if (after == std::string::npos || text[after] != ':') {
                kinds += 's';
            }
            i = close;
        } else if (c == '{' || c == '[') {
            kinds += c == '{' ? 'o' : 'a';
        } else if (c == 't' || c == 'f' || c == 'n') {
            kinds += c == 'n' ? 'l' : c;
            i += c == 'f' ? 4 : 3;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            kinds += 'n';
            while (i + 1 < text.size() && strchr("0123456789+-.eE", text[i + 1]) != nullptr) {
                i++;
            }
        }
    }
    return kinds;
}

// The store's tree, or null when it cannot read the file.
const ptree *
store_tree (const std::string &file)
{
    auto root = config::get_child_optional(file, "");
    return root ? &*root : nullptr;
}

// The file as an independent reader sees it equals the store's tree.
void
check_written (const std::string &file)
{
    ptree written;
    const ptree *kept = store_tree(file);
    try {
        sdk::json_read(file, written);
    } catch (const boost::property_tree::ptree_error &) {
        abort();
    }
    if (kept == nullptr || written != *kept) {
        abort();
    }
}

// The result of a change: checked against the file before it.
void
check_change (const std::string &file, sdk::sdk_ret_t ret, const std::string &before)
{
    if (ret == sdk::SDK_RET_OK) {
        check_written(file);
    } else if (file_text(file) != before) {
        abort();
    }
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sdk::lib::logger::trace_cb_ = quiet;
    std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t first = input.find('\n');
    std::size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
    if (second == std::string::npos) {
        return 0;
    }
    std::string path = input.substr(0, first);
    std::string value = input.substr(first + 1, second - first - 1);
    std::string text = input.substr(second + 1);

    // A new file by rename, as the store's writers make one: the store sees
    // a new version and reads it.
    std::string file = fuzz::scratch_dir() + "/config.json";
    std::string next = fuzz::scratch_file(reinterpret_cast<const uint8_t *>(text.data()),
                                          text.size(), "next.json");
    if (rename(next.c_str(), file.c_str()) != 0) {
        abort();
    }

    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    config::get<std::string>(file, path, "", &ret);
    bool readable = ret == sdk::SDK_RET_OK;

    // A rewrite that removes nothing writes every value as it was read.
    const std::string absent = "\n";
    std::string before = file_text(file);
    if (readable && !text.empty() && store_tree(file)->count(absent) == 0) {
        ret = config::erase(file, absent);
        check_change(file, ret, before);
        if (ret == sdk::SDK_RET_OK && kinds_of(file_text(file)) != kinds_of(text)) {
            abort();
        }
    }

    before = file_text(file);
    ret = config::set_child(file, path, ptree(value));
    if (!readable && ret == sdk::SDK_RET_OK) {
        abort();
    }
    check_change(file, ret, before);
    if (ret == sdk::SDK_RET_OK &&
        config::get<std::string>(file, path, value + "?") != value) {
        abort();
    }

    before = file_text(file);
    ret = config::erase(file, path);
    check_change(file, ret, before);
    if (ret == sdk::SDK_RET_OK && store_tree(file)->count(path) != 0) {
        abort();
    }
    return 0;
}
