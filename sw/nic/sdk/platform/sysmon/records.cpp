// The lifetime counter, the eMMC details, the POST result and the CPLD
// and firmware versions.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "card_files.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

// Same path as in startup.cpp, which renames an older file to this name before the first check
// runs.
constexpr char LIFETIME_LOG[] = "/obfl/lifetime.log";
constexpr uint32_t LIFETIME_PERIOD = 360;    // checks
constexpr char MMC_DIR[] = "/sys/class/mmc_host/mmc0/mmc0:0001/";
constexpr char POST_DISABLE[] = "/sysconfig/config0/post_disable";
constexpr char POST_REPORT_DIR[] = "/var/log/talvenor";
constexpr char POST_REPORT_PATTERN[] = "post_report_*.txt";
constexpr char VERSION_FILE[] = "/nic/conf/VERSION.json";

// Checks counted so far. It stands still while the count file cannot be written, so the next check
// tries the write again.
uint32_t g_life_calls;
// Stays set for the life of the process, so a file that cannot be written gives one log line and
// not one per check.
bool g_life_error_logged;
bool g_post_done;

// Adds one to the decimal count in the lifetime file, which is created with 1 if it did not exist.
// False when the file cannot be opened, written in full or synced.
bool
lifetime_bump (void)
{
    const std::string path = sysmon::card_file(LIFETIME_LOG);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return false;
    }
    char buf[32] = {};
    // One byte less than the zeroed buffer is read, so strtoull finds a terminator. A new, empty
    // file gives n = 0 and counts as 0.
    const ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
    const unsigned long long count = n > 0 ? strtoull(buf, nullptr, 10) : 0;
    const int len = snprintf(buf, sizeof(buf), "%llu", count + 1);
    // Written over the old text without truncating: counting up does not shorten a decimal ("99"
    // becomes "100"), so no old digit is left behind.
    const bool ok = pwrite(fd, buf, len, 0) == len && fsync(fd) == 0;
    close(fd);
    return ok;
}

// An absent file gives an empty string, on which the sscanf calls in log_mmc_details match
// nothing, so that detail is left out of the log.
std::string
mmc_file (const char *name)
{
    std::ifstream in(sysmon::card_file((std::string(MMC_DIR) + name).c_str()));
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// True when a matching report contains "FAIL" anywhere in its text. A directory that cannot be
// opened counts as no failure.
bool
post_report_failed (void)
{
    const std::string dir = sysmon::card_file(POST_REPORT_DIR);
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return false;
    }
    bool failed = false;
    while (dirent *e = readdir(d)) {
        // "post_report_3.txt" matches, "post_report_3.txt.bak" does not. After the first failure
        // the remaining entries are passed over unread.
        if (failed || fnmatch(POST_REPORT_PATTERN, e->d_name, FNM_PERIOD) != 0) {
            continue;
        }
        std::ifstream in(dir + "/" + e->d_name);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        failed = text.find("FAIL") != std::string::npos;
    }
    closedir(d);
    return failed;
}

// Place in the alphabet without regard to case: 'a' and 'A' give 1, 'C' gives 3. Anything but a
// letter gives 0.
int
letter_number (char c)
{
    return isalpha(static_cast<unsigned char>(c)) ? tolower(c) - 'a' + 1 : 0;
}

}    // namespace

// Counts 360 checks, then bumps the file at the start of the 361st. The first half of the
// condition keeps 0, also a multiple of 360, from bumping at once.
void
check_life_time (void)
{
    if (g_life_calls > LIFETIME_PERIOD - 1 && g_life_calls % LIFETIME_PERIOD == 0 &&
        !lifetime_bump()) {
        if (!g_life_error_logged) {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Error creating file %s", LIFETIME_LOG);
            g_life_error_logged = true;
        }
        // Returning before the increment leaves the counter on the multiple of 360, which is what
        // makes the next check retry.
        return;
    }
    g_life_calls++;
}

void
log_mmc_details (void)
{
    char word[64];
    unsigned a = 0, b = 0;
    unsigned long lx = 0;
    if (sscanf(mmc_file("name").c_str(), "%63s", word) == 1) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "MMC name is %s", word);
    }
    if (sscanf(mmc_file("life_time").c_str(), "%x %x", &a, &b) == 2) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "MMC lifetime is %x %x", a, b);
    }
    if (sscanf(mmc_file("hwrev").c_str(), "%x", &a) == 1) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "MMC hwrev is %x", a);
    }
    // Read as a long because the value can fill 64 bits, as 0x0200000000000000 does in the frame
    // test.
    if (sscanf(mmc_file("fwrev").c_str(), "%lx", &lx) == 1) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "MMC fwrev is %lx", lx);
    }
}

// Polls until the self-test's outcome is known, then goes quiet. With neither the marker nor the
// disable file present it returns without a log line and looks again at the next check.
void
check_post_diag (void)
{
    if (g_post_done) {
        return;
    }
    // Worked out once, on the first call that gets here, so a later change of TMP_DIR has no
    // effect. TMP_DIR is taken as it is, while the default goes through card_file.
    static const std::string marker = [] {
        const char *tmp = getenv("TMP_DIR");
        return std::string(tmp ? tmp : sysmon::card_file("/tlvr/tmp").c_str()) + "/.post_done";
    }();
    if (access(marker.c_str(), F_OK) != 0) {
        if (access(sysmon::card_file(POST_DISABLE).c_str(), F_OK) == 0) {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Post skipped");
            g_post_done = true;
        }
        return;
    }
    // Set before the reports are read, so they are judged once and the event is raised at most
    // once per process.
    g_post_done = true;
    if (!post_report_failed()) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Post diag completed Success");
    } else if (g_sysmon_cfg.postdiag_event_cb) {
        g_sysmon_cfg.postdiag_event_cb();
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Post diag failed, event generated");
    }
}

void
log_cpld_version (void)
{
    // A minor revision of -1 is shown as 0, so revision 3 without a minor one logs as 3.0.
    const int minor = sdk::lib::pal_get_cpld_minor_rev();
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "CPLD version is %d.%d", sdk::lib::pal_get_cpld_rev(),
               minor == -1 ? 0 : minor);
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "CPLD booted from %s",
               sdk::lib::pal_cpld_boot_status() == 0 ? "main_image" : "fail_safe");
}

void
update_fw_version (void)
{
    boost::property_tree::ptree tree;
    try {
        sdk::json_read(sysmon::card_file(VERSION_FILE), tree);
    } catch (const std::exception &e) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, DEBUG, "%s", e.what());
        return;
    }
    const auto version = tree.get_optional<std::string>("sw.version");
    if (!version) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "sw version not found in %s", VERSION_FILE);
        return;
    }
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "version is %s", version->c_str());
    int major = 0, minor = 0, patch = 0;
    char letter = 0;
    // The suppressed %* fields are not counted, so 4 means three numbers and a character.
    // "1.2.3-C" gives 1, 2, 3 and 'C', written to the CPLD as 1, 2, 3, 3; "1.2.3" stops at three
    // and is refused.
    if (sscanf(version->c_str(), "%d %*[.] %d %*[.] %d %*[-] %c", &major, &minor, &patch,
               &letter) != 4) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error getting firmware version");
        return;
    }
    sdk::lib::pal_write_fw_ver_to_cpld(major, minor, patch, letter_number(letter));
}
