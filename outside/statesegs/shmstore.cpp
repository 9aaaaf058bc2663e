// State stores over the segment manager's file-mapped areas. The segment
// manager finds its blocks relative to their records, so a store reads the
// same wherever a process maps it.
#include "sdk/lib/shmstore/shmstore.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/card_root.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

namespace {

constexpr size_t FILE_NAME_MAX = 255;
constexpr const char *FILE_SUFFIX = ".store";
// The segment manager makes no area of 16 bytes or less.
constexpr size_t MIN_STORE_FILE_SIZE = 17;

// SHMSTORE_DIR as given, else the default directory below the card root.
std::string
store_directory (void)
{
    const char *dir = getenv(shmstore::DIR_ENV);
    return dir && *dir ? dir : sdk::card_path(shmstore::DEFAULT_DIR);
}

// The store's directory, its missing parents made too (a fresh card root
// has none of them); false with errno when it cannot be had.
bool
directory_made (const std::string &dir)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The store name as one file name: letters, digits, '_' and '-' stay, every
// other byte (the '/' and '.' of a path among them) becomes %XX, so no
// name reaches outside the store directory and no two names share a file.
std::string
encoded_file_name (const char *name)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (isalnum(c) || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out + FILE_SUFFIX;
}

enum file_state_e { FILE_MISSING, FILE_TOO_SHORT, FILE_PRESENT };

// The shared-memory library waits for an empty file to be filled by its
// creator, which a creator that died never does: such a file is no store.
file_state_e
file_state (const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return FILE_MISSING;
    }
    return static_cast<size_t>(st.st_size) < MIN_STORE_FILE_SIZE ? FILE_TOO_SHORT : FILE_PRESENT;
}

bool
valid_alignment (size_t align)
{
    return align == 0 || (align >= 4 && (align & (align - 1)) == 0);
}

// Runs a call of the store unless a failure is injected for it, and logs
// it with its arguments and result.
template <typename Fn>
int64_t
recorded (const char *call, const std::string &args, Fn fn)
{
    return callrecord::serve(call, args, [&]() -> int64_t { return fn(); });
}

// The same for a call that returns an address: an injected failure of any
// result returns null.
template <typename T, typename Fn>
T *
recorded_ptr (const char *call, const std::string &args, Fn fn)
{
    int64_t result = 0;
    T *ptr = nullptr;
    if (!callrecord::take_failure(call, &result)) {
        ptr = fn();
        result = reinterpret_cast<int64_t>(ptr);
    }
    callrecord::record(call, args, result);
    return ptr;
}

// Never destroyed: the mappings outlive the static destructors too.
std::mutex g_closed_mutex;
std::vector<shmmgr *> *const g_closed_stores = new std::vector<shmmgr *>;

std::string
named (const char *name)
{
    return std::string("name=") + (name ? name : "(null)");
}

}    // namespace

std::string
shmstore::backing_path (const char *name)
{
    if (name == nullptr || *name == '\0') {
        return "";
    }
    const std::string file = encoded_file_name(name);
    const std::string path = store_directory() + "/" + file;
    if (file.size() > FILE_NAME_MAX || path.size() > shmmgr::NAME_MAX_LEN) {
        return "";
    }
    return path;
}

shmstore *
shmstore::factory (void)
{
    return recorded_ptr<shmstore>("shmstore::factory", "", [] { return new shmstore(); });
}

void
shmstore::destroy (shmstore *store)
{
    callrecord::record("shmstore::destroy", store ? named(store->name()) : "(null)", 0);
    delete store;
}

// The manager is kept with its mapping (the segment manager's destroy
// would remove the store), so segments handed out stay valid until the
// process ends.
shmstore::~shmstore()
{
    if (mgr_) {
        std::lock_guard<std::mutex> guard(g_closed_mutex);
        g_closed_stores->push_back(mgr_);
    }
}

void
shmstore::remove (const char *name)
{
    callrecord::record("shmstore::remove", named(name), 0);
    const std::string path = backing_path(name);
    if (!path.empty()) {
        shmmgr::remove(path.c_str());
    }
}

bool
shmstore::exists (const char *name)
{
    return recorded("shmstore::exists", named(name), [name]() -> int64_t {
        const std::string path = backing_path(name);
        return !path.empty() && file_state(path) == FILE_PRESENT &&
               shmmgr::exists(path.c_str());
    });
}

sdk_ret_t
shmstore::attach_ (const char *name, size_t size, shm_mode_e mode)
{
    if (mgr_) {
        SDK_TRACE_ERR("Store object already holds store %s", name_.c_str());
        return SDK_RET_ENTRY_EXISTS;
    }
    const std::string path = backing_path(name);
    if (path.empty()) {
        SDK_TRACE_ERR("Invalid store name %s", name ? name : "(null)");
        return SDK_RET_INVALID_ARG;
    }
    const file_state_e state = file_state(path);
    if (state == FILE_MISSING && mode != shm_mode_open_or_create) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    if (state == FILE_TOO_SHORT) {
        SDK_TRACE_ERR("Store %s: file %s is too short to hold a store", name, path.c_str());
        return SDK_RET_ERR;
    }
    const std::string dir = store_directory();
    if (mode == shm_mode_open_or_create && !directory_made(dir)) {
        SDK_TRACE_ERR("Store directory %s: %s", dir.c_str(), strerror(errno));
        return SDK_RET_ERR;
    }
    try {
        mgr_ = shmmgr::factory(path.c_str(), size, mode);
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("Store %s: %s", name, e.what());
        return SDK_RET_ERR;
    }
    if (mgr_ == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    name_ = name;
    read_only_ = mode == shm_mode_open_readonly;
    return SDK_RET_OK;
}

sdk_ret_t
shmstore::create (const char *name, size_t size)
{
    return static_cast<sdk_ret_t>(
        recorded("shmstore::create", named(name) + " size=" + std::to_string(size),
                 [&] { return attach_(name, size, shm_mode_open_or_create); }));
}

sdk_ret_t
shmstore::open (const char *name, shm_mode_e mode)
{
    return static_cast<sdk_ret_t>(recorded(
        "shmstore::open", named(name) + " mode=" + std::to_string(mode), [&]() -> int64_t {
            if (mode != shm_mode_open && mode != shm_mode_open_readonly) {
                return SDK_RET_INVALID_ARG;
            }
            return attach_(name, 0, mode);
        }));
}

size_t
shmstore::size (void) const
{
    return mgr_ ? mgr_->size() : 0;
}

size_t
shmstore::free_size (void) const
{
    return mgr_ ? mgr_->free_size() : 0;
}

size_t
shmstore::segment_footprint (size_t name_len, size_t size)
{
    // A segment is two blocks of the segment manager: the data and its
    // named record (the record, the name and its terminator, the name
    // index's node). A block takes its bytes and a size word, in units of
    // 16 bytes, three units at least.
    constexpr size_t UNIT = 16;
    constexpr size_t SIZE_WORD = 8;
    constexpr size_t MIN_BLOCK = 3 * UNIT;
    constexpr size_t RECORD = 64;
    auto rounded = [](size_t n) { return (n + UNIT - 1) / UNIT * UNIT; };
    return std::max(MIN_BLOCK, rounded(size + SIZE_WORD)) + rounded(RECORD + name_len + 1);
}

size_t
shmstore::footprint_of (const std::function<bool(const char *name)> &pick) const
{
    struct walk_s {
        const std::function<bool(const char *)> &pick;
        size_t bytes;
    } walk{pick, 0};
    if (mgr_) {
        mgr_->segment_walk(&walk, [](void *ctxt, const char *name, size_t size, void *) {
            auto *w = static_cast<walk_s *>(ctxt);
            if (w->pick(name)) {
                w->bytes += segment_footprint(strlen(name), size);
            }
        });
    }
    return walk.bytes;
}

void *
shmstore::create_segment (const char *name, size_t size, size_t align)
{
    const std::string args = named(name) + " size=" + std::to_string(size) +
                             " align=" + std::to_string(align);
    return recorded_ptr<void>("shmstore::create_segment", args, [&]() -> void * {
        if (mgr_ == nullptr || read_only_ || name == nullptr || size == 0 ||
            !valid_alignment(align)) {
            return nullptr;
        }
        if (size > mgr_->size()) {
            SDK_TRACE_ERR("Segment %s of %lu bytes exceeds store %s of %lu bytes", name, size,
                          name_.c_str(), mgr_->size());
            return nullptr;
        }
        void *block = mgr_->segment_find(name, true, size, align);
        if (block) {
            memset(block, 0, size);
        }
        return block;
    });
}

void *
shmstore::open_segment (const char *name)
{
    return recorded_ptr<void>("shmstore::open_segment", named(name), [&]() -> void * {
        return mgr_ && name ? mgr_->segment_find(name, false) : nullptr;
    });
}

bool
shmstore::segment_exists (const char *name)
{
    return recorded("shmstore::segment_exists", named(name),
                    [&]() -> int64_t { return mgr_ && name && mgr_->segment_exists(name); });
}

size_t
shmstore::segment_size (const char *name)
{
    return static_cast<size_t>(recorded("shmstore::segment_size", named(name), [&]() -> int64_t {
        return mgr_ && name ? static_cast<int64_t>(mgr_->get_segment_size(name)) : 0;
    }));
}

}    // namespace sdk::lib
