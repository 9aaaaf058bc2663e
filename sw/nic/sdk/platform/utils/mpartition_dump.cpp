// The resolved layout "mem.json": the partition file with every region's
// final place, written whole or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hitless.hpp"
#include "layout_file.hpp"
#include "sdk/assert.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

namespace {

// Merges two sources into one layout: the partition file, read again so that its own keys survive,
// and the region table in memory, which supplies the final places. The holes of the table are then
// spliced in, and the results of a hitless re-placement come last, because they are matched by
// region name against the finished list. The text goes to a temporary file first, and a rename
// puts it in place.
constexpr const char *reserved_names[] = {"pciemgr", "mpu-trace", "memtun"};

ptree
layout_element_of (const mpartition_region_t &reg)
{
    return layout_element(reg.name, reg.start_offset, reg.size, reg.kind, reg.issu_check_done);
}

}    // namespace

sdk_ret_t
mpartition::dump_regions_info (const char *dir)
{
    struct stat st;
    if (stat(dir, &st) != 0 && mkdir(dir, 0755) != 0) {
        SDK_TRACE_ERR("Directory %s/ doesn't exist, failed to create one\n", dir);
        return SDK_RET_ERR;
    }
    const std::string path = std::string(dir) + "/mem.json";
    const std::string tmp = path + ".tmp";
    try {
        ptree tree = read_json_file(mpart_file_);
        // A reference into tree, so the swap further down changes the document that gets written.
        ptree &regions = tree.get_child("regions");
        ptree placed;
        for (const auto &elem : regions) {
            const std::string name = elem.second.get<std::string>("name");
            // This single entry stands for three regions of the table, so it yields three
            // elements, built from the table alone.
            if (name == "reserved_common") {
                for (const char *r : reserved_names) {
                    placed.push_back({"", layout_element_of(*region(r))});
                }
                continue;
            }
            const mpartition_region_t *reg = region(name.c_str());
            SDK_ASSERT(reg != nullptr);
            ptree done = elem.second;
            ptree full = layout_element_of(*reg);
            // put replaces a key or adds it; the other keys, size among them, keep the partition
            // file's text.
            for (const char *key : {"offset", "start", "end", "issu_check_done"}) {
                done.put(key, full.get<std::string>(key));
            }
            placed.push_back({"", done});
        }
        // Each hole goes right after the region that precedes it, or first
        // when it opens the table (a first region in high memory aligned
        // past the high-memory base).
        for (int32_t i = 0; i < num_regions_; i++) {
            const mpartition_region_t &hole = regions_[i];
            if (hole.kind != MEM_REGION_KIND_DUMMY || !starts_with(hole.name, "hole_")) {
                continue;
            }
            auto it = placed.begin();
            // The table is walked upwards, so a hole that follows another hole finds it already
            // inserted. With a, hole_0, b in the table, i is 1, the search stops at a, and the
            // hole goes in before b.
            if (i > 0) {
                while (it != placed.end() &&
                       it->second.get<std::string>("name") != regions_[i - 1].name) {
                    ++it;
                }
                SDK_ASSERT(it != placed.end());
                ++it;
            }
            placed.insert(it, {"", layout_element_of(hole)});
        }
        regions.swap(placed);
        // Uses up the saved holes and fragments, so a later dump does not add them again.
        hitless::update_tree(*this, tree);
        if (!write_json_file(tmp, tree)) {
            SDK_TRACE_ERR("Failed to write %s, %s", tmp.c_str(), strerror(errno));
            unlink(tmp.c_str());
            return SDK_RET_ERR;
        }
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("Failed to write %s, %s", path.c_str(), e.what());
        unlink(tmp.c_str());
        return SDK_RET_ERR;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        SDK_TRACE_ERR("File rename failed");
        unlink(tmp.c_str());
        return SDK_RET_ERR;
    }
    return SDK_RET_OK;
}

}    // namespace sdk::platform::utils
