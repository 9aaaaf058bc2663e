// Operational log regions: named rings of 256-byte chunks in System V
// shared memory. Producers in any process append records without locks;
// each consumer reads them in serial order with a position of its own and
// notices when writers have overrun it.
//
// A region's chunk count and severity threshold come from the JSON file
// "/nic/conf/operd-regions.json" below the card root, or the file
// OPERD_REGIONS names; a region it does not configure is disabled.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/lib/operd/entry.hpp"
#include "sdk/lib/operd/region_layout.hpp"

namespace sdk::operd {

constexpr char OPERD_REGIONS_ENV[] = "OPERD_REGIONS";
constexpr char OPERD_SUFFIX_ENV[] = "OPERD_SUFFIX";
constexpr char OPERD_REGIONS_FILE[] = "/nic/conf/operd-regions.json";
constexpr char OPERD_RUN_DIR[] = "/tlvr/run/";

// Severities of the logger.
constexpr uint8_t SEVERITY_ERROR = 1;
constexpr uint8_t SEVERITY_WARNING = 2;
constexpr uint8_t SEVERITY_INFO = 3;
constexpr uint8_t SEVERITY_DEBUG = 4;
constexpr uint8_t SEVERITY_TRACE = 5;

// How many 1 ms steps a reader waits for a record that is being written
// before it passes it over (about a second); a harness that writes whole
// regions itself may shorten the wait.
extern int reader_busy_tries;

// The name with OPERD_SUFFIX appended, when it is set.
std::string operd_env_suffix(const std::string &name);

// A region's settings; a chunk count of 0 disables the region.
struct region_config_s {
    int chunk_count = 0;
    int severity = 0;
};

// The settings of the region name in the configuration file at path: none
// for a name the file lacks, and for a chunk count above CHUNK_COUNT_MAX
// (with a line on standard error). A value that is not a number, or out
// of range, throws the conversion's exception, a malformed file the JSON
// reader's.
region_config_s region_config(const std::string &path, const std::string &name);

class producer {
public:
    static std::shared_ptr<producer> create(const std::string &name);
    virtual ~producer() = default;
    // Appends one record of length bytes; dropped while the region is
    // disabled or the severity is above its threshold.
    virtual void write(uint8_t encoder, uint8_t severity, const void *data, size_t length) = 0;
    // Writes the text (at most 1023 characters) and its NUL as a record;
    // returns the formatted length.
    [[gnu::format(printf, 3, 4)]] int printf(uint8_t severity, const char *fmt, ...);
    int vprintf(uint8_t severity, const char *fmt, va_list args);
};
using producer_ptr = std::shared_ptr<producer>;

class consumer {
public:
    static std::shared_ptr<consumer> create(const std::string &name);
    virtual ~consumer() = default;
    // The next record, or null when there is none to read.
    virtual entry_ptr read(void) = 0;
    // Back to the oldest chunk that can still be intact.
    virtual void reset(void) = 0;
    virtual int chunk_count(void) = 0;
    virtual serial_t serial(void) = 0;
    virtual uint64_t spins(void) = 0;
    virtual uint64_t rollovers(void) = 0;
    virtual uint64_t chases(void) = 0;
};
using consumer_ptr = std::shared_ptr<consumer>;

class region : public producer, public consumer {
public:
    explicit region(const std::string &name);
    ~region() override;
    region(const region &) = delete;
    region &operator=(const region &) = delete;
    static std::shared_ptr<region> create(const std::string &name);

    void write(uint8_t encoder, uint8_t severity, const void *data, size_t length) override;
    entry_ptr read(void) override;
    void reset(void) override;
    int chunk_count(void) override;
    serial_t serial(void) override;
    uint64_t spins(void) override;
    uint64_t rollovers(void) override;
    uint64_t chases(void) override;

    // A one-chunk record to fill in place: the payload address of the
    // reserved chunk, or null when the record would be dropped.
    void *get_raw_chunk(uint8_t encoder, uint8_t severity, size_t size);
    void commit_raw_chunk(void *payload);
    chunk_t *raw_chunk(serial_t serial);
    // The threshold for every process that shares the region.
    void set_severity(uint8_t severity);
    serial_t get_next_serial(void);
    const std::string &name(void) const { return name_; }

private:
    void load_config_(const std::string &name);
    void create_shm_(void);
    void open_shm_(void);
    std::string key_file_(void) const;
    size_t shm_size_(void) const;
    bool accepts_(uint8_t severity) const;
    serial_t reserve_(int count);
    void stamp_(chunk_t *first, uint8_t encoder, uint8_t severity);
    entry_ptr read_(serial_t serial);

    int fd_ = -1;
    std::string name_;
    int chunk_count_ = 0;
    int severity_ = 0;
    region_header_t *region_ = nullptr;
    serial_t position_ = 0;
    uint64_t spins_ = 0;
    uint64_t rollovers_ = 0;
    uint64_t chases_ = 0;
};
using region_ptr = std::shared_ptr<region>;

}    // namespace sdk::operd
