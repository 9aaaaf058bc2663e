// JSON configuration store: one object per configuration file and process,
// shared by every process of the card.
//
// Each object keeps the parsed file and re-reads it when another process
// has replaced it. Readers hold a shared and writers an exclusive advisory
// lock on the file's companion lock file ("<file>.lock"), and a write goes
// to a temporary file that is flushed and renamed over the file, so no
// process ever reads a half-written file and a crash leaves the old one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// The JSON type of each value of a file, which the store keeps beside its
// tree (defined with the store's sources).
enum class json_kind : unsigned char;
using json_kind_tree = boost::property_tree::basic_ptree<std::string, json_kind>;

class config {
public:
    using ptree = boost::property_tree::ptree;

    // The sub-tree at path ('.'-separated) of the file's current contents;
    // empty when absent or on failure. The reference is valid until the
    // next operation on the same file: copy what you need at once.
    static boost::optional<ptree &> get_child_optional(const std::string &config_file,
                                                       const std::string &path);
    // Puts a copy of tree at path (creating missing parents) and rewrites
    // the file. Its values are written as strings; every other member keeps
    // the JSON type it was read with. Fails, and leaves the file, for a path
    // that is empty or ends in '.', and when the result would not read
    // back: beyond the JSON readers' limits, or with a key or value that is
    // not UTF-8.
    static sdk_ret_t set_child(const std::string &config_file, const std::string &path,
                               const ptree &tree);
    // Removes every top-level member named key and rewrites the file; the
    // others keep the JSON types they were read with.
    static sdk_ret_t erase(const std::string &config_file, const std::string &key);

    // The value at path converted to T; def when the path is absent, the
    // value does not convert or the file cannot be read. ret, when given,
    // tells a failure of the store (SDK_RET_ERR) from an answer (SDK_RET_OK).
    template <typename T>
    static T get(const std::string &config_file, const std::string &path, T def,
                 sdk_ret_t *ret = nullptr)
    {
        boost::optional<std::string> text;
        sdk_ret_t r = get_text_(config_file, path, text);
        if (ret) {
            *ret = r;
        }
        boost::optional<T> value;
        if (text) {
            convert_(*text, value);
        }
        return value ? *value : def;
    }

    ~config();

private:
    // What identifies one version of the file: a rewrite is a new inode.
    struct version_s {
        dev_t dev;
        ino_t ino;
        off_t size;
        int64_t mtime_sec;
        int64_t mtime_nsec;
        bool operator==(const version_s &) const = default;
    };
    static version_s version_of_(const struct stat &st);

    explicit config(const std::string &config_file) : path_(config_file) {}
    static config *get_config_(const std::string &config_file);
    static config *create_(const std::string &config_file);
    // Runs look on the file's current tree under the shared lock.
    static sdk_ret_t read_(const std::string &config_file,
                           const std::function<void(ptree &)> &look);
    static sdk_ret_t get_text_(const std::string &config_file, const std::string &path,
                               boost::optional<std::string> &text);
    static void convert_(const std::string &text, boost::optional<bool> &value);
    template <typename T> static void convert_(const std::string &text, boost::optional<T> &value)
    {
        value = ptree(text).get_value_optional<T>();
    }

    // First read: creates the file and its lock file when missing.
    sdk_ret_t get_ptree_(void);
    // Re-reads the file when it is not the version last seen; called with
    // the object's mutex and the file lock held.
    bool update_ptree_(void);
    bool lock_(int op, const char *what);
    void unlock_(const char *what);
    // Writes tree, with the kinds of its values, to a temporary file,
    // flushes it and renames it over the file; called with the exclusive
    // lock held.
    bool write_(const ptree &tree, const json_kind_tree &kinds, const std::string &what);
    // Applies change to copies of the current tree and its kinds, which it
    // keeps in the same shape, and writes them; the object keeps the copies
    // only when the write succeeded. what names the change in the log.
    sdk_ret_t modify_(const std::string &what,
                      const std::function<void(ptree &, json_kind_tree &)> &change);

    std::string path_;
    int lock_fd_ = -1;
    // The version last read or written, kept open so that its inode cannot
    // be reused for a later version.
    int data_fd_ = -1;
    ptree tree_;
    // The kind of each value of tree_, in its shape.
    json_kind_tree kinds_;
    version_s version_{};
    std::mutex mtx_;

    static std::map<std::string, std::unique_ptr<config>> config_map_;
    static std::mutex config_map_mtx_;
};

}    // namespace sdk::lib
