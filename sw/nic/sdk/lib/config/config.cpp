/*
 * Keeps JSON configuration files in memory as property trees and shares them among threads and
 * processes. The static calls find or create the object for a file name, then read its tree under
 * a shared file lock or change it under an exclusive one. Both first compare the file's version
 * with the one last loaded, so another process's change is picked up. A change is made on copies,
 * written to a temporary file and renamed into place. The object's mutex is taken before its file
 * lock, which lies on a separate file because the rename replaces the data file.
 */
#include "sdk/lib/config/config.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>

#include "json_kinds.hpp"
#include "json_write.hpp"
#include "sdk/assert.hpp"
#include "sdk/fd_read.hpp"
#include "sdk/json_read.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

namespace {

// Group read and write: the card's processes share these files.
constexpr mode_t FILE_MODE = 0660;

// Writes until all of text is out, as write() may take less than asked: if it takes 4 of 10 bytes,
// the next call starts at offset 4 with 6 left. An empty text succeeds without a call.
bool
write_all (int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // Interrupted before a byte was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}    // namespace

// Identifies a version by device, inode, size and modification time to the nanosecond. A
// renamed-in file differs by its inode even when size and time agree.
config::version_s
config::version_of_ (const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Keyed by the name as given, so two spellings of one path get two objects. Entries are not
// removed here, which keeps the plain pointers from get_config_ valid.
std::map<std::string, std::unique_ptr<config>> config::config_map_;
// Guards the map alone; an object's tree has its own mutex.
std::mutex config::config_map_mtx_;

config::~config()
{
    if (lock_fd_ >= 0) {
        close(lock_fd_);
    }
    if (data_fd_ >= 0) {
        close(data_fd_);
    }
}

// Returns an object with its file loaded, owned by the caller, or null. On failure the delete also
// closes whatever descriptors were opened.
config *
config::create_ (const std::string &config_file)
{
    config *cfg = new (std::nothrow) config(config_file);
    if (cfg == nullptr) {
        SDK_TRACE_ERR("Failed to allocate memory for lib config");
        return nullptr;
    }
    const sdk_ret_t ret = cfg->get_ptree_();
    if (ret != SDK_RET_OK) {
        // A card without the store's directory has no such settings: the
        // callers' defaults hold, which is no error.
        if (ret != SDK_RET_ENTRY_NOT_FOUND) {
            SDK_TRACE_ERR("Failed to init. config object for %s", config_file.c_str());
            SDK_TRACE_ERR("Error creating config instance for %s", config_file.c_str());
        }
        delete cfg;
        return nullptr;
    }
    return cfg;
}

config *
config::get_config_ (const std::string &config_file)
{
    SDK_ASSERT(!config_file.empty());
    // Held while the object is created too, so two threads cannot build two objects for one name.
    std::lock_guard<std::mutex> guard(config_map_mtx_);
    auto it = config_map_.find(config_file);
    if (it != config_map_.end()) {
        return it->second.get();
    }
    // A failed object is not kept: the next call tries again.
    config *cfg = create_(config_file);
    if (cfg) {
        config_map_.emplace(config_file, std::unique_ptr<config>(cfg));
    }
    return cfg;
}

// Waits for other holders, as the callers do not pass LOCK_NB. A flock belongs to the open file,
// so threads sharing lock_fd_ would not exclude one another: that is the mutex's part.
bool
config::lock_ (int op, const char *what)
{
    if (flock(lock_fd_, op) != 0) {
        SDK_TRACE_ERR("Failed to %s lock file %s, err %s", what, path_.c_str(), strerror(errno));
        return false;
    }
    return true;
}

void
config::unlock_ (const char *what)
{
    if (flock(lock_fd_, LOCK_UN) != 0) {
        SDK_TRACE_ERR("Failed to release %s lock on %s, err %s", what, path_.c_str(),
                      strerror(errno));
    }
}

sdk_ret_t
config::get_ptree_ (void)
{
    std::string lock_path = path_ + ".lock";
    lock_fd_ = open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, FILE_MODE);
    if (lock_fd_ < 0) {
        // With O_CREAT, a missing file is no error, so ENOENT means that a directory on the path
        // is missing.
        if (errno == ENOENT) {
            SDK_TRACE_INFO("Failed to open file %s, err %s", lock_path.c_str(), strerror(errno));
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        SDK_TRACE_ERR("Failed to open file %s, err %s", lock_path.c_str(), strerror(errno));
        return SDK_RET_ERR;
    }
    if (!lock_(LOCK_EX, "write")) {
        return SDK_RET_ERR;
    }
    // Created under the lock, so that no writer is renaming a new version
    // into place meanwhile.
    int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, FILE_MODE);
    bool ok = fd >= 0;
    if (ok) {
        // The open served to create the file if it was absent; update_ptree_ opens its own
        // descriptor.
        close(fd);
        ok = update_ptree_();
    } else {
        SDK_TRACE_ERR("Failed to open file %s, err %s", path_.c_str(), strerror(errno));
    }
    unlock_("write");
    return ok ? SDK_RET_OK : SDK_RET_ERR;
}

// Reloads the tree if the file has changed since it was last read or written. The caller holds the
// file lock. On failure the previous tree, descriptor and version stay together.
bool
config::update_ptree_ (void)
{
    struct stat st;
    if (stat(path_.c_str(), &st) != 0) {
        SDK_TRACE_ERR("Failed to stat file %s, err %s", path_.c_str(), strerror(errno));
        return false;
    }
    // Unchanged, so the tree in memory still holds and parsing is spared.
    if (data_fd_ >= 0 && version_of_(st) == version_) {
        return true;
    }
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    // One byte beyond what the JSON readers take, which then refuse it.
    if (fd < 0 || fstat(fd, &st) != 0 ||
        sdk::read_all(fd, &text, JSON_MAX_BYTES + 1) == sdk::read_result::error) {
        SDK_TRACE_ERR("Failed to open file %s, err %s", path_.c_str(), strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    ptree tree;
    // An empty file is an empty configuration.
    if (!text.empty()) {
        try {
            json_parse(text, tree, path_);
        } catch (const boost::property_tree::ptree_error &e) {
            SDK_TRACE_ERR("Error parsing file %s, err %s", path_.c_str(), e.what());
            close(fd);
            return false;
        }
    }
    // Swapped in after parsing has succeeded. The kinds come next because they are read against
    // the new tree.
    tree_.swap(tree);
    kinds_ = read_kinds(text, tree_);
    if (data_fd_ >= 0) {
        close(data_fd_);
    }
    // Kept open though the text has been read: while it is open, the inode number cannot be
    // reused, so a replacement file cannot pass for this version.
    data_fd_ = fd;
    // st now comes from fstat on the descriptor that was read, not from the earlier look at the
    // path.
    version_ = version_of_(st);
    return true;
}

// Needs the exclusive lock and an open data_fd_, both of which modify_ sees to. It does not touch
// tree_ or kinds_; the caller swaps those in on success.
bool
config::write_ (const ptree &tree, const json_kind_tree &kinds, const std::string &what)
{
    // In the same directory as the target, so the rename stays within one file system and readers
    // find the old file or the new one, not half of one.
    std::string tmp = path_ + ".tmp";
    std::ostringstream out;
    try {
        write_json_kept(out, tree, kinds);
        // Never a file that the readers refuse: one beyond their limits, or
        // one whose keys or values are not UTF-8, which the writer copies
        // as they are.
        ptree again;
        json_parse(out.str(), again, path_);
    } catch (const boost::property_tree::ptree_error &e) {
        SDK_TRACE_ERR("Failed to write %s to %s err %s", what.c_str(), path_.c_str(), e.what());
        return false;
    }
    // The fixed name is enough because writers hold the exclusive lock, and O_TRUNC drops what an
    // interrupted write left behind.
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, FILE_MODE);
    struct stat st;
    // The new version keeps the permissions of the one it replaces.
    bool ok = fd >= 0 && fstat(data_fd_, &st) == 0 && fchmod(fd, st.st_mode & 07777) == 0 &&
              write_all(fd, out.str()) && fsync(fd) == 0 && fstat(fd, &st) == 0 &&
              rename(tmp.c_str(), path_.c_str()) == 0;
    // The steps above stop at the first failure, with the rename last: until then the old file is
    // untouched. fsync precedes it so that the name does not come to stand for data not yet
    // flushed.
    if (!ok) {
        SDK_TRACE_ERR("Failed to write %s to %s err %s", what.c_str(), path_.c_str(),
                      strerror(errno));
        if (fd >= 0) {
            close(fd);
            unlink(tmp.c_str());
        }
        return false;
    }
    // This process's own write is the version it has seen.
    close(data_fd_);
    // A rename keeps the inode, so this descriptor is now the file at path_.
    data_fd_ = fd;
    version_ = version_of_(st);
    return true;
}

sdk_ret_t
config::modify_ (const std::string &what,
                  const std::function<void(ptree &, json_kind_tree &)> &change)
{
    std::lock_guard<std::mutex> guard(mtx_);
    if (!lock_(LOCK_EX, "write")) {
        return SDK_RET_ERR;
    }
    // Brings in other processes' changes first; otherwise this write would undo them.
    bool ok = update_ptree_();
    if (ok) {
        // Worked on as copies, so that a failed write leaves memory in line with the file.
        ptree next = tree_;
        json_kind_tree next_kinds = kinds_;
        change(next, next_kinds);
        ok = write_(next, next_kinds, what);
        if (ok) {
            tree_.swap(next);
            kinds_.swap(next_kinds);
        }
    }
    unlock_("write");
    return ok ? SDK_RET_OK : SDK_RET_ERR;
}

// Runs look on the current tree while holding the mutex and the shared lock. look must not call
// back for the same file: the mutex is not recursive, and the thread would block itself.
sdk_ret_t
config::read_ (const std::string &config_file, const std::function<void(ptree &)> &look)
{
    config *cfg = get_config_(config_file);
    if (cfg == nullptr) {
        return SDK_RET_ERR;
    }
    std::lock_guard<std::mutex> guard(cfg->mtx_);
    if (!cfg->lock_(LOCK_SH, "read")) {
        return SDK_RET_ERR;
    }
    bool ok = cfg->update_ptree_();
    if (ok) {
        look(cfg->tree_);
    }
    cfg->unlock_("read");
    return ok ? SDK_RET_OK : SDK_RET_ERR;
}

// An absent path still returns OK and leaves text as it was, so callers tell the cases apart by
// the optional.
sdk_ret_t
config::get_text_ (const std::string &config_file, const std::string &path,
                   boost::optional<std::string> &text)
{
    return read_(config_file, [&](ptree &tree) {
        if (auto node = tree.get_child_optional(path)) {
            text = node->data();
        }
    });
}

boost::optional<config::ptree &>
config::get_child_optional (const std::string &config_file, const std::string &path)
{
    boost::optional<ptree &> node;
    read_(config_file, [&](ptree &tree) { node = tree.get_child_optional(path); });
    return node;
}

sdk_ret_t
config::set_child (const std::string &config_file, const std::string &path, const ptree &tree)
{
    // The tree asserts on a path whose last name is empty.
    if (path.empty() || path.back() == '.') {
        SDK_TRACE_ERR("No member to set in %s: path \"%s\" ends in no name", config_file.c_str(),
                      path.c_str());
        return SDK_RET_ERR;
    }
    config *cfg = get_config_(config_file);
    if (cfg == nullptr) {
        return SDK_RET_ERR;
    }
    // What a caller puts has no kinds: its values are written as strings.
    return cfg->modify_(path, [&](ptree &t, json_kind_tree &kinds) {
        t.put_child(path, tree);
        // Clears the kinds of the replaced value, which could otherwise be applied to the new one.
        kinds.put_child(path, json_kind_tree());
    });
}

// key is a plain name at the top level, not a dotted path as in set_child. If it is absent,
// nothing is removed, but the file is still rewritten.
sdk_ret_t
config::erase (const std::string &config_file, const std::string &key)
{
    config *cfg = get_config_(config_file);
    if (cfg == nullptr) {
        return SDK_RET_ERR;
    }
    return cfg->modify_(key, [&](ptree &t, json_kind_tree &kinds) {
        t.erase(key);
        kinds.erase(key);
    });
}

// Leaves value untouched when the text is no boolean, so a default set by the caller survives.
void
config::convert_ (const std::string &text, boost::optional<bool> &value)
{
    // 0 or 1, else the words true or false; white space around is allowed.
    std::istringstream in(text);
    bool b = false;
    in >> b;
    if (in.fail()) {
        // The failed state has to be cleared first, or seekg does nothing. "true" comes this way:
        // it fails as a number and is read again as a word.
        in.clear();
        in.seekg(0);
        in >> std::boolalpha >> b;
    }
    if (!in.fail()) {
        in >> std::ws;
        // Only white space may follow: "1 " is taken, while "1 x" stops before the end and is not.
        if (in.eof()) {
            value = b;
        }
    }
}

}    // namespace sdk::lib
