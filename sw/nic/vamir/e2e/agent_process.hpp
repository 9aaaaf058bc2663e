// The agent on a simulated card as the run command starts it, for the
// end-to-end tests: a fresh card with the bundled FRU (or the card the last
// agent left), the bundled configuration, the agent in a process of its
// own reached over gRPC, and the programs of the build run as another
// process would run them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/test/support.hpp"

namespace e2e {

namespace fs = std::filesystem;

// eth0's two LIFs and its two VFs' one each; eth1's one and its two
// pass-through VFs' one each; the crypto engine's shared LIF.
constexpr size_t BUNDLED_LIFS = 8;

struct run_result {
    int status;
    std::string output;
};

// A program of the build with its arguments, its output and exit status.
inline run_result
run (const std::string &program, const std::string &args)
{
    std::string cmd = program + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    run_result r = {-1, ""};
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        r.output.append(buf, n);
    }
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline run_result
hostsim (const std::string &args)
{
    return run(HOSTSIM, args);
}

// A child process running argv (argv[0] the program's path), its standard
// output and error in the file out; the child's pid, or -1.
inline pid_t
spawn_logged (const std::string &out, const char *const argv[])
{
    const pid_t pid = fork();
    if (pid == 0) {
        FILE *f = fopen(out.c_str(), "w");
        if (f) {
            dup2(fileno(f), 1);
            dup2(fileno(f), 2);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    return pid;
}

// The agent's metrics segment outlives it, as such segments do, and the
// next agent reuses it (saying so on its standard error); a fresh card has
// none.
inline void
remove_metrics_segment (void)
{
    const std::string key_file = sdk::metrics::Shm::KeyFile(sdk::metrics::METRICS_SHM_NAME);
    if (const int id = shmget(ftok(key_file.c_str(), 1), 0, 0); id >= 0) {
        shmctl(id, IPC_RMID, nullptr);
    }
    fs::remove(key_file);
}

class agent_process {
public:
    // A fresh card as the run command makes it (or the card as the last
    // agent left it), then the agent; host_profile, when given, replaces
    // the bundled host profile.
    void start(bool fresh_card = true, const std::string &host_profile = "")
    {
        if (fresh_card) {
            remove_metrics_segment();
            ASSERT_TRUE(run(CARDSIM, "create").status == 0);
            ASSERT_TRUE(run(CARDSIM, "board platform hw").status == 0);
            ASSERT_TRUE(run(CARDSIM, std::string("board fru ") + CONF_DIR + "/fru.bin").status == 0);
        }
        fs::remove_all(conf_.path());
        fs::copy(CONF_DIR, conf_.path(), fs::copy_options::recursive);
        if (!host_profile.empty()) {
            fs::remove(conf_.path() + "/device.json");
            std::ofstream(conf_.path() + "/device.json") << host_profile;
        }
        fs::remove(logs_.path() + "/qdx-vamir-agent.log");
        fs::remove(tmp_.path() + "/fru.json");
        fs::remove(tmp_.path() + "/mgmtkeys");
        const std::string card_conf = sdk::card_path("/nic/conf");
        fs::create_directories(card_conf);
        // The card's run-time stores live there.
        fs::create_directories(sdk::card_path("/tlvr/run"));
        fs::copy_file(std::string(CONF_DIR) + "/VERSION.json", card_conf + "/VERSION.json",
                      fs::copy_options::overwrite_existing);
        setenv("CONFIG_PATH", conf_.path().c_str(), 1);
        setenv("LOG_DIR", logs_.path().c_str(), 1);
        setenv("PERSISTENT_LOG_DIR", logs_.path().c_str(), 1);
        setenv("TMP_DIR", tmp_.path().c_str(), 1);
        // The agent publishes its LIFs' counters in the metrics segment.
        setenv(sdk::metrics::METRICS_CONFIG_PATH_ENV, conf_.path().c_str(), 1);
        const char *const argv[] = {PIPELINEAPP, "-c", "hal_hw.json", nullptr};
        pid_ = spawn_logged(out_, argv);
        ASSERT_GE(pid_, 0);
        channel_ = grpc::CreateChannel("127.0.0.1:11357", grpc::InsecureChannelCredentials());
        // Under the sanitizers the bring-up takes a while.
        ASSERT_TRUE(channel_->WaitForConnected(std::chrono::system_clock::now() +
                                               std::chrono::seconds(60)))
            << output();
    }
    // SIGTERM; the exit status and how long the stop took.
    int stop(std::chrono::milliseconds *took)
    {
        auto asked = std::chrono::steady_clock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - asked);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // False once the agent has ended (then reaped) or was never started.
    bool running(void)
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    void kill_if_running(void)
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // The LIF read-back comes once the devices are up, after gRPC.
    bool lifs_read_back(void) const
    {
        for (int i = 0; i < 600; i++) {
            if (sdk::test::occurrences(output(), "Lif Info lif_id") >= BUNDLED_LIFS) {
                return true;
            }
            usleep(50 * 1000);
        }
        return false;
    }
    std::string output(void) const { return sdk::test::file_contents(out_); }
    std::string log(void) const { return sdk::test::file_contents(logs_.path() + "/qdx-vamir-agent.log"); }
    const std::shared_ptr<grpc::Channel> &channel(void) const { return channel_; }
    // The agent's TMP_DIR.
    const std::string &tmp_dir(void) const { return tmp_.path(); }

private:
    sdk::test::temp_dir conf_{"e2e-conf"};
    sdk::test::temp_dir logs_{"e2e-logs"};
    sdk::test::temp_dir tmp_{"e2e-tmp"};
    std::string out_ = tmp_.path() + "/agent.out";
    pid_t pid_ = -1;
    std::shared_ptr<grpc::Channel> channel_;
};

}    // namespace e2e
