// The files the agent process starts from: its two logs, the pipeline
// description and the pipeline's configuration file. A directory from the
// environment keeps its trailing "/", so doubled slashes may occur.
#pragma once

#include <string>

namespace vamir_app {

constexpr char AGENT_LOG_FILE[] = "/qdx-vamir-agent.log";
constexpr char AGENT_ERR_LOG_FILE[] = "/qdx-vamir-agent-err.log";

// dir (null: none) followed by name, made with 0755 when missing; the
// name alone without a directory; empty, after a line on standard error,
// when the directory cannot be made or written.
std::string agent_log_path(const char *dir, const char *name);

// CONFIG_PATH and "/", "./" when it is empty; empty when it is unset.
std::string cfg_dir(void);
std::string pipeline_desc_path(const std::string &cfg_dir);
std::string cfg_file_path(const std::string &cfg_dir, const std::string &pipeline,
                          const std::string &cfg_file);

}    // namespace vamir_app
