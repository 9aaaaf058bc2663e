// Who may use one of the card's local sockets: a server checks the process
// at the other end of each connection (its socket file's mode is the first
// check, this the second). Each server names the policy its requests need.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace sdk {

enum class peer_policy {
    root_and_own_user,              // root and the server's own user
    root_own_user_and_own_group,    // those, and members of the server's group
};

// The credentials of the process at the other end of fd.
inline std::optional<ucred>
peer_credentials (int fd)
{
    ucred cred = {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
        return std::nullopt;
    }
    return cred;
}

// Whether a peer passes the policy of a server running as `self`.
inline bool
peer_allowed (const ucred &peer, const ucred &self, peer_policy policy)
{
    return peer.uid == 0 || peer.uid == self.uid ||
           (policy == peer_policy::root_own_user_and_own_group && peer.gid == self.gid);
}

// This process as a server: its effective user and group.
inline ucred
own_credentials (void)
{
    return ucred{getpid(), geteuid(), getegid()};
}

// Whether the process at the other end of fd passes the policy; false when
// its credentials cannot be had.
inline bool
peer_allowed (int fd, peer_policy policy)
{
    const std::optional<ucred> cred = peer_credentials(fd);
    return cred && peer_allowed(*cred, own_credentials(), policy);
}

}    // namespace sdk
