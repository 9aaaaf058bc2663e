// Helpers of the tests: a scratch directory and a child process.
#pragma once

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sdk::test {

// Where scratch directories go: TMPDIR, or /tmp.
inline std::string
scratch_base (void)
{
    const char *tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Removes the System V segments that files below dir are the key files of,
// when this process made them or nobody has them attached (a segment of
// another user that merely shares the key stays). A segment outlives its
// key file: left behind, it would meet a later file that happens to get
// the same key (ftok keeps only the low bits of the inode) and hand that
// file's user a segment of another size and layout.
inline void
remove_keyed_segments (const std::string &dir)
{
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) {
            continue;
        }
        const key_t key = ftok(it->path().c_str(), 1);
        const int id = key == -1 ? -1 : shmget(key, 0, 0);
        struct shmid_ds info {};
        if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0 &&
            (info.shm_cpid == getpid() || info.shm_nattch == 0)) {
            shmctl(id, IPC_RMID, nullptr);
        }
    }
}

// A new directory under base (TMPDIR or /tmp unless given), removed with
// everything in it at the end, with the shared-memory segments its files
// keyed.
class temp_dir {
public:
    explicit temp_dir(const std::string &prefix, const std::string &base = scratch_base())
    {
        std::string tmpl = base + "/" + prefix + ".XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            throw std::runtime_error("cannot make " + tmpl);
        }
        path_ = tmpl;
    }
    ~temp_dir()
    {
        remove_keyed_segments(path_);
        std::filesystem::remove_all(path_);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    const std::string &path(void) const { return path_; }

private:
    std::string path_;
};

// An environment variable set for a while: what it was (or its absence)
// comes back at the end.
class scoped_env {
public:
    scoped_env(const std::string &name, const std::string &value) : name_(name)
    {
        if (const char *before = getenv(name.c_str())) {
            before_ = before;
            had_ = true;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (had_) {
            setenv(name_.c_str(), before_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;

private:
    std::string name_;
    std::string before_;
    bool had_ = false;
};

// Runs fn in a child process and returns its exit status (the value fn
// returns), or -1 when the child did not exit.
template <typename Fn>
int
in_child (Fn fn)
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(static_cast<int>(fn()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of a value: for a field of a packed record, whose address may not
// be aligned for its type, where the test macros would bind a reference.
template <typename T>
T
unpacked (T value)
{
    return value;
}

// A file's whole text, empty when it cannot be read.
inline std::string
file_contents (const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// How often what stands in text, overlapping matches counted.
inline size_t
occurrences (const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

}    // namespace sdk::test
