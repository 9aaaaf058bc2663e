// Playing another user: a test run as root checks what a peer of another
// user meets. That user must reach the files the test makes for it, or the
// test fails for the wrong reason; a build tree or TMPDIR below a directory
// it cannot enter (a clone in /root, mode 0700) is such a case, so these
// files go below a directory of their own that it can enter.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "sdk/test/support.hpp"

namespace sdk::test {

// The other user and its group: "nobody".
constexpr uid_t OTHER_UID = 65534;
constexpr gid_t OTHER_GID = 65534;

// Gives the calling process's rights up for the other user's, the group
// first (it cannot be changed after); false when either change fails.
inline bool
become_other_user (void)
{
    return setgid(OTHER_GID) == 0 && setuid(OTHER_UID) == 0;
}

// Whether the other user can enter dir, every directory on the way
// included: asked of a child that becomes that user, so root only.
inline bool
other_user_can_enter (const std::string &dir)
{
    return geteuid() == 0 && in_child([&dir] {
               return become_other_user() && access(dir.c_str(), X_OK) == 0 ? 0 : 1;
           }) == 0;
}

// A scratch directory (mode 0755) below TMPDIR, or below /tmp where the
// other user cannot enter TMPDIR. reachable() tells whether that user can
// enter it; never without root, which is needed to ask.
class shared_temp_dir {
public:
    explicit shared_temp_dir(const std::string &prefix)
    {
        for (const std::string &base : {scratch_base(), std::string("/tmp")}) {
            dir_.reset();
            dir_.emplace(prefix, base);
            chmod(dir_->path().c_str(), 0755);
            reachable_ = other_user_can_enter(dir_->path());
            if (reachable_ || geteuid() != 0) {
                return;
            }
        }
    }

    const std::string &path(void) const { return dir_->path(); }
    bool reachable(void) const { return reachable_; }

private:
    std::optional<temp_dir> dir_;
    bool reachable_ = false;
};

}    // namespace sdk::test
