// The agent's configuration store. What it holds belongs to the service
// handlers that fill it; the agent only makes it and frees it.
#pragma once

namespace core {

class cfg_db {
public:
    // Null when memory is short.
    static cfg_db *factory(void);
    // Null is accepted.
    static void destroy(cfg_db *db);

private:
    cfg_db() = default;
    ~cfg_db() = default;
};

}    // namespace core
