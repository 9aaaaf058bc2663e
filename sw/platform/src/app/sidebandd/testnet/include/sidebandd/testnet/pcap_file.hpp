// Frames written as a pcap file (Ethernet link type), for reading in any
// packet viewer.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sidebandd::testnet {

class pcap_file {
public:
    // A file that cannot be opened is no error: f_ stays null, and add and the destructor then do
    // nothing.
    explicit pcap_file(const std::string &path) : f_(fopen(path.c_str(), "wb"))
    {
        // Written in the host's byte order. Readers tell the order from the magic number, so the
        // other fields need no conversion.
        const uint32_t magic = 0xa1b2c3d4, snaplen = 65535, linktype = 1, zero = 0;
        const uint16_t major = 2, minor = 4;
        if (f_) {
            fwrite(&magic, 4, 1, f_);
            fwrite(&major, 2, 1, f_);
            fwrite(&minor, 2, 1, f_);
            fwrite(&zero, 4, 1, f_);    // time zone
            fwrite(&zero, 4, 1, f_);    // accuracy
            fwrite(&snaplen, 4, 1, f_);
            fwrite(&linktype, 4, 1, f_);
        }
    }
    ~pcap_file()
    {
        if (f_) {
            fclose(f_);
        }
    }
    // A copy would close the same stream twice.
    pcap_file(const pcap_file &) = delete;
    pcap_file &operator=(const pcap_file &) = delete;

    void add(const std::vector<uint8_t> &frame)
    {
        if (f_ == nullptr) {
            return;
        }
        timeval now;
        gettimeofday(&now, nullptr);
        // The length appears twice, as captured and as original size; they are equal because
        // frames are stored whole. A 60-byte frame takes 16 + 60 = 76 bytes in the file.
        const uint32_t head[4] = {static_cast<uint32_t>(now.tv_sec),
                                  static_cast<uint32_t>(now.tv_usec),
                                  static_cast<uint32_t>(frame.size()),
                                  static_cast<uint32_t>(frame.size())};
        fwrite(head, sizeof(head), 1, f_);
        fwrite(frame.data(), 1, frame.size(), f_);
    }

private:
    FILE *f_;
};

}    // namespace sidebandd::testnet
