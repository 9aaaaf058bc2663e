/*
 * Joins path strings as they are, without tidying slashes; only the log path touches the file
 * system, and it reports failure as an empty string instead of ending the process.
 */
#include "vamir_app/agent_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vamir_app {

std::string
agent_log_path (const char *dir, const char *name)
{
    if (dir == nullptr) {
        // A name that starts with "/" then lands in the root directory.
        return name;
    }
    struct stat st;
    if (stat(dir, &st) != 0) {
        // mkdir makes one level only, so a missing parent directory fails here too.
        if (mkdir(dir, 0755) != 0) {
            fprintf(stderr, "Log directory %s/ doesn't exist, failed to create one\n", dir);
            return "";
        }
    } else if (access(dir, W_OK) != 0) {
        fprintf(stderr, "No permissions to create log file in %s/\n", dir);
        return "";
    }
    return std::string(dir) + name;
}

std::string
cfg_dir (void)
{
    const char *cfg = getenv("CONFIG_PATH");
    if (cfg == nullptr) {
        return "";
    }
    return *cfg ? std::string(cfg) + "/" : "./";
}

std::string
pipeline_desc_path (const std::string &cfg_dir)
{
    return cfg_dir + "/pipeline.json";
}

std::string
cfg_file_path (const std::string &cfg_dir, const std::string &pipeline,
               const std::string &cfg_file)
{
    return cfg_dir + "/" + pipeline + "/" + cfg_file;
}

}    // namespace vamir_app
