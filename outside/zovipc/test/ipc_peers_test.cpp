// Frames from other processes: read from the loop as their bytes arrive,
// so that a slow peer holds up only its own later messages; refused, with a line that says why,
// when they are malformed, cut short or come from another user; and none
// lost when many processes send at once on a busy machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "../transport.hpp"
#include "../wire.hpp"
#include "ipc_fixture.hpp"
#include "sdk/test/eventually.hpp"

namespace ipc = sdk::ipc;
namespace wire = sdk::ipc::wire;
using ipc_test::inbox;
using ipc_test::IpcTest;
using ipc_test::loop_thread;

namespace {

sockaddr_un
address_of (const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A connection that sends nothing by itself; -1 when refused.
int
connect_raw (const sockaddr_un &addr)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes [from, to) of frame one at a time, a millisecond apart,
// until the receiver closes.
void
dribble (int fd, const std::vector<uint8_t> &frame, size_t from, size_t to)
{
    const timespec millisecond{0, 1000 * 1000};
    for (size_t i = from; i < to && send(fd, &frame[i], 1, MSG_NOSIGNAL) == 1; i++) {
        nanosleep(&millisecond, nullptr);
    }
}

std::vector<uint8_t>
broadcast_frame (const std::string &payload)
{
    return wire::encode(wire::kind::broadcast, 19, 0, payload.data(), payload.size());
}

// Standard error goes to a file while it lives.
class stderr_capture {
public:
    explicit stderr_capture(std::string path) : path_(std::move(path))
    {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~stderr_capture()
    {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    std::string text(void) const { return sdk::test::file_contents(path_); }
    // Waits until `what` stands there `count` times.
    bool shows(const std::string &what, size_t count = 1) const
    {
        return sdk::test::eventually(
            [&] { return sdk::test::occurrences(text(), what) >= count; });
    }

private:
    std::string path_;
    int saved_;
};

// The slow process: half its first frame a byte a millisecond, then its
// second frame whole on another connection; the rest of the first once the
// parent says so. Only calls that are safe after fork in a process with
// threads.
int
slow_process (const sockaddr_un &addr, const std::vector<uint8_t> &first,
              const std::vector<uint8_t> &second, int ready_fd, int go_fd)
{
    const size_t half = first.size() / 2;
    int fd = connect_raw(addr);
    if (fd < 0) {
        return 2;
    }
    dribble(fd, first, 0, half);
    int other = connect_raw(addr);
    if (other < 0 || send(other, second.data(), second.size(), MSG_NOSIGNAL) !=
                         static_cast<ssize_t>(second.size())) {
        return 3;
    }
    close(other);
    char byte = 'r';
    if (write(ready_fd, &byte, 1) != 1 || read(go_fd, &byte, 1) != 1) {
        return 4;
    }
    dribble(fd, first, half, first.size());
    close(fd);
    return 0;
}

TEST_F(IpcTest, SlowWriterHoldsUpOnlyItsOwnLaterMessages)
{
    loop_thread t(5);
    inbox box;
    subscribe(t, 19, &box);
    const std::string path = ipc::transport::socket_path(run_dir_, 5);
    const auto first = broadcast_frame("slow, a byte at a time");
    const auto second = broadcast_frame("sent after the slow one");
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const sockaddr_un addr = address_of(path);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(go[1]);
        _exit(slow_process(addr, first, second, ready[1], go[0]));
    }
    close(ready[1]);
    close(go[0]);

    // Once the slow process has sent its second frame, others' messages
    // are delivered, its own wait for its first.
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    for (const char *payload : {"fast 0", "fast 1", "fast 2"}) {
        int fd = ipc::transport::send_to(path, broadcast_frame(payload));
        EXPECT_GE(fd, 0);
        close(fd);
    }
    auto meanwhile = box.wait_for(3);
    EXPECT_EQ(write(go[1], "g", 1), 1);
    auto got = box.wait_for(5);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(go[1]);

    ASSERT_EQ(meanwhile.size(), 3u);
    std::multiset<std::string> fast;
    for (const auto &r : meanwhile) {
        fast.insert(r.payload);
    }
    EXPECT_EQ(fast, (std::multiset<std::string>{"fast 0", "fast 1", "fast 2"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3].payload, "slow, a byte at a time");
    EXPECT_EQ(got[4].payload, "sent after the slow one");
}

TEST_F(IpcTest, LargestFrameArrivesWhole)
{
    loop_thread t(5);
    inbox box;
    subscribe(t, 19, &box);
    std::string payload(wire::k_max_payload, '\0');
    for (size_t i = 0; i < payload.size(); i++) {
        payload[i] = static_cast<char>(i * 7 + i / 251);
    }
    int fd = ipc::transport::send_to(ipc::transport::socket_path(run_dir_, 5),
                                     broadcast_frame(payload));
    ASSERT_GE(fd, 0);
    close(fd);
    auto got = box.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].payload == payload);
}

TEST_F(IpcTest, RefusedFramesEachSayWhyAndTheLoopGoesOn)
{
    stderr_capture err(scratch_.path() + "/stderr");
    loop_thread t(5);
    inbox box;
    subscribe(t, 19, &box);
    const sockaddr_un addr = address_of(ipc::transport::socket_path(run_dir_, 5));
    const std::string refused = "ipc client 5: refused ";
    const std::string pid = std::to_string(getpid());

    const auto good = broadcast_frame("good");
    auto bad_magic = good;
    bad_magic[0] ^= 0xff;
    auto too_long = broadcast_frame("");
    const uint32_t over_limit = wire::k_max_payload + 1;
    memcpy(too_long.data() + offsetof(wire::header_s, length), &over_limit, sizeof(over_limit));
    auto cut_payload = broadcast_frame("0123456789");
    cut_payload.resize(cut_payload.size() - 3);
    const std::vector<uint8_t> cut_header(good.begin(), good.begin() + 7);

    struct case_s {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string line;    // empty: none
    };
    const case_s cases[] = {
        // A connection that closes unused is no message.
        {"probe", {}, ""},
        {"wrong magic", bad_magic, refused + "a malformed frame from pid " + pid + "\n"},
        {"length over the limit", too_long, refused + "a malformed frame from pid " + pid + "\n"},
        {"header cut short", cut_header,
         refused + "a frame from pid " + pid + ": closed after 7 bytes\n"},
        {"payload cut short", cut_payload,
         refused + "a frame from pid " + pid + ": closed after 27 bytes\n"},
        // A reply where none is awaited is dropped.
        {"reply to no one", wire::encode(wire::kind::reply, 19, 0, "x", 1), ""},
    };
    size_t lines = 0;
    std::map<std::string, size_t> seen;
    for (const auto &c : cases) {
        int fd = connect_raw(addr);
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(c.bytes.size())) << c.name;
        close(fd);
        if (!c.line.empty()) {
            lines++;
            EXPECT_TRUE(err.shows(c.line, ++seen[c.line])) << c.name << "\n" << err.text();
        }
    }
    // A good frame that waits for one sent before it goes once that one
    // is refused.
    int held = connect_raw(addr);
    ASSERT_GE(held, 0);
    ASSERT_EQ(send(held, cut_header.data(), cut_header.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(cut_header.size()));
    int fd = ipc::transport::send_to(ipc::transport::socket_path(run_dir_, 5), good);
    ASSERT_GE(fd, 0);
    close(fd);
    close(held);
    auto got = box.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "good");
    EXPECT_EQ(sdk::test::occurrences(err.text(), refused), lines + 1) << err.text();
}

TEST_F(IpcTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to send as another user";
    }
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "no user nobody";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    stderr_capture err(scratch_.path() + "/stderr");
    loop_thread t(5);
    inbox box;
    subscribe(t, 19, &box);
    // Opened to others for the test only: the peer check is what refuses.
    const std::string path = ipc::transport::socket_path(run_dir_, 5);
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(run_dir_.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const sockaddr_un addr = address_of(path);
    const auto frame = broadcast_frame("from nobody");

    // Only calls that are safe after fork in a process with threads.
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(2);
        }
        int fd = connect_raw(addr);
        if (fd < 0) {
            _exit(3);
        }
        // Refused at once, the connection may be gone before the send.
        (void)send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        close(fd);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) {
        GTEST_SKIP() << "user nobody cannot reach " << path;
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(err.shows("ipc client 5: refused pid " + std::to_string(child) + " of uid " +
                          std::to_string(uid) + ": another user\n"))
        << err.text();

    int fd = ipc::transport::send_to(path, broadcast_frame("good"));
    ASSERT_GE(fd, 0);
    close(fd);
    auto got = box.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "good");
}

void
file_reply (ipc::ipc_msg_ptr reply, const void *cookie)
{
    inbox::file(reply, cookie);
}

// A reply's bytes come as they are written, while the requester's loop goes
// on with its other work; one that is malformed or cut short is refused.
TEST_F(IpcTest, RepliesAreReadFromTheLoopAsTheyArrive)
{
    stderr_capture err(scratch_.path() + "/stderr");
    loop_thread requester(2);
    // The responder: another process's listening socket, played here.
    const int listener = ipc::transport::listen_at(ipc::transport::socket_path(run_dir_, 8));
    ASSERT_GE(listener, 0);

    const auto answer = wire::encode(wire::kind::reply, 3, 8, "answer", 6);
    auto bad_magic = answer;
    bad_magic[0] ^= 0xff;
    const std::string refused = "ipc client 2: refused ";
    struct case_s {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string payload;
        std::string line;    // empty: none
    };
    const case_s cases[] = {
        {"whole", answer, "answer", ""},
        {"malformed", bad_magic, "<none>", refused + "a malformed reply from client 8\n"},
        {"cut short", std::vector<uint8_t>(answer.begin(), answer.begin() + 10), "<none>",
         refused + "a reply from client 8: closed after 10 bytes\n"},
        {"unanswered", {}, "<none>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        inbox replies;
        std::thread responder([&] {
            pollfd p{listener, POLLIN, 0};
            ASSERT_EQ(poll(&p, 1, 10000), 1);
            int fd = accept(listener, nullptr, nullptr);
            ASSERT_GE(fd, 0);
            uint8_t request[wire::k_header_size + 1];
            ASSERT_EQ(recv(fd, request, sizeof(request), MSG_WAITALL),
                      static_cast<ssize_t>(sizeof(request)));
            const size_t half = c.bytes.size() / 2;
            dribble(fd, c.bytes, 0, half);
            if (half > 0) {
                requester.run([] { return 0; });    // the loop serves its other work meanwhile
            }
            dribble(fd, c.bytes, half, c.bytes.size());
            close(fd);
        });
        requester.run([&] { return ipc::request(8, 3, "q", 1, file_reply, &replies, 10.0); });
        auto got = replies.wait_for(1);
        responder.join();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].payload, c.payload);
        if (!c.line.empty()) {
            EXPECT_TRUE(err.shows(c.line)) << err.text();
        }
    }
    EXPECT_EQ(sdk::test::occurrences(err.text(), refused), 2u) << err.text();
    close(listener);
}

}    // namespace
