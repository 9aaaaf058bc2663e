// The bookkeeping behind a stand-in's call log and injected failures: the
// calls recorded while the log is kept, and the failures armed per call.
// Both flags are also read without the lock, so that a call skips it when
// nothing is logged or armed to fail. Call is the log's record, Failure
// the armed failure (with a count of the calls it still takes), Key what
// names a call.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace callrecord {

template <typename Call, typename Key, typename Failure, typename Compare = std::less<>>
class call_log {
public:
    void start(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        log_.clear();
        logging_ = true;
    }

    std::vector<Call> calls(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return log_;
    }

    bool logging(void) const { return logging_; }
    bool watched(void) const { return logging_ || failures_armed_; }

    void record(Call &&call)
    {
        if (!logging_) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (logging_) {
            log_.push_back(std::move(call));
        }
    }

    // A failure with a count of 0 disarms the call.
    template <typename K>
    void arm(K &&key, Failure failure)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (failure.count == 0) {
            failures_.erase(key);
        } else {
            failures_.insert_or_assign(Key(std::forward<K>(key)), failure);
        }
        failures_armed_ = !failures_.empty();
    }

    // The failure armed for the call, spending one of its count; a failure
    // with calls still to skip (a member skip) lets this one pass.
    template <typename K>
    bool take(const K &key, Failure *failure)
    {
        if (!failures_armed_) {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto it = failures_.find(key);
        if (it == failures_.end()) {
            return false;
        }
        if constexpr (requires { it->second.skip; }) {
            if (it->second.skip > 0) {
                --it->second.skip;
                return false;
            }
        }
        *failure = it->second;
        if (--it->second.count == 0) {
            failures_.erase(it);
            failures_armed_ = !failures_.empty();
        }
        return true;
    }

    // Neither logging nor failures.
    void clear(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        logging_ = false;
        log_.clear();
        failures_.clear();
        failures_armed_ = false;
    }

private:
    std::mutex lock_;
    std::atomic<bool> logging_ = false;
    std::atomic<bool> failures_armed_ = false;
    std::vector<Call> log_;
    std::map<Key, Failure, Compare> failures_;
};

}    // namespace callrecord
