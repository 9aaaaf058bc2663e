// The two age-timeout records the scanner programs read: their images,
// seconds to and from timestamp ticks, the rewrite under the valid marker
// and the selection of the record in use.
#include <cstring>

#include "common/device_fatal.hpp"
#include "ftl_age_clock.hpp"
#include "rareva/ftl_age_ticks.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

using namespace ftl_dev_if;

namespace {

// The record's bytes.
constexpr uint32_t TMO_VALID = 0;    // u16, host order
// Keeps two age-timeout records in device memory, normal and accelerated, each with a local image
// that setters change first and then push out. The primary fills both with defaults, while a
// secondary copies what it finds there. Timeouts are held in timestamp ticks and converted to
// seconds only at the interface and in logs, and the getters read the images, not device memory.
// The stateful timeout belongs to the normal record and is copied to the accelerated one whenever
// the normal record is set.
constexpr uint32_t TMO_SELECTED = 2;
constexpr uint32_t TMO_TS_LSB = 27;
constexpr uint32_t TMO_TS_MASK = 28;    // u32, host order
constexpr uint32_t TMO_FIXED0 = 32;
constexpr uint32_t TMO_FIXED1 = 36;
constexpr uint32_t TMO_STATELESS = 40;
constexpr uint32_t TMO_STATEFUL = 44;
constexpr uint32_t TMO_FORCE_EXPIRED_TS = 48;

constexpr uint16_t TMO_MARKER_VALID = 0xAE10;
// The bitwise complement of the valid marker, so the two differ in all sixteen bits.
constexpr uint16_t TMO_MARKER_REWRITING = 0x51EF;
constexpr uint8_t TS_LSB = 23;
constexpr uint32_t TS_MASK = 0x3FFFF;
constexpr uint32_t DEFAULT_TMO_SECS = 300;
constexpr uint32_t ACCEL_STATELESS_SECS = 30;

uint32_t
to_ticks (uint32_t secs)
{
    // Starts at 0 so that a clock read which leaves it alone still passes a defined value to the
    // conversion.
    uint64_t hz = 0;
    ftl_core_clock_hz(&hz);
    return ftl_age_secs_to_ticks(secs, hz);
}

uint32_t
to_secs (uint32_t ticks)
{
    uint64_t hz = 0;
    ftl_core_clock_hz(&hz);
    return ftl_age_ticks_to_secs(ticks, hz);
}

void
put16 (uint8_t *rec, uint32_t offset, uint16_t v)
{
    // Copied bytewise, which puts no alignment demand on the record buffer.
    memcpy(rec + offset, &v, sizeof(v));
}

}    // namespace

void
FtlLif::age_tmo_load (void)
{
    NIC_LOG_DEBUG("{}: cmb_age_tmo_addr: {:#x} cmb_age_tmo_size: {}", name_,
                  +pstate_->cmb_age_tmo_addr, +pstate_->cmb_age_tmo_size);
    // The two records lie back to back, the normal one first, so the region must hold both; an
    // address of all ones marks a region that was not found.
    if (pstate_->cmb_age_tmo_addr == ~0ull ||
        pstate_->cmb_age_tmo_size < 2 * FTL_AGE_TMO_RECORD_SIZE) {
        device_fatal("{}: HBM memory error for {}", name_, FTL_AGE_TMO_REGION);
    }
    normal_age_access_.reset(pstate_->cmb_age_tmo_addr, FTL_AGE_TMO_RECORD_SIZE, true);
    accel_age_access_.reset(pstate_->cmb_age_tmo_addr + FTL_AGE_TMO_RECORD_SIZE,
                            FTL_AGE_TMO_RECORD_SIZE, true);
    age_tmo_init();
}

void
FtlLif::age_tmo_init (void)
{
    if (!primary()) {
        // A secondary's images are a snapshot of the moment of loading, and it writes no defaults
        // over the records.
        normal_age_access_.small_read(0, normal_age_tmo_, FTL_AGE_TMO_RECORD_SIZE);
        accel_age_access_.small_read(0, accel_age_tmo_, FTL_AGE_TMO_RECORD_SIZE);
        return;
    }
    memset(normal_age_tmo_, 0, sizeof(normal_age_tmo_));
    normal_age_tmo_[TMO_TS_LSB] = TS_LSB;
    memcpy(normal_age_tmo_ + TMO_TS_MASK, &TS_MASK, sizeof(TS_MASK));
    for (uint32_t offset : {TMO_FIXED0, TMO_FIXED1, TMO_STATELESS, TMO_STATEFUL}) {
        ftl_age_ticks_store(normal_age_tmo_, offset, to_ticks(DEFAULT_TMO_SECS));
    }
    // Copied before the selected byte is set, so the accelerated record starts unselected. It
    // shares the normal defaults except for its stateless timeout, which drops from 300 s to 30 s
    // below.
    memcpy(accel_age_tmo_, normal_age_tmo_, sizeof(accel_age_tmo_));
    put16(normal_age_tmo_, TMO_VALID, TMO_MARKER_VALID);
    normal_age_tmo_[TMO_SELECTED] = 1;
    age_tmo_write(normal_age_access_, normal_age_tmo_, 0, FTL_AGE_TMO_RECORD_SIZE);
    ftl_age_ticks_store(accel_age_tmo_, TMO_STATELESS, to_ticks(ACCEL_STATELESS_SECS));
    age_tmo_write(accel_age_access_, accel_age_tmo_, 0, FTL_AGE_TMO_RECORD_SIZE);
    // With a null argument the getters only log the values.
    normal_age_tmo_cb_get(nullptr);
    accel_age_tmo_cb_get(nullptr);
}

void
FtlLif::age_tmo_write (mem_access_t &access, uint8_t *image, uint32_t offset, uint32_t len)
{
    access.small_write(offset, image + offset, len);
    // Must follow the write: invalidating first would let a reader cache the old bytes again.
    access.cache_invalidate(0, 0);
}

// The scanners skip a record marked as being rewritten.
void
FtlLif::age_tmo_rewrite (mem_access_t &access, uint8_t *image)
{
    // The marker goes out alone before anything else changes. The full write that follows still
    // carries the rewriting marker from the image, so the record becomes valid again only with the
    // last write, when all its other bytes are in place.
    put16(image, TMO_VALID, TMO_MARKER_REWRITING);
    age_tmo_write(access, image, TMO_VALID, sizeof(uint16_t));
    age_tmo_write(access, image, 0, FTL_AGE_TMO_RECORD_SIZE);
    put16(image, TMO_VALID, TMO_MARKER_VALID);
    age_tmo_write(access, image, TMO_VALID, sizeof(uint16_t));
}

void
FtlLif::age_tmo_log (const char *which, const uint8_t *image)
{
    uint32_t mask;
    memcpy(&mask, image + TMO_TS_MASK, sizeof(mask));
    NIC_LOG_DEBUG("{}: {} session_stateless_tmo {} session_stateful_tmo {}", name_, which,
                  to_secs(ftl_age_ticks_load(image, TMO_STATELESS)),
                  to_secs(ftl_age_ticks_load(image, TMO_STATEFUL)));
    NIC_LOG_DEBUG("{}: {} session_timestamp_lsb {} session_timestamp_mask {:#x}", name_, which,
                  image[TMO_TS_LSB], mask);
}

void
FtlLif::normal_age_tmo_cb_get (qdx_ftl_flow_age_timeout_s *out)
{
    age_tmo_log("normal", normal_age_tmo_);
    if (out != nullptr) {
        out->session_stateless_tmo = to_secs(ftl_age_ticks_load(normal_age_tmo_, TMO_STATELESS));
        out->session_stateful_tmo = to_secs(ftl_age_ticks_load(normal_age_tmo_, TMO_STATEFUL));
    }
}

void
FtlLif::accel_age_tmo_cb_get (qdx_ftl_flow_age_accel_timeouts_s *out)
{
    age_tmo_log("accel", accel_age_tmo_);
    if (out != nullptr) {
        out->session_stateless_tmo = to_secs(ftl_age_ticks_load(accel_age_tmo_, TMO_STATELESS));
    }
}

void
FtlLif::normal_age_tmo_cb_set (const qdx_ftl_flow_age_timeout_s *tmo)
{
    // Both times are changed in the image before the single rewrite, so a scanner does not meet a
    // new stateless time beside an old stateful one.
    ftl_age_ticks_store(normal_age_tmo_, TMO_STATELESS, to_ticks(tmo->session_stateless_tmo));
    ftl_age_ticks_store(normal_age_tmo_, TMO_STATEFUL, to_ticks(tmo->session_stateful_tmo));
    age_tmo_rewrite(normal_age_access_, normal_age_tmo_);
    accel_age_tmo_cb_sync();
    normal_age_tmo_cb_get(nullptr);
}

void
FtlLif::accel_age_tmo_cb_set (const qdx_ftl_flow_age_accel_timeouts_s *tmo)
{
    // Only the stateless time can be set here; the stateful one follows the normal record.
    ftl_age_ticks_store(accel_age_tmo_, TMO_STATELESS, to_ticks(tmo->session_stateless_tmo));
    age_tmo_rewrite(accel_age_access_, accel_age_tmo_);
    accel_age_tmo_cb_get(nullptr);
}

// The accelerated record ages stateful sessions as the normal one does.
void
FtlLif::accel_age_tmo_cb_sync (void)
{
    // Copies the stored ticks as they are, so no second conversion can make the two records
    // differ.
    memcpy(accel_age_tmo_ + TMO_STATEFUL, normal_age_tmo_ + TMO_STATEFUL, sizeof(uint32_t));
    age_tmo_rewrite(accel_age_access_, accel_age_tmo_);
    accel_age_tmo_cb_get(nullptr);
}

// One selected byte per record, the chosen record's first.
void
FtlLif::age_tmo_select (mem_access_t &chosen_access, uint8_t *chosen, mem_access_t &other_access,
                        uint8_t *other)
{
    // Relies on the image matching device memory, and spares both writes when the choice is
    // unchanged.
    if (chosen[TMO_SELECTED] == 1) {
        return;
    }
    // Setting before clearing means both records may be selected for a moment, but never neither.
    // Only one byte of each changes, so the rewriting marker is not needed.
    chosen[TMO_SELECTED] = 1;
    age_tmo_write(chosen_access, chosen, TMO_SELECTED, 1);
    other[TMO_SELECTED] = 0;
    age_tmo_write(other_access, other, TMO_SELECTED, 1);
}

uint8_t
FtlLif::normal_age_tmo_cb_select (void)
{
    age_tmo_select(normal_age_access_, normal_age_tmo_, accel_age_access_, accel_age_tmo_);
    return FTL_RC_SUCCESS;
}

uint8_t
FtlLif::accel_age_tmo_cb_select (void)
{
    age_tmo_select(accel_age_access_, accel_age_tmo_, normal_age_access_, normal_age_tmo_);
    return FTL_RC_SUCCESS;
}

void
FtlLif::force_session_expired_ts_set (uint8_t ts)
{
    // Written to both records so that the value holds whichever one is selected.
    normal_age_tmo_[TMO_FORCE_EXPIRED_TS] = ts;
    age_tmo_write(normal_age_access_, normal_age_tmo_, TMO_FORCE_EXPIRED_TS, 1);
    accel_age_tmo_[TMO_FORCE_EXPIRED_TS] = ts;
    age_tmo_write(accel_age_access_, accel_age_tmo_, TMO_FORCE_EXPIRED_TS, 1);
}

uint8_t
FtlLif::force_session_expired_ts_get (void) const
{
    // Either image would do, since the setter stores the same value in both.
    return normal_age_tmo_[TMO_FORCE_EXPIRED_TS];
}
