/*
 * Converts property trees to and from JSON files and turns a region's numbers into the text of a
 * layout element. Writing renders the whole tree in memory, then stores and flushes it, so a
 * caller can rename a file known to be complete. The cache marker functions share one table, which
 * decides both what counts as a marker and which state it starts.
 */
#include "layout_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sstream>

#include "sdk/json_read.hpp"
#include "sdk/platform.hpp"

namespace sdk::platform::utils {

namespace {

// The inverse of the kind parsing in mpartition.cpp: an unknown value becomes "cfgtbl", as unknown
// text becomes that kind there.
const char *
kind_text (uint32_t kind)
{
    switch (kind) {
    case MEM_REGION_KIND_OPERTBL:
        return "opertbl";
    case MEM_REGION_KIND_STATIC:
        return "static";
    case MEM_REGION_KIND_DUMMY:
        return "dummy";
    case MEM_REGION_KIND_UPGRADE:
        return "upgrade";
    default:
        return "cfgtbl";
    }
}

}    // namespace

ptree
read_json_file (const std::string &path)
{
    ptree tree;
    sdk::json_read(path, tree);
    return tree;
}

bool
write_json_file (const std::string &path, const ptree &tree)
{
    std::ostringstream text;
    boost::property_tree::write_json(text, tree, true);
    const std::string &bytes = text.str();

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may store just part of the bytes, so the loop resumes at done; an interrupted call
        // is repeated, and a result of 0 counts as failure.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Reaches the disk before a rename makes it the layout.
    bool ok = fsync(fd) == 0;
    // close may overwrite errno, and the caller is promised the error of fsync.
    int err = errno;
    close(fd);
    errno = err;
    return ok;
}

std::string
strfmt (const char *fmt, ...)
{
    // Longer text is cut to 127 characters.
    char buf[128];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

namespace {

struct cache_marker_s {
    const char *name;
    bool cached_after;
};
constexpr cache_marker_s cache_markers[] = {
    {"cache_start", true},
    {"mem_hi_cache_start", true},
    {"cache_end", false},
    {"mem_hi_cache_end", false},
};

const cache_marker_s *
cache_marker (const char *name, uint64_t size)
{
    // A region that has bytes is an ordinary region, even under a marker's name.
    if (size != 0) {
        return nullptr;
    }
    for (const auto &m : cache_markers) {
        if (!strcmp(name, m.name)) {
            return &m;
        }
    }
    return nullptr;
}

}    // namespace

bool
is_cache_marker (const char *name, uint64_t size)
{
    return cache_marker(name, size) != nullptr;
}

bool
cache_state_after (const char *name, uint64_t size, bool cached)
{
    const cache_marker_s *m = cache_marker(name, size);
    return m ? m->cached_after : cached;
}

ptree
layout_element (const char *name, uint64_t start_offset, uint64_t size, uint32_t kind,
                std::optional<bool> issu_check_done)
{
    ptree elem;
    elem.put("name", name);
    elem.put("offset", strfmt("0x%lx", start_offset));
    elem.put("start", strfmt("0x%llx", (unsigned long long)(start_offset + HBM_BASE_ADDR)));
    // The end is inclusive: offset 0x1000 with size 0x1000 ends at 0x1FFF plus the base.
    elem.put("end",
             strfmt("0x%llx", (unsigned long long)(start_offset + size + HBM_BASE_ADDR - 1)));
    // The "B" suffix lets extract_size read the value back.
    elem.put("size", strfmt("%luB", size));
    elem.put("kind", kind_text(kind));
    if (issu_check_done) {
        elem.put("issu_check_done", *issu_check_done ? "true" : "false");
    }
    return elem;
}

}    // namespace sdk::platform::utils
