// Sizes of filesystems and directory trees, as df and du report them.
#pragma once

#include <cstdint>

namespace sysmon {

// The 1K-blocks figure df gives for the filesystem holding path; false
// when it cannot be had.
bool filesystem_kib(const char *path, uint64_t *kib);
// What `du -s` gives for the tree at path: the disk blocks of every file
// and directory in it (a hard-linked file once, links not followed), in
// KiB rounded up; false when the tree cannot be walked.
bool tree_kib(const char *path, uint64_t *kib);

}    // namespace sysmon
