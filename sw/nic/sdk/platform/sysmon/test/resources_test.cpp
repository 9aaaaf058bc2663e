// The resource and record checks, on fixture files below the card root.
// The checks keep state for the process: each test brings it where it
// needs it, and the checks that finish once run in a child process.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "df_size.hpp"
#include "dir_usage.hpp"
#include "mtdaccess/mtd_request.hpp"
#include "sdk/test/support.hpp"
#include "sysmon_fixture.hpp"

namespace {

using namespace sysmon_test;

// The callbacks capture nothing, so what they are handed goes into these namespace-scope records,
// which SetUp() empties before each test.
std::vector<sysmon_memory_s> g_memory;
// One entry for each callback call, holding that call's whole status array in the order of the
// configured directories.
std::vector<std::vector<sysmon_memory_threshold_status_s>> g_dir_status;
std::vector<float> g_cpu_loads;
int g_panics;
int g_post_failures;

class Resources : public Monitor {
protected:
    // The base SetUp() goes first because it overwrites g_sysmon_cfg with a configuration that has
    // no callbacks; installed before it, the ones below would be lost.
    void SetUp() override
    {
        Monitor::SetUp();
        g_memory.clear();
        g_dir_status.clear();
        g_cpu_loads.clear();
        g_panics = g_post_failures = 0;
        // The record is copied, so a later reading cannot alter an entry that is already kept.
        g_sysmon_cfg.memory_event_cb = [](sysmon_memory_s *m) { g_memory.push_back(*m); };
        g_sysmon_cfg.memory_threshold_event_cb = [](sysmon_memory_threshold_status_s *s, uint32_t n) {
            g_dir_status.emplace_back(s, s + n);
        };
        g_sysmon_cfg.cpu_event_cb = [](sysmon_cpu_load_s *c, uint32_t n) {
            for (uint32_t i = 0; i < n; i++) {
                g_cpu_loads.push_back(c[i].load);
            }
        };
        g_sysmon_cfg.panic_event_cb = [] { g_panics++; };
    }
    // Writes the total and free figures with unit letters and the available one in kB. The parser
    // has to bring them all to KiB: 2g becomes 2 * 1024 * 1024 = 2097152 and 512m becomes 512 *
    // 1024 = 524288.
    static void meminfo(uint64_t available_kib)
    {
        write_file("/proc/meminfo", "MemTotal:       2g\nMemFree:        512m\nMemAvailable:   " +
                                        std::to_string(available_kib) + " kB\n");
    }
    // A file that does not exist reads as an empty string, so a script that has not run yet counts
    // as zero lines of output.
    static std::string read(const std::string &card_file)
    {
        std::ifstream in(card(card_file));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Resources, AvailableMemoryWatermarkAndDebugScript)
{
    // Each run appends one line, so the number of newlines in the output file is the number of
    // runs so far.
    write_file("/nic/tools/sysmondebug.sh", "#!/bin/sh\necho run >> " + card("/tmp/debug.out") + "\n");
    // The stream creates the file without execute permission, and the script could not be started
    // without this.
    chmod(card("/nic/tools/sysmondebug.sh").c_str(), 0755);
    std::filesystem::create_directories(card("/tmp"));
    // The order of the rows matters, since each reading is judged against the state the earlier
    // ones left. 590000 is below 600000 and still logs nothing, while 583000 is logged as a new
    // low mark (583000 / 1024 = 569.335938). The script runs at 100000, not again at 101000, is
    // armed again at 103000 and so runs a second time at 99000.
    const struct {
        uint64_t available;
        const char *line;    // logged on this reading, or ""
        int script_runs;     // so far
    } readings[] = {
        {600000, "Available memory 585.937500 MB", 0},
        {590000, "", 0},
        {583000, "Available memory lowerwatermark 569.335938 MB", 0},
        {100000, "Available memory is 97.656250 MB, run debug script", 1},
        {101000, "Available memory is 98.632812 MB", 1},
        {103000, "Enable sysmonddebug script again", 1},
        {99000, "run debug script", 2},
    };
    for (const auto &r : readings) {
        // Cleared for every row, so that the counts below belong to this reading alone.
        log_.clear();
        meminfo(r.available);
        check_memory();
        if (*r.line) {
            EXPECT_EQ(log_.count(r.line), 1u) << r.available;
            EXPECT_EQ(log_.find(r.line).mod, 4u);
        } else {
            // An empty line in the table asks for silence: no message about available memory at
            // all.
            EXPECT_EQ(log_.count("Available memory"), 0u) << r.available;
        }
        // The output file is not cleared between rows, which is why the table holds running
        // totals.
        const std::string runs = read("/tmp/debug.out");
        EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), r.script_runs) << r.available;
    }
    // The callback comes once for every check, also for the readings that log nothing.
    ASSERT_EQ(g_memory.size(), std::size(readings));
    EXPECT_EQ(g_memory[0].total_mem, 2097152u);
    EXPECT_EQ(g_memory[0].free_mem, 524288u);
    EXPECT_EQ(g_memory[0].available_mem, 600000u);

    // A script that cannot run stays armed.
    meminfo(104000);
    // The 99000 reading above used up the script. This higher reading arms it again, without which
    // the low readings below would not try to start it.
    check_memory();
    std::filesystem::remove(card("/nic/tools/sysmondebug.sh"));
    // Both low readings try and fail, hence two messages. A run that succeeded would have disarmed
    // the script, and the second reading would have passed in silence.
    for (int i = 0; i < 2; i++) {
        meminfo(90000);
        check_memory();
    }
    EXPECT_EQ(log_.count("Unable to run debug script"), 2u);
}

// A card root whose name holds blanks and quotes changes nothing of what
// runs: the script is started from its path, not through a shell.
TEST_F(Resources, DebugScriptRunsBelowAnyCardRoot)
{
    const std::string odd = card("/data/it's a \"root\"");
    // The changed environment and the memory check's state stay in the child, so later tests keep
    // their own card root.
    EXPECT_EQ(sdk::test::in_child([&] {
                  // Set before the files are written, because card() has to resolve below the odd
                  // root for them.
                  setenv(sdk::CARD_ROOT_ENV, odd.c_str(), 1);
                  // The script leaves its mark next to itself, under its own path plus ".ran". The
                  // mark is found only if the path reached the script whole, with its blanks and
                  // quotes.
                  write_file("/nic/tools/sysmondebug.sh", "#!/bin/sh\ntouch \"$0.ran\"\n");
                  chmod(card("/nic/tools/sysmondebug.sh").c_str(), 0755);
                  // 200000 comes first to arm the script, whatever state earlier tests left
                  // behind; 90000 then makes it run.
                  for (uint64_t available : {200000, 90000}) {
                      meminfo(available);
                      check_memory();
                  }
                  return exists("/nic/tools/sysmondebug.sh.ran") ? 0 : 1;
              }),
              0);
}

TEST_F(Resources, SizesAreThoseOfDfAndDu)
{
    const std::string tree = card("/data/tree");
    std::filesystem::create_directories(tree + "/sub");
    std::ofstream(tree + "/a") << std::string(10000, 'a');
    std::ofstream(tree + "/sub/b") << std::string(70000, 'b');
    // du counts a file with two links once, so the sum under test must not add these blocks a
    // second time.
    std::filesystem::create_hard_link(tree + "/a", tree + "/sub/a_again");
    // du does not follow links inside the tree. Following this one would add all of /usr to the
    // sum.
    std::filesystem::create_symlink("/usr", tree + "/usr");

    std::string du, df;
    // The quotes keep the shell from splitting a path with blanks. The output starts with the size
    // in KiB, and std::stoull stops at the tab after it.
    ASSERT_EQ(system(("du -s '" + tree + "' > '" + card("/data/du") + "'").c_str()), 0);
    // tail drops the heading, which leaves the file system's name and its total size as the first
    // two words.
    ASSERT_EQ(system(("df -k '" + tree + "' | tail -1 > '" + card("/data/df") + "'").c_str()), 0);
    uint64_t kib = 0;
    ASSERT_TRUE(sysmon::tree_kib(tree.c_str(), &kib));
    EXPECT_EQ(kib, std::stoull(read("/data/du")));
    // The size of the whole file system that holds the tree, not of the tree itself, so it is
    // compared with the second column of df.
    ASSERT_TRUE(sysmon::filesystem_kib(tree.c_str(), &kib));
    std::istringstream dfline(read("/data/df"));
    std::string fs;
    uint64_t blocks = 0;
    dfline >> fs >> blocks;
    EXPECT_EQ(kib, blocks);
    // The configured path is relative to the card root, unlike the full path given to tree_kib().
    // The threshold is 50 percent of the file system's total, hence half the blocks that df shows.
    sysmon_memory_threshold_cfg_s half = {"/data/tree", 50};
    EXPECT_EQ(get_memory_threshold_KiB(&half), blocks / 2);
    // A directory that does not exist yields a threshold of 0.
    sysmon_memory_threshold_cfg_s missing = {"/data/none", 50};
    EXPECT_EQ(get_memory_threshold_KiB(&missing), 0u);
    EXPECT_TRUE(is_dir_present("/data/tree"));
    // The path exists but is a regular file, which does not count as a directory.
    EXPECT_FALSE(is_dir_present("/data/tree/a"));
}

// In a mount namespace of its own, a 1 MiB tmpfs: a directory's use as a
// share of it crosses the threshold both ways. Exit 0 when all held, 77
// without the right to mount, else the failed step.
int
threshold_crossings (void)
{
    const std::string dir = card("/data/fill");
    std::filesystem::create_directories(dir);
    // The steps run in this order and stop at the first failure. The namespace must be separate
    // before the mounts are made private, and they must be private before the tmpfs is mounted, or
    // the mount could spread to the namespace the test was started in.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return 77;
    }
    // Static because g_sysmon_cfg keeps a pointer to the array rather than a copy. The second
    // entry does not exist on purpose, to show that it keeps its place in the status array.
    static sysmon_memory_threshold_cfg_s cfg[] = {{"/data/fill", 75}, {"/data/nowhere", 50}};
    g_sysmon_cfg.memory_threshold_cfg = cfg;
    g_sysmon_cfg.num_memory_threshold_cfg = 2;
    // Called after both configuration fields are set, since it works from them.
    memory_threshold_cfg_init();
    // The tmpfs holds 1024 KiB. 800 KiB is 78.1 percent, reported as 78 and above 75, so event 1
    // is due; the same size again is no crossing and gives 0; 700 KiB is 68.4 percent, reported as
    // 68, and gives event 2 for falling below.
    const struct {
        size_t bytes;
        uint32_t event;
        uint64_t use;
    } steps[] = {{800 * 1024, 1, 78}, {800 * 1024, 0, 78}, {700 * 1024, 2, 68}};
    int step = 1;
    for (const auto &s : steps) {
        // The temporary stream closes at the end of the statement, so the file has its full size
        // before the check looks.
        std::ofstream(dir + "/f", std::ios::trunc) << std::string(s.bytes, 'x');
        check_memory_threshold();
        const sysmon_memory_threshold_status_s &st = g_dir_status.back()[0];
        // Both configured entries must be reported, the invalid one with a null path.
        if (g_dir_status.back().size() != 2 || st.event != s.event || st.use != s.use ||
            st.threshold_percent != 75 || std::string(st.path) != "/data/fill" ||
            g_dir_status.back()[1].path != nullptr) {
            // The step number, 1 to 3, becomes the exit code, which cannot be mistaken for the 77
            // that stands for a missing right.
            return step;
        }
        step++;
    }
    return 0;
}

TEST_F(Resources, DirectoryUseCrossesItsThresholdBothWays)
{
    // Run in a child because the mount namespace and the thresholds' state would otherwise stay
    // with the test process.
    const int rc = sdk::test::in_child(threshold_crossings);
    if (rc == 77) {
        GTEST_SKIP() << "needs the right to mount a tmpfs";
    }
    EXPECT_EQ(rc, 0) << "failed at step " << rc;

    // This part runs in the test process itself, since log_ here does not receive what a child
    // logs. The array is static because the configuration holds a pointer to it.
    static sysmon_memory_threshold_cfg_s none[] = {{"/data/nowhere", 50}};
    g_sysmon_cfg.memory_threshold_cfg = none;
    g_sysmon_cfg.num_memory_threshold_cfg = 1;
    memory_threshold_cfg_init();
    EXPECT_EQ(log_.count("Warning: [Memory cfg threshold] Dir /data/nowhere not valid"), 1u);
}

TEST_F(Resources, DfSizesDropTheirFractions)
{
    // The fraction goes before the unit is applied: 1.5G counts as 1G, or 1048576 KiB, and 2.9M as
    // 2 * 1024 = 2048 KiB. A number without a unit is taken as KiB.
    const struct {
        const char *word;
        uint64_t kib;
    } sizes[] = {{"1.5G", 1048576}, {"0", 0}, {"512M", 524288}, {"2.9M", 2048}, {"100K", 100}, {"42", 42}};
    for (const auto &s : sizes) {
        EXPECT_EQ(sysmon::df_size_kib(s.word), s.kib) << s.word;
    }
    // This reads the real machine, whose file systems are not known here, so at least one line is
    // all that can be asked.
    check_disk();
    EXPECT_GE(log_.count(" MB, "), 1u) << "the machine's own filesystems";
    EXPECT_EQ(log_.find(" MB, ").mod, 4u);
}

TEST_F(Resources, CpuLoadSinceBoot)
{
    // The fourth number on a line is the idle time. The total line has 200 busy out of 1000, which
    // is 20 percent, and cpu0 has 100 out of 1000, which is 10. The lines that do not begin with
    // cpu must not add entries.
    write_file("/proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 900 0 0 0 0 0 0\n"
                             "intr 1 2 3\nctxt 5\n");
    check_cpu();
    ASSERT_EQ(g_cpu_loads.size(), 2u);
    EXPECT_FLOAT_EQ(g_cpu_loads[0], 20.0f);
    EXPECT_FLOAT_EQ(g_cpu_loads[1], 10.0f);
    EXPECT_STREQ(cpuinfo[1].name, "cpu0");
}

TEST_F(Resources, LifetimeCountedEvery360Checks)
{
    // The numbers count from the process's first call to check_life_time(), so this test depends
    // on no earlier caller.
    for (int call = 1; call <= 360; call++) {
        check_life_time();
    }
    EXPECT_FALSE(exists("/obfl/lifetime.log")) << "never on the first call";
    // Call 361 is the first to count. With no file there yet, the count starts at 1.
    check_life_time();
    EXPECT_EQ(read("/obfl/lifetime.log"), "1");

    // Without the directory the count waits for the file.
    write_file("/obfl/lifetime.log", "41");
    // Calls 362 to 720 complete the second period without touching the file, so the next call is
    // due to count.
    for (int call = 362; call <= 720; call++) {
        check_life_time();
    }
    std::filesystem::remove_all(card("/obfl"));
    // Calls 721 and 722 both find no directory, but the error is logged once for the two.
    check_life_time();
    check_life_time();
    EXPECT_EQ(log_.count("Error creating file /obfl/lifetime.log"), 1u);
    std::filesystem::create_directories(card("/obfl"));
    write_file("/obfl/lifetime.log", "41");
    // Call 723 counts at once, taking 41 to 42, so a count that could not be written stays due and
    // does not wait for another 360 calls.
    check_life_time();
    EXPECT_EQ(read("/obfl/lifetime.log"), "42");
}

class PanicDump : public Resources {
protected:
    void SetUp() override
    {
        // The base SetUp() removes /proc, so the table has to be written after it.
        Resources::SetUp();
        // The partition is found by its name: "panicbuf" stands on the mtd5 line, which leads to
        // /dev/mtd5. The sizes are hexadecimal, and 00010000 is the 64 KiB that partition()
        // writes.
        write_file("/proc/mtd", "dev:    size   erasesize  name\nmtd4: 00010000 00001000 \"boot\"\n"
                                "mtd5: 00010000 00001000 \"panicbuf\"\n");
    }
    // Lays out the image as the magic in bytes 0 to 3, the length in bytes 4 to 7 and the text
    // from byte 8. The length is a separate argument, so a test can store one that does not match
    // the text.
    static void partition(uint32_t magic, uint32_t length, const std::string &dump)
    {
        std::string image(64 * 1024, '\0');
        memcpy(&image[0], &magic, 4);
        memcpy(&image[4], &length, 4);
        // Replaces as many bytes as it inserts, which keeps the image at 64 KiB for a dump that
        // fits behind the header.
        image.replace(8, dump.size(), dump);
        write_file("/dev/mtd5", image);
    }
};

TEST_F(PanicDump, SavedThenErased)
{
    write_file("/obfl/kdump.log", "older");
    // 11 is the length of "Kernel oops"; the zeros behind the text must not reach the saved file.
    partition(0x9d7a7318, 11, "Kernel oops");
    check_panic_dump();
    EXPECT_EQ(read("/obfl/kdump.log"), "Kernel oops");
    // The file that was there before is kept under the suffix .1 instead of being overwritten.
    EXPECT_EQ(read("/obfl/kdump.log.1"), "older");
    // Erased flash reads as all ones.
    EXPECT_EQ(read("/dev/mtd5"), std::string(64 * 1024, '\xff'));
    EXPECT_EQ(g_panics, 1);
    EXPECT_EQ(log_.count("panicbuf flash erased and /obfl/kdump.log created"), 1u);

    // The erased partition no longer holds the magic, so a second look saves nothing and makes no
    // callback.
    check_panic_dump();
    EXPECT_EQ(g_panics, 1) << "no magic, no dump";
}

TEST_F(PanicDump, FailuresLeaveThePartitionUnerased)
{
    // One byte too long: 65529 and the 8 header bytes make 65537, in a partition of 65536.
    partition(0x9d7a7318, 64 * 1024 - 7, "");
    // Recording starts before the first case, so that the check for mtd_erase further down covers
    // all three failures.
    callrecord::log_start();
    check_panic_dump();
    EXPECT_EQ(log_.count("Invalid length 65529"), 1u);
    // Length and header summed in 32 bits would wrap to 4 and pass.
    partition(0x9d7a7318, 0xFFFFFFFC, "");
    check_panic_dump();
    EXPECT_EQ(log_.count("Invalid length 4294967292"), 1u);

    partition(0x9d7a7318, 5, "dump!");
    // This dump is valid, but there is no directory to save it in. The erase must not happen then,
    // or the only copy would be lost.
    std::filesystem::remove_all(card("/obfl"));
    check_panic_dump();
    EXPECT_EQ(log_.count("Error opening /obfl/kdump.log"), 1u);
    EXPECT_TRUE(callrecord::calls("mtd_erase").empty());
    EXPECT_EQ(g_panics, 0);

    // With no line named "panicbuf" there is no device to read, which is logged at level 1.
    write_file("/proc/mtd", "mtd4: 00010000 00001000 \"boot\"\n");
    check_panic_dump();
    EXPECT_EQ(log_.find("Could not find MTD name").level, 1u);
}

TEST_F(Resources, FirmwareVersionToTheCpld)
{
    // The first three parts are the numbers between the dots. The fourth comes from the character
    // after the first dash: E gives 5 and b gives 2, as their places in the alphabet, and the
    // digit 7 gives 0. Without a dash nothing is written.
    const struct {
        const char *json;
        bool written;
        int parts[4];
    } versions[] = {
        {R"({"sw": {"version": "1.2.3-E-45"}})", true, {1, 2, 3, 5}},
        {R"({"sw": {"version": "10.20.30-b"}})", true, {10, 20, 30, 2}},
        {R"({"sw": {"version": "1.2.3-7"}})", true, {1, 2, 3, 0}},
        {R"({"sw": {"version": "1.2.3"}})", false, {}},
        {R"({"hw": {}})", false, {}},
        {"{", false, {}},
    };
    for (const auto &v : versions) {
        write_file("/nic/conf/VERSION.json", v.json);
        // Starts the record afresh, so that the number of writes belongs to this version alone.
        callrecord::log_start();
        update_fw_version();
        const auto calls = callrecord::calls("pal_write_fw_ver_to_cpld");
        ASSERT_EQ(calls.size(), v.written ? 1u : 0u) << v.json;
        if (v.written) {
            for (uint32_t i = 0; i < 4; i++) {
                // The four parts lie in consecutive registers from CPLD_REG_FW_VER on.
                EXPECT_EQ(cpld(sdk::lib::CPLD_REG_FW_VER + i), v.parts[i]) << v.json;
            }
        }
    }
    // The log runs on through the whole loop, so each of these messages may come up once among the
    // six files.
    EXPECT_EQ(log_.count("Error getting firmware version"), 1u);
    EXPECT_EQ(log_.count("sw version not found in /nic/conf/VERSION.json"), 1u);
}

// POST is looked at until it finishes, once a process: each case in a
// child. Exit 0 when the logs and callback were as expected.
struct post_case_s {
    bool marker;
    bool disabled;
    const char *report;    // "" for none
    bool callback;
    const char *line;      // expected, or "" for none of the three
};

int
post_run (const post_case_s &c)
{
    if (c.marker) {
        write_file("/tlvr/tmp/.post_done", "");
    }
    if (c.disabled) {
        write_file("/sysconfig/config0/post_disable", "");
    }
    if (*c.report) {
        write_file("/var/log/talvenor/post_report_1.txt", c.report);
    }
    // Converted to a plain function pointer first, because a lambda and nullptr have no common
    // type for the conditional expression below.
    void (*count_failure)(void) = [] { g_post_failures++; };
    g_sysmon_cfg.postdiag_event_cb = c.callback ? count_failure : nullptr;
    // Takes over the trace hook from the fixture's log_, so only lines from this case are counted.
    log_capture log;
    // The second call must add neither a line nor a callback, which the exact counts below would
    // show.
    check_post_diag();
    check_post_diag();
    size_t lines = 0;
    for (const char *l : {"Post skipped", "Post diag completed Success", "Post diag failed"}) {
        lines += log.count(l);
    }
    // An expected line must be there once and be the only one of the three; an empty one means
    // that none of them may appear.
    const bool line_ok = *c.line ? log.count(c.line) == 1 && lines == 1 : lines == 0;
    // One failure is due when a callback is set and the report contains FAIL, otherwise none. The
    // counter starts at 0 because SetUp() runs before the child is started.
    const bool cb_ok = g_post_failures == (c.callback && *c.report && strstr(c.report, "FAIL") ? 1 : 0);
    return line_ok && cb_ok ? 0 : 1;
}

TEST_F(Resources, PostResultReportedOnce)
{
    // Removed so that a value from the caller's environment cannot influence the cases.
    unsetenv("TMP_DIR");
    // The first case has neither marker nor disable file, so nothing may be said yet. The last has
    // a failed report but no callback, and then the failure is not logged either.
    const post_case_s cases[] = {
        {false, false, "", true, ""},
        {false, true, "", true, "Post skipped"},
        {true, false, "all PASS", true, "Post diag completed Success"},
        {true, false, "x FAIL y", true, "Post diag failed, event generated"},
        {true, false, "x FAIL y", false, ""},
    };
    for (const post_case_s &c : cases) {
        // A child's memory goes with it but its files stay on disk, so the directories are emptied
        // before each case.
        SetUp();
        EXPECT_EQ(sdk::test::in_child([&] { return post_run(c); }), 0) << c.line;
    }
}

}    // namespace
