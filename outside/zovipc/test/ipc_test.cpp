// Broadcasts and requests between loop threads of this process and of a
// child process, the private run directory and injected failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "ipc_fixture.hpp"

namespace ipc = sdk::ipc;
using ipc_test::inbox;
using ipc_test::IpcTest;
using ipc_test::loop_thread;

namespace {

// Answers with "re:" and the request's payload.
void
echo_handler (ipc::ipc_msg_ptr msg, const void *)
{
    std::string reply = "re:" + std::string(static_cast<const char *>(msg->data()), msg->length());
    ipc::respond(msg, reply.data(), reply.size());
}

// Keeps no hold of the request, so it goes unanswered.
void
drop_handler (ipc::ipc_msg_ptr, const void *)
{
}

void
file_reply (ipc::ipc_msg_ptr reply, const void *cookie)
{
    inbox::file(reply, cookie);
}

// Replies come in the order they are made, not the order of the requests:
// the payloads and senders sorted.
std::multiset<std::pair<std::string, uint32_t>>
payloads_of (const std::vector<ipc_test::received_s> &got)
{
    std::multiset<std::pair<std::string, uint32_t>> all;
    for (const auto &r : got) {
        all.emplace(r.payload, r.sender);
    }
    return all;
}

TEST_F(IpcTest, BroadcastReachesEachSubscriberOnItsLoopInOrder)
{
    loop_thread one(1), two(2);
    ASSERT_EQ(one.init_result(), sdk::SDK_RET_OK);
    ASSERT_EQ(two.init_result(), sdk::SDK_RET_OK);
    inbox box_one, box_two;
    // Box two takes both ids, so that the order of delivery can be checked across ids and not just
    // within one.
    subscribe(one, 19, &box_one);
    subscribe(two, 19, &box_two);
    subscribe(two, 20, &box_two);

    EXPECT_EQ(ipc::broadcast(19, "up-a", 4), sdk::SDK_RET_OK);
    EXPECT_EQ(ipc::broadcast(20, "down", 4), sdk::SDK_RET_OK);
    EXPECT_EQ(ipc::broadcast(19, "up-b", 4), sdk::SDK_RET_OK);
    // Nobody subscribes to 32 here, and the sender still gets OK: having no subscriber is not an
    // error.
    EXPECT_EQ(ipc::broadcast(32, "none", 4), sdk::SDK_RET_OK);

    // Id 19 goes out twice and 20 once, so box one is due two messages and box two all three.
    auto got_one = box_one.wait_for(2);
    auto got_two = box_two.wait_for(3);
    ASSERT_EQ(got_one.size(), 2u);
    ASSERT_EQ(got_two.size(), 3u);
    EXPECT_EQ(got_one[0].payload, "up-a");
    EXPECT_EQ(got_one[1].payload, "up-b");
    EXPECT_EQ(got_two[0].payload, "up-a");
    EXPECT_EQ(got_two[1].code, 20u);
    EXPECT_EQ(got_two[2].payload, "up-b");
    for (const auto &r : got_one) {
        EXPECT_EQ(r.thread, one.id());
    }
    for (const auto &r : got_two) {
        EXPECT_EQ(r.thread, two.id());
    }
}

TEST_F(IpcTest, RequestInProcessGetsItsReplyOnTheRequestersLoop)
{
    loop_thread server(6), client(2);
    ASSERT_EQ(server.run([] { return ipc::reg_request_handler(9, echo_handler, nullptr); }),
              sdk::SDK_RET_OK);
    ASSERT_EQ(server.run([] { return ipc::reg_request_handler(10, drop_handler, nullptr); }),
              sdk::SDK_RET_OK);
    // The second handler for id 9 on the same client is refused.
    EXPECT_EQ(server.run([] { return ipc::reg_request_handler(9, echo_handler, nullptr); }),
              sdk::SDK_RET_ENTRY_EXISTS);

    inbox replies;
    // The request is made on the client's own thread, because its reply is delivered to the loop
    // of the thread that asked. OK means only that the request was taken: a missing handler or
    // recipient shows later, as a null reply.
    auto ask = [&](uint32_t recipient, uint32_t id) {
        return client.run([&] {
            return ipc::request(recipient, id, "port", 4, file_reply, &replies, 0);
        });
    };
    EXPECT_EQ(ask(6, 9), sdk::SDK_RET_OK);
    EXPECT_EQ(ask(6, 10), sdk::SDK_RET_OK);     // dropped by its handler
    EXPECT_EQ(ask(6, 11), sdk::SDK_RET_OK);     // no handler
    EXPECT_EQ(ask(40, 9), sdk::SDK_RET_OK);     // no such client

    // Each of the four requests calls back exactly once: one with the echo, three with nothing.
    auto got = replies.wait_for(4);
    EXPECT_EQ(payloads_of(got), (std::multiset<std::pair<std::string, uint32_t>>{
                                    {"re:port", 6}, {"<none>", 0}, {"<none>", 0}, {"<none>", 0}}));
    for (const auto &r : got) {
        EXPECT_EQ(r.thread, client.id());
    }
}

TEST_F(IpcTest, RequestsNeedAnAttachedThreadAndAreAnsweredOnce)
{
    inbox replies;
    // The test's own thread has not been attached as a client, so it has no loop on which a reply
    // or a broadcast could be delivered.
    EXPECT_EQ(ipc::request(6, 9, "x", 1, file_reply, &replies, 0), sdk::SDK_RET_INVALID_OP);
    EXPECT_EQ(ipc::subscribe(19, inbox::file, &replies), sdk::SDK_RET_INVALID_OP);

    struct twice {
        static void handler(ipc::ipc_msg_ptr msg, const void *ctx)
        {
            // The context comes as a pointer to const, but the vector behind it is not const, so
            // writing through the cast is valid.
            auto results = static_cast<std::vector<sdk::sdk_ret_t> *>(const_cast<void *>(ctx));
            results->push_back(ipc::respond(msg, "1", 1));
            results->push_back(ipc::respond(msg, "2", 1));
        }
    };
    // Declared before the server, so it is destroyed after the server's thread has been joined and
    // the handler can't write to a dead vector.
    std::vector<sdk::sdk_ret_t> results;
    loop_thread server(6), client(2);
    server.run([&] { return ipc::reg_request_handler(9, twice::handler, &results); });
    client.run([&] { return ipc::request(6, 9, "x", 1, file_reply, &replies, 0); });
    auto got = replies.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "1");
    // The first reply can arrive while the handler is still in its second respond. This empty call
    // queues behind the handler on the server's loop, so both results are in, and visible to this
    // thread, once it returns.
    server.run([] { return 0; });    // the handler has ended
    EXPECT_EQ(results, (std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_OK, sdk::SDK_RET_INVALID_OP}));
}

TEST_F(IpcTest, RunDirectoryIsPrivateToItsUser)
{
    // Made, with the directories above it that are missing.
    const std::string above = scratch_.path() + "/card", nested = above + "/ipc";
    // Set before the loop thread is made, since its constructor attaches at once. Neither "card"
    // nor "card/ipc" exists yet, so two levels have to be made.
    setenv("ZOVIPC_RUN_DIR", nested.c_str(), 1);
    {
        loop_thread t(1);
        ASSERT_EQ(t.init_result(), sdk::SDK_RET_OK);
        for (const std::string &dir : {above, nested}) {
            struct stat st;
            ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
            EXPECT_EQ(st.st_uid, geteuid()) << dir;
        }
        // The first client is still running in this scope, so its id is taken.
        loop_thread same_id(1);
        EXPECT_EQ(same_id.init_result(), sdk::SDK_RET_ENTRY_EXISTS);
    }
    // A directory that others may enter, or a link, is never used.
    const std::string open_dir = scratch_.path() + "/open", link = scratch_.path() + "/link";
    ASSERT_EQ(mkdir(open_dir.c_str(), 0755), 0);
    // The umask can cut the mode given to mkdir: under 077 the directory would come out as 0700
    // and be accepted. The chmod makes it 0755 whatever the umask.
    ASSERT_EQ(chmod(open_dir.c_str(), 0755), 0);
    // The link leads to a directory that was accepted above, so only the link itself can be the
    // reason for the refusal.
    ASSERT_EQ(symlink(nested.c_str(), link.c_str()), 0);
    for (const std::string &dir : {open_dir, link}) {
        setenv("ZOVIPC_RUN_DIR", dir.c_str(), 1);
        loop_thread t(1);
        EXPECT_EQ(t.init_result(), sdk::SDK_RET_ERR) << dir;
    }
}

// Runs the child's side of a two-process test: a client with a subscriber
// and a request handler; it answers 0 when the broadcast came whole.
int
child_side (int ready_fd, int done_fd)
{
    // The inbox comes before the thread that fills it, so it outlives that thread on each return.
    inbox box;
    loop_thread t(7);
    if (t.init_result() != sdk::SDK_RET_OK ||
        t.run([&] { return ipc::subscribe(19, inbox::file, &box); }) != sdk::SDK_RET_OK ||
        t.run([] { return ipc::reg_request_handler(1, echo_handler, nullptr); }) !=
            sdk::SDK_RET_OK) {
        return 2;
    }
    // Sent only once the subscription and the handler are in place. The parent waits for this
    // byte, so its broadcast can't go out too early and be missed.
    char byte = 'r';
    if (write(ready_fd, &byte, 1) != 1) {
        return 3;
    }
    auto got = box.wait_for(1);
    // The size is tested first, so an inbox still empty after the wait gives false instead of a
    // read of got[0].
    bool good = got.size() == 1 && got[0].code == 19 && got[0].payload == "lif 3" &&
                got[0].thread == t.id();
    // Stays to answer the parent's request.
    if (read(done_fd, &byte, 1) != 1) {
        return 4;
    }
    return good ? 0 : 1;
}

TEST_F(IpcTest, BroadcastAndRequestReachAnotherProcess)
{
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // Forked before this test starts a loop thread, as only the thread that calls fork goes on in
    // the child.
    pid_t pid = fork();
    if (pid == 0) {
        // Ends the child without running the exit handlers and test teardown it inherited from the
        // parent.
        _exit(child_side(ready[1], done[0]));
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    // Unlike a request, a broadcast can be sent from a thread that is not attached.
    EXPECT_EQ(ipc::broadcast(19, "lif 3", 5), sdk::SDK_RET_OK);
    inbox replies;
    {
        loop_thread client(2);
        ASSERT_EQ(client.init_result(), sdk::SDK_RET_OK);
        client.run([&] { return ipc::request(7, 1, "if 1", 4, file_reply, &replies, 5.0); });
        client.run([&] { return ipc::request(7, 99, "if 1", 4, file_reply, &replies, 5.0); });
        // Waits while the client is still alive, because the replies are delivered by its loop;
        // they are read from the inbox after the scope ends.
        replies.wait_for(2);
    }
    // Lets the child go, now that it has answered.
    ASSERT_EQ(write(done[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code means something only after a normal exit. 1 is a wrong broadcast, 2 a failed
    // setup, 3 and 4 a failed pipe.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // No handler there for 99.
    EXPECT_EQ(payloads_of(replies.now()),
              (std::multiset<std::pair<std::string, uint32_t>>{{"re:if 1", 7}, {"<none>", 0}}));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

TEST_F(IpcTest, InjectedFailureAnswersOnceThenTheCallWorks)
{
    loop_thread t(1);
    inbox box;
    // The name under which the call is recorded, paired with a closure that makes it.
    struct case_s {
        const char *call;
        std::function<sdk::sdk_ret_t()> make;
    };
    // The order matters: the handler for id 3 is registered before the request that needs it, and
    // the broadcast goes first, while nothing is subscribed.
    const case_s cases[] = {
        {"broadcast", [] { return ipc::broadcast(19, "abc", 3); }},
        {"subscribe", [&] { return t.run([&] { return ipc::subscribe(20, inbox::file, &box); }); }},
        {"reg_request_handler",
         [&] { return t.run([] { return ipc::reg_request_handler(3, echo_handler, nullptr); }); }},
        {"request", [&] {
             // Client 1 asks itself, so one loop both answers and receives the reply.
             return t.run([&] { return ipc::request(1, 3, "q", 1, file_reply, &box, 0); });
         }},
    };
    callrecord::log_start();
    for (const auto &c : cases) {
        // Arms a single failure: the first call below takes it and the second goes through.
        callrecord::fail_next(c.call, sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(c.make(), sdk::SDK_RET_NO_RESOURCE) << c.call;
        EXPECT_EQ(c.make(), sdk::SDK_RET_OK) << c.call;
    }
    // Failed calls are recorded too: index 0 is the injected failure, index 1 the call that
    // worked.
    EXPECT_EQ(callrecord::calls("broadcast")[0].args, "id 19 length 3");
    EXPECT_EQ(callrecord::calls("request")[1].args, "recipient 1 id 3 length 1");
    // Only the working request left anything: its reply (the broadcasts
    // went out before anyone subscribed, and to another id).
    auto got = box.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "re:q");
}

}    // namespace
