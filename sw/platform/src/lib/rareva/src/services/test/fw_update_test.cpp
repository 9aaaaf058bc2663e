// The firmware update on the simulated card: chunks through the staging
// buffer and the copy queue into the image file, ownership, the limits and
// the install and activation statuses, with the firmware tool replaced by
// a runner that records its commands.
#include <ev.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "edmaq/edmaq.hpp"
#include "hostmem/hostmem.hpp"
#include "rareva/cmd_runner.hpp"
#include "rareva/fw_update.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/test/support.hpp"
#include "common/test/syslog_capture.hpp"

namespace fs = std::filesystem;
using rareva::command_s;

namespace {

// Drives the firmware-update service from download to activation. Downloads fill a staging buffer,
// a flush or an install brings it to the image file, and the tool's steps go to fake_tool.
// FwUpdateTest builds a fresh chip, a memory map, a device client and a copy queue for each test.
// Page downloads pass the bytes directly, while the edma ones go through simulated host memory and
// the queue. Async installs and activations run beside the test, which therefore holds and
// releases the tool and waits on its counters, the reported status or a log line.
constexpr uint32_t BUFFER_SIZE = 2 << 20;    // the "fwupdate" region
constexpr uint16_t LIF = 40;
constexpr uint16_t RING_ENTRIES = 64;        // as a LIF's copy queue
constexpr uint64_t RING = cardsim::HBM_BASE_ADDR + 0x10000000;
// The areas are 4 KB apart, which leaves 64 bytes for each of the 64 ring entries; raising
// RING_ENTRIES means checking this spacing again.
constexpr uint64_t COMP_RING = RING + 0x1000;
constexpr uint64_t QSTATE = RING + 0x2000;
constexpr uint64_t HOST_BUS = 0x100000;

std::vector<uint8_t>
image (size_t len)
{
    std::vector<uint8_t> b(len);
    for (size_t i = 0; i < len; i++) {
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is 1792 + 1, cut to 1. A chunk written 256 bytes off its place therefore shows up in
        // the comparison.
        b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    return b;
}

// A missing file reads as an empty vector, so comparing it with an image fails instead of
// throwing.
std::vector<uint8_t>
image_file (void)
{
    std::ifstream in(sdk::card_path(FW_IMAGE_FILE), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The firmware tool: records each command and answers the exit status its
// test chose; a held tool waits until the test lets it go.
class fake_tool {
public:
    // Tests set these before the command starts, because run() may read them on a worker thread
    // and the tests write them without taking lock_.
    int verify_rc = 0, install_rc = 0, activate_rc = 0;

    // Counts a command as entered before the hold and as finished after it, so wait_entered() can
    // prove that a worker is inside the tool while it is still held. Waiting on changed_ gives up
    // lock_, which lets the test call release() or calls() in the meantime.
    int run(const command_s &cmd)
    {
        std::unique_lock<std::mutex> guard(lock_);
        calls_.push_back(cmd);
        entered_++;
        changed_.notify_all();
        changed_.wait(guard, [this] { return !held_; });
        finished_++;
        changed_.notify_all();
        // The last argument tells the steps apart: "-v" is the verification, "all" the
        // installation, and anything else, such as "altfw", the activation. The argument list must
        // not be empty, since back() has no meaning then.
        const std::string &last = cmd.args.back();
        return last == "-v" ? verify_rc : last == "all" ? install_rc : activate_rc;
    }
    void hold(void) { set_held(true); }
    void release(void) { set_held(false); }
    // Waits until n commands have started (or finished).
    void wait_entered(int n) { wait_for([&] { return entered_ >= n; }); }
    void wait_finished(int n) { wait_for([&] { return finished_ >= n; }); }
    std::vector<command_s> calls(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

private:
    // Clearing held_ wakes the commands waiting in run(); setting it stops only those that have
    // not yet passed that wait.
    void set_held(bool h)
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_ = h;
        changed_.notify_all();
    }
    template <typename Pred>
    void wait_for(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // A worker that never arrives fails the test after 30 seconds instead of hanging it. The
        // assertion returns from this helper only, so the calling test goes on after the failure.
        ASSERT_TRUE(changed_.wait_for(guard, std::chrono::seconds(30), pred));
    }

    std::mutex lock_;
    // One condition variable carries both the release to the tool and the counts to the test,
    // hence notify_all: a single wake-up could reach the wrong waiter.
    std::condition_variable changed_;
    std::vector<command_s> calls_;
    bool held_ = false;
    int entered_ = 0, finished_ = 0;
};

// The commands expected from the service, compared with those fake_tool recorded, in order.
const command_s VERIFY{FW_TOOL, {"-p", sdk::card_path(FW_IMAGE_FILE), "-v"}, ""};
const command_s INSTALL{FW_TOOL, {"-p", sdk::card_path(FW_IMAGE_FILE), "-i", "all"}, ""};
const command_s ACTIVATE{FW_TOOL, {"-s", "altfw"}, ""};

// Owns the client, the loop and the copy queue through raw pointers, which TearDown frees.
class FwUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
        std::string hbm = dir_.path() + "/hbm_mem.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // PdClient::factory is given its path. The 2M of the "fwupdate" region must agree with
        // BUFFER_SIZE, which the check of fw_buffer() below enforces.
        std::ofstream(hbm) << R"({"regions": [
            {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
            {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
            {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "2M"}]})";
        p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        ASSERT_EQ(p4pluspd_rxdma_init(&rx), P4PD_SUCCESS);
        ASSERT_EQ(p4pluspd_txdma_init(&tx), P4PD_SUCCESS);
        client_ = PdClient::factory(sdk::platform::PLATFORM_TYPE_SIM, hbm, dir_.path(), "test");
        ASSERT_NE(client_, nullptr);
        ASSERT_TRUE(FwUpdateInit(client_));
        ASSERT_EQ(fw_buffer().size, BUFFER_SIZE);
        fs::create_directories(sdk::card_path("/update"));
        // The lambda points into this fixture, so TearDown has to take it out of the service
        // before the fixture goes away.
        rareva::set_command_runner([this](const command_s &c) { return tool_.run(c); });
        loop_ = ev_loop_new(EVFLAG_AUTO);
        edmaq_ = edma_q::factory("lif40", LIF, 7, 0, RING, COMP_RING, RING_ENTRIES, nullptr, loop_);
        ASSERT_NE(edmaq_, nullptr);
        ASSERT_TRUE(edmaq_->init(nullptr, QSTATE, 0, 0, 0));
        // The owner and the statuses live in the service, not in the fixture, so whatever an
        // earlier test left is dropped here.
        FwUpdateReset("");
    }
    void TearDown() override
    {
        // The order matters. A tool still held would block its worker, so it is let go first. The
        // queue goes before the loop it was made with, and the client that FwUpdateInit was given
        // goes last, after the final flush.
        tool_.release();
        FwUpdateReset("");
        rareva::set_command_runner({});
        edma_q::destroy(edmaq_);
        ev_loop_destroy(loop_);
        FwFlushBuffer("", true);
        PdClient::destroy(client_);
        callrecord::reset();
    }

    // Sends the image in ascending chunks and stops at the first refusal, returning its code. The
    // last chunk is cut to what remains: 8192 bytes in chunks of 4096 make two calls, 100 bytes in
    // a chunk of 100 make one. An empty image makes no call and returns 0.
    uint8_t download(const std::string &name, const std::vector<uint8_t> &img, uint32_t chunk)
    {
        for (uint32_t off = 0; off < img.size(); off += chunk) {
            uint32_t len = std::min<uint32_t>(chunk, img.size() - off);
            if (uint8_t ret = FwDownload(name, img.data() + off, off, len); ret != 0) {
                return ret;
            }
        }
        return 0;
    }
    // Writes the whole image to host memory at an address tagged with the LIF, then gives the
    // service the plain bus address of each chunk. On return, bytes may not have reached the image
    // file yet, so tests call FwFlushBuffer before reading it.
    uint8_t download_edma(const std::string &name, const std::vector<uint8_t> &img, uint32_t chunk)
    {
        EXPECT_EQ(hostmem::write(hostmem::tagged_addr(HOST_BUS, LIF), img.data(), img.size()),
                  sdk::SDK_RET_OK);
        for (uint32_t off = 0; off < img.size(); off += chunk) {
            uint32_t len = std::min<uint32_t>(chunk, img.size() - off);
            if (uint8_t ret = FwDownloadEdma(name, HOST_BUS + off, off, len, edmaq_, false);
                ret != 0) {
                return ret;
            }
        }
        return 0;
    }
    // Every test waits for its workers' end: their status leaving
    // "running", or the line of a discarded result.
    template <typename Pred>
    void wait_until(Pred done)
    {
        // Gives up after 30000 sleeps of 1 ms, at least 30 seconds. The assertion below calls
        // done() once more, so the predicate must not use up the state it looks at.
        for (int i = 0; i < 30000 && !done(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done());
    }
    bool logged(const std::string &text)
    {
        for (const auto &l : log_.lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    sdk::test::temp_dir dir_{"fw_update"};
    devemu_test::syslog_capture log_;
    PdClient *client_ = nullptr;
    fake_tool tool_;
    struct ev_loop *loop_ = nullptr;
    edma_q *edmaq_ = nullptr;
};

// The size of each queued copy.
std::vector<uint32_t>
queued_sizes (void)
{
    std::vector<uint32_t> sizes;
    // Needs callrecord::log_start() before the download. Calls that failed are left out, so a
    // retried piece counts once. The number is read from behind the last "size=", whose five
    // characters the + 5 steps over.
    for (const auto &c : callrecord::calls("edma_q_copy_async")) {
        if (c.result == 0) {
            sizes.push_back(std::stoul(c.args.substr(c.args.rfind("size=") + 5)));
        }
    }
    return sizes;
}

TEST_F(FwUpdateTest, PageDownloadWritesTheImageAndInstallRunsTheTool)
{
    // This is 5243003 bytes: two full buffers and a partial third. Chunks of 4113 bytes do not
    // divide the buffer, as 509 of them make 2093517 and the next one crosses its end at 2097152.
    // The larger chunk is one and a half buffers, so a single call has to fill the buffer more
    // than once.
    const std::vector<uint8_t> img = image(5 * BUFFER_SIZE / 2 + 123);
    // Chunks smaller than the buffer and larger than it.
    for (uint32_t chunk : {4096u + 17, 3 * BUFFER_SIZE / 2}) {
        // The old images are planted again for each chunk size. The download has to remove the two
        // firmware files and leave the unrelated keep.tar alone.
        std::ofstream(sdk::card_path("/update/ferrow_fw_old.tar")) << "old";
        std::ofstream(sdk::card_path("/update/zhc_fw1.tar")) << "old";
        std::ofstream(sdk::card_path("/update/keep.tar")) << "mine";
        ASSERT_EQ(download("eth0", img, chunk), VORTA_RC_SUCCESS) << chunk;
        EXPECT_FALSE(fs::exists(sdk::card_path("/update/ferrow_fw_old.tar")));
        EXPECT_FALSE(fs::exists(sdk::card_path("/update/zhc_fw1.tar")));
        EXPECT_TRUE(fs::exists(sdk::card_path("/update/keep.tar")));
        EXPECT_EQ(fw_update_owner(), "eth0");

        // No flush is called here: the install itself has to bring the buffered rest to the file,
        // or the comparison below fails.
        ASSERT_EQ(FwControl("eth0", VORTA_FW_INSTALL), VORTA_RC_SUCCESS);
        EXPECT_EQ(image_file(), img) << chunk;
        EXPECT_EQ(fw_update_owner(), "eth0");    // an install keeps the owner
        EXPECT_EQ(fw_install_status(), FW_STATUS_SUCCEEDED);
    }
    EXPECT_EQ(tool_.calls(), (std::vector<command_s>{VERIFY, INSTALL, VERIFY, INSTALL}));

    ASSERT_EQ(FwControl("eth0", VORTA_FW_ACTIVATE), VORTA_RC_SUCCESS);
    EXPECT_EQ(tool_.calls().back(), ACTIVATE);
    // Activation ends the update, so the device gives up its ownership here, unlike after an
    // install.
    EXPECT_EQ(fw_update_owner(), "");
}

TEST_F(FwUpdateTest, EdmaDownloadMovesPiecesOfAtMost16320Bytes)
{
    callrecord::log_start();
    const std::vector<uint8_t> img = image(40000);
    ASSERT_EQ(download_edma("lif1", img, 40000), VORTA_RC_SUCCESS);
    // Two full pieces make 32640 bytes, and the remaining 7360 go as a shorter third.
    EXPECT_EQ(queued_sizes(), (std::vector<uint32_t>{16320, 16320, 7360}));
    ASSERT_EQ(FwFlushBuffer("lif1", true), VORTA_RC_SUCCESS);
    EXPECT_EQ(image_file(), img);
}

TEST_F(FwUpdateTest, EdmaChunkLargerThanTheCopyRingCompletes)
{
    // 100 pieces for a ring of 63: queueing waits for the ring to drain,
    // which only a flush does on this thread.
    const std::vector<uint8_t> img = image(100 * FW_EDMA_MAX_PIECE);
    // The 100 pieces fit in the staging buffer together, so the ring is the only limit this call
    // meets.
    ASSERT_EQ(download_edma("lif1", img, img.size()), VORTA_RC_SUCCESS);
    // Then chunks that make the buffer go to the file between them.
    const std::vector<uint8_t> more = image(3 * BUFFER_SIZE);
    // BUFFER_SIZE / 3 rounds down to 699050, so three chunks leave 2 bytes free and the fourth
    // does not fit. Offset 0 starts the image over for the same owner, which is why only the
    // second image is expected in the file.
    ASSERT_EQ(download_edma("lif1", more, BUFFER_SIZE / 3), VORTA_RC_SUCCESS);
    ASSERT_EQ(FwFlushBuffer("lif1", true), VORTA_RC_SUCCESS);
    EXPECT_EQ(image_file(), more);
}

TEST_F(FwUpdateTest, EdmaGivesUpAtTheSixthQueueingFailure)
{
    const std::vector<uint8_t> img = image(1000);
    // 1000 bytes are a single piece, so the failures all hit the same one: five are retried and
    // the sixth attempt queues it.
    callrecord::fail_next("edma_q_copy_async", sdk::SDK_RET_NO_RESOURCE, 5);
    ASSERT_EQ(download_edma("lif1", img, 1000), VORTA_RC_SUCCESS);
    ASSERT_EQ(FwFlushBuffer("lif1", true), VORTA_RC_SUCCESS);
    EXPECT_EQ(image_file(), img);

    // One failure more uses up the attempts; the download then ends with an error and the owner is
    // dropped.
    callrecord::fail_next("edma_q_copy_async", sdk::SDK_RET_NO_RESOURCE, 6);
    EXPECT_EQ(download_edma("lif1", img, 1000), VORTA_RC_EIO);
    EXPECT_EQ(fw_update_owner(), "");
}

TEST_F(FwUpdateTest, ChunksOutsideTheImageOrOutOfOrderAreRefusedWithAReset)
{
    const std::vector<uint8_t> img = image(8192);
    // Each case follows a fresh download of 8192 bytes, so only offset 8192 continues it; 4096
    // goes back and 8292 leaves a gap of 100. The oversized edma chunk has a length below the
    // limit, but ends at 8192 + FW_MAX_IMAGE_SIZE - 8191, one byte past it.
    const struct {
        const char *what;
        uint32_t offset, length;
        bool edma;
        uint64_t host_addr;
        uint8_t ret;
    } cases[] = {
        {"in order", 8192, 100, false, 0, VORTA_RC_SUCCESS},
        {"repeated", 4096, 4096, false, 0, VORTA_RC_EINVAL},
        {"skipping ahead", 8292, 10, false, 0, VORTA_RC_EINVAL},
        {"past the largest image", 0, uint32_t(FW_MAX_IMAGE_SIZE) + 1, false, 0, VORTA_RC_EINVAL},
        {"edma past the largest image", 8192, uint32_t(FW_MAX_IMAGE_SIZE) - 8191, true,
         HOST_BUS, VORTA_RC_EINVAL},
        {"edma address bit 52", 8192, 10, true, FW_HOST_ADDR_LIMIT, VORTA_RC_EINVAL},
        {"edma address bit 63", 8192, 10, true, 1ull << 63 | HOST_BUS, VORTA_RC_EINVAL},
        {"edma address 0", 8192, 10, true, 0, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        // Starting at offset 0 is accepted both after a refusal, which left no owner, and after
        // the good case, which left eth0 as owner.
        ASSERT_EQ(download("eth0", img, 4096), VORTA_RC_SUCCESS);
        // Refused chunks are never read: a long one from a short source is
        // safe to ask for.
        uint8_t ret =
            c.edma ? FwDownloadEdma("eth0", c.host_addr, c.offset, c.length, edmaq_, false)
                   : FwDownload("eth0", img.data(), c.offset, c.length);
        EXPECT_EQ(ret, c.ret) << c.what;
        EXPECT_EQ(fw_update_owner(), c.ret == 0 ? "eth0" : "") << c.what;
    }
    // Offset and length are fine here, so the null buffer alone causes the refusal.
    EXPECT_EQ(FwDownload("eth0", nullptr, 0, 10), VORTA_RC_EINVAL);
}

TEST_F(FwUpdateTest, AnotherDeviceIsTurnedAwayWithoutDisturbingTheOwner)
{
    const std::vector<uint8_t> img = image(10000);
    ASSERT_EQ(download("eth0", img, 5000), VORTA_RC_SUCCESS);
    EXPECT_EQ(FwDownload("eth1", img.data(), 0, 100), VORTA_RC_EBUSY);
    EXPECT_EQ(FwDownloadEdma("eth1", HOST_BUS, 0, 100, edmaq_, false), VORTA_RC_EBUSY);
    // Even a cleanup is refused to a device that is not the owner, since it would otherwise end
    // the update of eth0.
    EXPECT_EQ(FwControl("eth1", VORTA_FW_UPDATE_CLEANUP), VORTA_RC_EBUSY);
    EXPECT_EQ(fw_update_owner(), "eth0");
    ASSERT_EQ(FwControl("eth0", VORTA_FW_INSTALL), VORTA_RC_SUCCESS);
    EXPECT_EQ(image_file(), img);

    // Without an owner a control is taken, and takes nothing.
    FwUpdateReset("");
    EXPECT_EQ(FwControl("eth1", VORTA_FW_RESET), VORTA_RC_SUCCESS);
    EXPECT_EQ(fw_update_owner(), "");
}

TEST_F(FwUpdateTest, InstallResultsByExitStatus)
{
    const struct {
        int verify_rc, install_rc;
        uint8_t ret;
        int status;
    } cases[] = {
        {0, 0, VORTA_RC_SUCCESS, FW_STATUS_SUCCEEDED},
        {1, 0, VORTA_RC_BAD_FW, FW_STATUS_BAD_IMAGE},
        {0, 2, VORTA_RC_ERROR, FW_STATUS_FAILED},
    };
    const std::vector<uint8_t> img = image(100);
    for (const auto &c : cases) {
        tool_.verify_rc = c.verify_rc;
        tool_.install_rc = c.install_rc;
        ASSERT_EQ(download("eth0", img, 100), VORTA_RC_SUCCESS);
        // This form returns the tool's outcome itself, with no status query after it.
        EXPECT_EQ(FwInstall("eth0", false), c.ret);
        // A failed verification or installation drops the owner, while a good install keeps it for
        // the activation to come.
        EXPECT_EQ(fw_update_owner(), c.ret == 0 ? "eth0" : "");
    }
}

TEST_F(FwUpdateTest, AsyncInstallReportsRunningThenItsResult)
{
    const std::vector<uint8_t> img = image(100);
    ASSERT_EQ(download("eth0", img, 100), VORTA_RC_SUCCESS);
    // Held before the install is asked for, so the worker cannot finish before the check for
    // VORTA_RC_EAGAIN.
    tool_.hold();
    ASSERT_EQ(FwControl("eth0", VORTA_FW_INSTALL_ASYNC), VORTA_RC_SUCCESS);
    tool_.wait_entered(1);
    EXPECT_EQ(FwControl("eth0", VORTA_FW_INSTALL_STATUS), VORTA_RC_EAGAIN);
    tool_.release();
    // Polls fw_install_status() and not the status control, because the control can change the
    // state: it drops the owner after a failure.
    wait_until([] { return fw_install_status() != FW_STATUS_RUNNING; });
    EXPECT_EQ(FwControl("eth0", VORTA_FW_INSTALL_STATUS), VORTA_RC_SUCCESS);
    EXPECT_EQ(fw_update_owner(), "eth0");
    EXPECT_EQ(tool_.calls(), (std::vector<command_s>{VERIFY, INSTALL}));

    ASSERT_EQ(FwControl("eth0", VORTA_FW_ACTIVATE_ASYNC), VORTA_RC_SUCCESS);
    wait_until([] { return fw_activate_status() != FW_STATUS_RUNNING; });
    EXPECT_EQ(tool_.calls().back(), ACTIVATE);
    EXPECT_EQ(FwControl("eth0", VORTA_FW_ACTIVATE_STATUS), VORTA_RC_SUCCESS);
    EXPECT_EQ(fw_update_owner(), "");
}

// Activations asked one after the other, each without asking for the
// last one's status: every worker is released (the leak check sees it).
TEST_F(FwUpdateTest, AnotherAsyncActivationReleasesTheWorkerBeforeIt)
{
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(FwControl("eth0", VORTA_FW_ACTIVATE_ASYNC), VORTA_RC_SUCCESS);
        // Lets each worker finish first, so the next request meets a finished worker that nobody
        // has asked about.
        wait_until([] { return fw_activate_status() != FW_STATUS_RUNNING; });
    }
    EXPECT_EQ(tool_.calls(), (std::vector<command_s>{ACTIVATE, ACTIVATE, ACTIVATE}));
}

TEST_F(FwUpdateTest, RejectedImageIsReportedOnceThenReleased)
{
    tool_.verify_rc = 1;
    const std::vector<uint8_t> img = image(100);
    ASSERT_EQ(download("eth0", img, 100), VORTA_RC_SUCCESS);
    ASSERT_EQ(FwControl("eth0", VORTA_FW_INSTALL_ASYNC), VORTA_RC_SUCCESS);
    wait_until([] { return fw_install_status() != FW_STATUS_RUNNING; });
    // Asking hands the failure over and drops the owner; the second query finds no result left and
    // succeeds.
    EXPECT_EQ(FwControl("eth0", VORTA_FW_INSTALL_STATUS), VORTA_RC_BAD_FW);
    EXPECT_EQ(fw_update_owner(), "");
    EXPECT_EQ(FwControl("eth0", VORTA_FW_INSTALL_STATUS), VORTA_RC_SUCCESS);
}

TEST_F(FwUpdateTest, StatusWithoutWorkAndUnknownOperations)
{
    FwUpdateReset("eth0");
    EXPECT_EQ(FwControl("eth0", VORTA_FW_ACTIVATE_STATUS), VORTA_RC_SUCCESS);
    EXPECT_EQ(fw_update_owner(), "");
    // 8 and -1 lie on either side of the known operations, so the name lookup has to check both
    // ends.
    EXPECT_EQ(FwControl("eth0", 8), VORTA_RC_ENOSUPP);
    EXPECT_STREQ(fwctrl_cmd_to_str(VORTA_FW_UPDATE_CLEANUP), "VORTA_FW_UPDATE_CLEANUP");
    EXPECT_STREQ(fwctrl_cmd_to_str(8), "UNKNOWN");
    EXPECT_STREQ(fwctrl_cmd_to_str(-1), "UNKNOWN");
}

TEST_F(FwUpdateTest, LateWorkerResultAfterAResetIsDiscarded)
{
    // The late result is a failure, so if it were taken over, the status would not read
    // FW_STATUS_IDLE at the end.
    tool_.install_rc = 1;
    const std::vector<uint8_t> img = image(100);
    ASSERT_EQ(download("eth0", img, 100), VORTA_RC_SUCCESS);
    tool_.hold();
    ASSERT_EQ(FwControl("eth0", VORTA_FW_INSTALL_ASYNC), VORTA_RC_SUCCESS);
    tool_.wait_entered(1);
    ASSERT_EQ(FwControl("eth0", VORTA_FW_UPDATE_CLEANUP), VORTA_RC_SUCCESS);
    tool_.release();
    // The cleanup has already ended the running status, so the log line is what shows that the
    // worker came back.
    wait_until([this] { return logged("Fw install seq mismatch"); });
    EXPECT_EQ(fw_install_status(), FW_STATUS_IDLE);
    EXPECT_EQ(FwControl("eth1", VORTA_FW_INSTALL_STATUS), VORTA_RC_SUCCESS);
}

}    // namespace
