// The crypto device's names: device types, ring purposes, opcodes.
#include <iterator>
#include <map>

#include "rareva/crypt_dev.hpp"
#include "rareva/logger.hpp"

namespace {

// One row of a table that is searched in both directions: by value in name_of and by text in
// value_of. Lookups compare the value, so the order of rows and gaps between values don't matter.
struct name_s {
    uint32_t value;
    const char *name;
};

constexpr name_s DEV_TYPES[] = {
    {CRYPT_DEV_TYPE_UNKNOWN, "unknown"},
    {CRYPT_DEV_TYPE_CPU, "cpu"},
    {CRYPT_DEV_TYPE_HOST, "host"},
};

constexpr name_s RING_PURPOSES[] = {
    {CRYPT_RING_PURPOSE_GCM_XTS, "gcm_xts"}, {CRYPT_RING_PURPOSE_GCM_ENC, "gcm_enc"},
    {CRYPT_RING_PURPOSE_GCM_DEC, "gcm_dec"}, {CRYPT_RING_PURPOSE_XTS_ENC, "xts_enc"},
    {CRYPT_RING_PURPOSE_XTS_DEC, "xts_dec"}, {CRYPT_RING_PURPOSE_UNKNOWN, "unknown"},
};

constexpr name_s OPCODES[] = {
    {VOCRY_CMD_NOP, "VOCRY_CMD_NOP"},
    {VOCRY_CMD_IDENTIFY, "VOCRY_CMD_IDENTIFY"},
    {VOCRY_CMD_RESET, "VOCRY_CMD_RESET"},
    {VOCRY_CMD_LIF_IDENTIFY, "VOCRY_CMD_LIF_IDENTIFY"},
    {VOCRY_CMD_LIF_INIT, "VOCRY_CMD_LIF_INIT"},
    {VOCRY_CMD_LIF_RESET, "VOCRY_CMD_LIF_RESET"},
    {VOCRY_CMD_LIF_GETATTR, "VOCRY_CMD_LIF_GETATTR"},
    {VOCRY_CMD_LIF_SETATTR, "VOCRY_CMD_LIF_SETATTR"},
    {VOCRY_CMD_Q_IDENTIFY, "VOCRY_CMD_Q_IDENTIFY"},
    {VOCRY_CMD_Q_INIT, "VOCRY_CMD_Q_INIT"},
    {VOCRY_CMD_Q_CONTROL, "VOCRY_CMD_Q_CONTROL"},
    {VOCRY_CMD_SESS_CONTROL, "VOCRY_CMD_SESS_CONTROL"},
};

// Takes the array by reference so that its length is deduced and a table can grow without a count
// to update. A miss gives nullptr, and each caller chooses its own fallback.
template <size_t N>
const char *
name_of (const name_s (&table)[N], uint32_t value)
{
    for (const name_s &n : table) {
        if (n.value == value) {
            return n.name;
        }
    }
    return nullptr;
}

// Returns the row rather than its value, so a miss can't be confused with a row whose value is 0.
// The match is exact, including case.
template <size_t N>
const name_s *
value_of (const name_s (&table)[N], const std::string &s)
{
    for (const name_s &n : table) {
        if (s == n.name) {
            return &n;
        }
    }
    return nullptr;
}

}    // namespace

CryptDevType_s
str_to_dev_type (const std::string &s)
{
    const name_s *n = value_of(DEV_TYPES, s);
    // The table holds "unknown" for printing. Read as input, that word is refused and logged like
    // any other bad text.
    if (n == nullptr || n->value == CRYPT_DEV_TYPE_UNKNOWN) {
        NIC_LOG_ERR("Unknown CRYPT dev type: {}", s);
        return CRYPT_DEV_TYPE_UNKNOWN;
    }
    return CryptDevType_s(n->value);
}

const char *
dev_type_to_str (CryptDevType_s type)
{
    const char *name = name_of(DEV_TYPES, type);
    // CRYPT_DEV_TYPE_UNKNOWN is in the table and prints quietly; a value outside it gives the same
    // text but is logged.
    if (name == nullptr) {
        NIC_LOG_ERR("Unknown CRYPT dev type: {}", uint32_t(type));
        return "unknown";
    }
    return name;
}

// Maps "gcm_enc", for example, to CRYPT_RING_PURPOSE_GCM_ENC. CryptDev::ParseConfig treats the
// unknown result as a fatal profile error.
CryptRingPurpose_s
str_to_ring_purpose (const std::string &s)
{
    const name_s *n = value_of(RING_PURPOSES, s);
    if (n == nullptr || n->value == CRYPT_RING_PURPOSE_UNKNOWN) {
        NIC_LOG_ERR("Unknown crypt purpose: {}", s);
        return CRYPT_RING_PURPOSE_UNKNOWN;
    }
    return CryptRingPurpose_s(n->value);
}

const char *
ring_purpose_to_str (CryptRingPurpose_s purpose)
{
    const char *name = name_of(RING_PURPOSES, purpose);
    if (name == nullptr) {
        NIC_LOG_ERR("Unknown crypt purpose: {}", uint32_t(purpose));
        return "unknown";
    }
    return name;
}

// A miss is not logged here, so an unexpected opcode just shows under the fallback name. Both
// results are string literals, which the caller must not free.
const char *
crypt_dev_opcode_str (uint32_t opcode)
{
    const char *name = name_of(OPCODES, opcode);
    return name ? name : "VOCRY_CMD_UNKNOWN";
}

// Ring types start at 1 where slots start at 0: slot 0 is type 1, slot 31 is type 32.
uint32_t
ring_idx_to_ring_type (uint32_t slot)
{
    return slot + 1;
}
