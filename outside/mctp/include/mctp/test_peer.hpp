// For tests: the far end of the I2C binding's bus, which plays the
// management controller's endpoint.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "mctp/frame.hpp"
#include "sdk/card_root.hpp"

namespace mctp_test {

// The listening end of the bus, for one connection at a time. It must exist before the binding
// opens the path; accept_binding then takes the connection that the frame calls work on. The
// listen queue lets the binding's connect finish before the accept, so both ends can run in one
// thread.
class peer {
public:
    // Listens at the card path (its directories made).
    explicit peer(const std::string &card_path = "/dev/ncsi")
        : path_(sdk::card_path(card_path))
    {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        // A socket file left by an earlier run would make bind fail with the address in use.
        unlink(path_.c_str());
        listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
            listen(listen_fd_, 1) != 0) {
            close(listen_fd_);
            listen_fd_ = -1;
        }
    }
    // Closing the accepted socket is what the binding reads as the end of the bus.
    ~peer()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (listen_fd_ >= 0) {
            close(listen_fd_);
        }
        unlink(path_.c_str());
    }
    bool listening(void) const { return listen_fd_ >= 0; }

    // Takes the connection of the binding that opened the bus.
    bool accept_binding(int timeout_ms = 2000)
    {
        if (!wait_readable(listen_fd_, timeout_ms)) {
            return false;
        }
        fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd_ >= 0;
    }
    bool send_frame(const mctp_frame::frame_s &f)
    {
        auto bytes = mctp_frame::encode(f);
        return send_raw(bytes.data(), bytes.size());
    }
    // Sends the bytes as one packet without checking them, so a test can put a malformed frame on
    // the bus.
    bool send_raw(const void *bytes, size_t len)
    {
        return send(fd_, bytes, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
    }
    // The next frame, or nothing within the time.
    std::optional<mctp_frame::frame_s> recv_frame(int timeout_ms = 2000)
    {
        if (!wait_readable(fd_, timeout_ms)) {
            return std::nullopt;
        }
        uint8_t bytes[mctp_frame::k_header_len + MCTP_MAX_MESSAGE];
        ssize_t got = recv(fd_, bytes, sizeof(bytes), 0);
        // Zero means the binding closed its end; that and an error both give no frame.
        return got > 0 ? mctp_frame::decode(bytes, got) : std::nullopt;
    }

private:
    static bool wait_readable(int fd, int timeout_ms)
    {
        pollfd p = {fd, POLLIN, 0};
        // A hang-up also makes poll return 1, so the recv that follows must cope with an empty
        // read.
        return fd >= 0 && poll(&p, 1, timeout_ms) == 1;
    }
    std::string path_;
    int listen_fd_ = -1;
    int fd_ = -1;
};

}    // namespace mctp_test
