// The control side of the firmware update: ownership, install and
// activation (at once or on a worker), their statuses and the reset.
#include <sched.h>

#include <iterator>
#include <memory>
#include <mutex>

#include "fw_state.hpp"
#include "rareva/cmd_runner.hpp"
#include "rareva/fw_update.hpp"
#include "rareva/logger.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/thread/thread.hpp"

const char FW_IMAGE_FILE[] = "/update/firmware.tar";
const char FW_TOOL[] = "/nic/tools/fwupdate";

namespace {

constexpr uint32_t FW_INSTALL_THREAD_ID = 9;
constexpr uint32_t FW_ACTIVATE_THREAD_ID = 10;

fw_update_state_s state;
// A worker's check of its sequence and store of its status happen as one
// against a reset, so that a late result never overwrites a reset's idle.
std::mutex status_lock;

// What a worker needs of its request, copied so that a reset changing the owner or the sequence
// does not affect it. The worker frees it.
struct fw_job_s {
    int seq;
    std::string owner;
};

// Returns the tool's exit code, or -1 if it did not run to a normal exit. The empty last field
// leaves its output unredirected.
int
run_tool (std::vector<std::string> args)
{
    return rareva::run_command({FW_TOOL, std::move(args), ""});
}

// Resolved here because run_command() maps only the program and the output file to card paths;
// arguments go through as they are.
std::string
image_path (void)
{
    return sdk::card_path(FW_IMAGE_FILE);
}

// Verifies, then installs the image: 0, 32 when verification rejects it or
// 29 when the install fails.
uint8_t
install_image (const std::string &name)
{
    NIC_LOG_INFO("{}: Verifying Fw image", name);
    if (int rc = run_tool({"-p", image_path(), "-v"}); rc != 0) {
        NIC_LOG_ERR("{}: Fw verify failed with exit status: {}", name, rc);
        return VORTA_RC_BAD_FW;
    }
    NIC_LOG_INFO("{}: Fw image verification success", name);
    NIC_LOG_INFO("{}: Fw install starting", name);
    if (int rc = run_tool({"-p", image_path(), "-i", "all"}); rc != 0) {
        NIC_LOG_ERR("{}: Fw install failed with exit status: {}", name, rc);
        return VORTA_RC_ERROR;
    }
    NIC_LOG_INFO("{}: Fw install success", name);
    return VORTA_RC_SUCCESS;
}

int
activate_image (void)
{
    return run_tool({"-s", "altfw"});
}

// Keeps a rejected image apart from other failures, so that install_status() can later answer
// VORTA_RC_BAD_FW for it.
int
install_status_of (uint8_t ret)
{
    switch (ret) {
    case VORTA_RC_SUCCESS:
        return FW_STATUS_SUCCEEDED;
    case VORTA_RC_BAD_FW:
        return FW_STATUS_BAD_IMAGE;
    default:
        return FW_STATUS_FAILED;
    }
}

// Stores a worker's status unless a reset came after its job started;
// false when the result is discarded.
bool
store_result (const fw_job_s &job, std::atomic<int> &status, int value, const char *what)
{
    std::lock_guard<std::mutex> guard(status_lock);
    // Compared under the lock that FwUpdateReset() holds while moving the sequence. A job stamped
    // 4 that ends after a reset to 5 is discarded; one that stores just before the reset is
    // overwritten with idle.
    const int curr = state.seq.load();
    if (curr != job.seq) {
        NIC_LOG_ERR("{}: Fw {} seq mismatch cfg_seq: {} curr_seq: {}", job.owner, what, job.seq,
                    curr);
        return false;
    }
    status.store(value);
    return true;
}

void *
install_worker (void *ctxt)
{
    // Takes over the job from start_worker(), so it is freed on return.
    std::unique_ptr<fw_job_s> job(static_cast<fw_job_s *>(ctxt));
    NIC_LOG_INFO("{}: VORTA_FW_INSTALL_ASYNC[{}] started...", job->owner, job->seq);
    store_result(*job, state.install_status, install_status_of(install_image(job->owner)),
                 "install");
    return nullptr;
}

void *
activate_worker (void *ctxt)
{
    std::unique_ptr<fw_job_s> job(static_cast<fw_job_s *>(ctxt));
    NIC_LOG_INFO("{}: VORTA_FW_ACTIVATE_ASYNC[{}] thread started!", job->owner, job->seq);
    int rc = activate_image();
    // The failure is logged only when the result was stored; for a discarded one store_result()
    // has already logged the mismatch.
    if (store_result(*job, state.activate_status,
                     rc == 0 ? FW_STATUS_SUCCEEDED : FW_STATUS_FAILED, "activate") &&
        rc != 0) {
        NIC_LOG_ERR("{}: Fw activate failed with exit status: {}", job->owner, rc);
    }
    return nullptr;
}

// What sets the install and activate workers apart. The member pointers name the fields of the
// state that hold the thread and its status, so start_worker() serves both kinds.
struct worker_kind_s {
    const char *thread_name;
    uint32_t thread_id;
    sdk::lib::thread_entry_func_t entry;
    sdk::lib::thread *fw_update_state_s::*worker;
    std::atomic<int> fw_update_state_s::*status;
    const char *what;
};

constexpr worker_kind_s INSTALL_WORKER = {"FW_INSTALL", FW_INSTALL_THREAD_ID, install_worker,
                                          &fw_update_state_s::install_worker,
                                          &fw_update_state_s::install_status, "install"};
constexpr worker_kind_s ACTIVATE_WORKER = {"FW_ACTIVATE", FW_ACTIVATE_THREAD_ID, activate_worker,
                                           &fw_update_state_s::activate_worker,
                                           &fw_update_state_s::activate_status, "activate"};

// Takes the pointer by reference and clears it, so a second call does nothing.
void
destroy_worker (sdk::lib::thread *&thr)
{
    if (thr != nullptr) {
        sdk::lib::thread::destroy(thr);
        thr = nullptr;
    }
}

// Starts a worker on a job of the current sequence: 0, or 29 after a reset.
uint8_t
start_worker (const std::string &name, const worker_kind_s &kind)
{
    sdk::lib::thread *thr = sdk::lib::thread::factory(
        kind.thread_name, kind.thread_id, sdk::lib::THREAD_ROLE_CONTROL, 0, kind.entry,
        sched_get_priority_min(SCHED_OTHER), SCHED_OTHER, 0);
    if (thr == nullptr) {
        NIC_LOG_ERR("{}: Failed to instantiate fw {} thread", name, kind.what);
        FwUpdateReset("");
        return VORTA_RC_ERROR;
    }
    // A worker of this kind that an earlier job started is let go first: it
    // has ended or ends on its own, and the object is no one's otherwise.
    destroy_worker(state.*kind.worker);
    // The thread is stored before it starts so that a reset on failure finds and destroys it.
    // Running is stored before the start as well: a quick worker's final status would otherwise be
    // overwritten and polling would never end.
    state.*kind.worker = thr;
    (state.*kind.status).store(FW_STATUS_RUNNING);
    // Stamped with the sequence of now; a later reset makes the result stale.
    auto *job = new fw_job_s{state.seq.load(), name};
    // Once started, the worker owns the job. It is deleted here only when the start fails.
    if (thr->start(job) != sdk::SDK_RET_OK) {
        delete job;
        NIC_LOG_ERR("{}: Failed to start fw {} thread", name, kind.what);
        FwUpdateReset("");
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

// Indexed by operation number, so the order must follow the values of the VORTA_FW_ operations.
const char *const OPER_NAMES[] = {
    "VORTA_FW_RESET",          "VORTA_FW_INSTALL",          "VORTA_FW_ACTIVATE",
    "VORTA_FW_INSTALL_ASYNC",  "VORTA_FW_INSTALL_STATUS",   "VORTA_FW_ACTIVATE_ASYNC",
    "VORTA_FW_ACTIVATE_STATUS", "VORTA_FW_UPDATE_CLEANUP",
};

// Answers a poll of the install. A failure ends the update, while success keeps the owner so that
// activation can follow under the same name.
uint8_t
install_status (void)
{
    switch (state.install_status.load()) {
    case FW_STATUS_FAILED:
        FwUpdateReset("");
        return VORTA_RC_ERROR;
    case FW_STATUS_BAD_IMAGE:
        FwUpdateReset("");
        return VORTA_RC_BAD_FW;
    case FW_STATUS_RUNNING:
        return VORTA_RC_EAGAIN;
    default:
        return VORTA_RC_SUCCESS;
    }
}

// Answers a poll of the activation, the last step of an update: a final result of either kind
// resets the state and frees the ownership, and only a running worker leaves it untouched.
uint8_t
activate_status (void)
{
    switch (state.activate_status.load()) {
    case FW_STATUS_FAILED:
        FwUpdateReset("");
        return VORTA_RC_ERROR;
    case FW_STATUS_RUNNING:
        return VORTA_RC_EAGAIN;
    default:
        FwUpdateReset("");
        return VORTA_RC_SUCCESS;
    }
}

}    // namespace

fw_update_state_s &
fw_state (void)
{
    return state;
}

// Lets the workers go, hands the update to name, or to nobody when it is empty, and sets both
// statuses to idle. The image file and its byte counts are not touched; FwDownloadReset() restarts
// those.
void
FwUpdateReset (const std::string &name)
{
    destroy_worker(state.install_worker);
    destroy_worker(state.activate_worker);
    state.owner = name;
    // Statuses and sequence change under one lock, so store_result() sees either the old sequence,
    // and its status is then wiped, or the new one, and it stores nothing.
    std::lock_guard<std::mutex> guard(status_lock);
    state.install_status.store(FW_STATUS_IDLE);
    state.activate_status.store(FW_STATUS_IDLE);
    state.seq.fetch_add(1);
}

// Installs the downloaded image. The synchronous form blocks through verification and install; the
// asynchronous one returns once the worker has started, and the outcome is polled with
// VORTA_FW_INSTALL_STATUS.
uint8_t
FwInstall (const std::string &name, bool async)
{
    if (!fw_buffer().ready) {
        NIC_LOG_ERR("Fw buffer not initialized, exiting");
        return VORTA_RC_ERROR;
    }
    // The tool reads the image by path, so the last buffered bytes must be in the file before it
    // runs, on a worker or here.
    if (uint8_t ret = FwFlushBuffer(name, true); ret != VORTA_RC_SUCCESS) {
        FwUpdateReset("");
        return ret;
    }
    if (async) {
        return start_worker(name, INSTALL_WORKER);
    }
    NIC_LOG_INFO("{}: VORTA_FW_INSTALL[{}] started...", name, state.seq.load());
    uint8_t ret = install_image(name);
    // Lets fw_install_status() report a synchronous success as well; after a failure the reset
    // below sets it back to idle.
    state.install_status.store(install_status_of(ret));
    if (ret != VORTA_RC_SUCCESS) {
        FwUpdateReset("");
        return ret;
    }
    NIC_LOG_INFO("{}: VORTA_FW_INSTALL[{}] done!", name, state.seq.load());
    return VORTA_RC_SUCCESS;
}

// Switches to the installed image through the tool. Without a worker the result is returned
// directly; with one it is polled with VORTA_FW_ACTIVATE_STATUS.
uint8_t
FwActivate (const std::string &name, bool async)
{
    if (async) {
        NIC_LOG_INFO("{}: VORTA_FW_ACTIVATE_ASYNC[{}] starting", name, state.seq.load());
        return start_worker(name, ACTIVATE_WORKER);
    }
    NIC_LOG_INFO("{}: VORTA_FW_ACTIVATE starting", name);
    int rc = activate_image();
    // Done whatever the tool returned: a synchronous activation ends the update, and rc still
    // holds the outcome.
    FwUpdateReset("");
    if (rc != 0) {
        NIC_LOG_ERR("{}: Fw activate failed with exit status: {}", name, rc);
        return VORTA_RC_ERROR;
    }
    NIC_LOG_INFO("{}: VORTA_FW_ACTIVATE done!", name);
    return VORTA_RC_SUCCESS;
}

// Dispatches a control operation. Another owner's update gives VORTA_RC_EBUSY; without an owner
// any name may proceed, and the check itself takes no ownership, which a download does.
uint8_t
FwControl (const std::string &name, int oper)
{
    if (!state.owner.empty() && state.owner != name) {
        NIC_LOG_ERR("{}: Fw update in progress by {}, exiting", name, state.owner);
        return VORTA_RC_EBUSY;
    }
    switch (oper) {
    case VORTA_FW_RESET:
        NIC_LOG_INFO("{}: VORTA_FW_RESET", name);
        return VORTA_RC_SUCCESS;
    case VORTA_FW_INSTALL:
        return FwInstall(name, false);
    case VORTA_FW_ACTIVATE:
        return FwActivate(name, false);
    case VORTA_FW_INSTALL_ASYNC:
        return FwInstall(name, true);
    case VORTA_FW_INSTALL_STATUS:
        return install_status();
    case VORTA_FW_ACTIVATE_ASYNC:
        return FwActivate(name, true);
    case VORTA_FW_ACTIVATE_STATUS:
        return activate_status();
    case VORTA_FW_UPDATE_CLEANUP:
        NIC_LOG_INFO("{}: VORTA_FW_UPDATE_CLEANUP", name);
        // Moves the sequence too, so a job still running has its result discarded.
        FwUpdateReset("");
        return VORTA_RC_SUCCESS;
    default:
        NIC_LOG_ERR("{}: Unknown operation {}", name, oper);
        return VORTA_RC_ENOSUPP;
    }
}

// With eight names, 0 to 7 are found, while -1 and 8 give UNKNOWN.
const char *
fwctrl_cmd_to_str (int oper)
{
    return oper >= 0 && oper < int(std::size(OPER_NAMES)) ? OPER_NAMES[oper] : "UNKNOWN";
}

std::string
fw_update_owner (void)
{
    return state.owner;
}

int
fw_install_status (void)
{
    return state.install_status.load();
}

int
fw_activate_status (void)
{
    return state.activate_status.load();
}
