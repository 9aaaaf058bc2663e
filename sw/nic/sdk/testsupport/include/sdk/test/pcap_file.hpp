// Frames kept as a pcap capture (Ethernet link type, microsecond stamps),
// written as they come, so that a test's capture lies beside its output.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sdk::test {

class pcap_file {
public:
    explicit pcap_file(const std::string &path) : f_(fopen(path.c_str(), "wb"))
    {
        // Magic, version 2.4, zone 0, accuracy 0, snapshot length, Ethernet.
        const uint32_t head[6] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};
        if (f_) {
            fwrite(head, sizeof(head), 1, f_);
        }
    }
    ~pcap_file()
    {
        if (f_) {
            fclose(f_);
        }
    }
    pcap_file(const pcap_file &) = delete;
    pcap_file &operator=(const pcap_file &) = delete;

    void add(const std::vector<uint8_t> &frame)
    {
        if (f_ == nullptr) {
            return;
        }
        timeval now;
        gettimeofday(&now, nullptr);
        const uint32_t rec[4] = {uint32_t(now.tv_sec), uint32_t(now.tv_usec),
                                 uint32_t(frame.size()), uint32_t(frame.size())};
        fwrite(rec, sizeof(rec), 1, f_);
        fwrite(frame.data(), 1, frame.size(), f_);
        fflush(f_);
    }

private:
    FILE *f_;
};

}    // namespace sdk::test
