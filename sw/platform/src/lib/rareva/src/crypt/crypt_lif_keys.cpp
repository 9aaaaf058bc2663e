// SESS_CONTROL: keys written into or cleared from the crypto engine's slots
// through a per-index accumulator. Key bytes pass only through the command,
// the accumulator and the engine call; an accumulator is wiped before it
// goes, and no log line carries a key byte.
#include <cstring>

#include "crypt_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/tuvel.hpp"

namespace {

constexpr uint32_t KEY_TYPE_AES128 = 0;
constexpr uint32_t KEY_TYPE_AES256 = 2;
constexpr uint8_t KEY_SEG_MAX = 1;

void
wipe (crypt_key_accum_t &accum)
{
    // A plain memset just before the storage is freed could be optimised away; explicit_bzero is
    // not.
    explicit_bzero(&accum, sizeof(accum));
}

}    // namespace

crypt_key_accum_t *
CryptLif::crypt_key_accum_find_add (uint32_t index)
{
    // A new index gets a zeroed accumulator, while an existing one comes back with its bytes
    // intact. Map nodes do not move, so the pointer holds until that index is erased.
    return &key_accums.try_emplace(index).first->second;
}

void
CryptLif::crypt_key_accum_del (uint32_t index)
{
    auto it = key_accums.find(index);
    if (it != key_accums.end()) {
        wipe(it->second);
        key_accums.erase(it);
    }
}

void
CryptLif::crypt_key_accum_reset (void)
{
    // clear() frees the nodes without erasing their bytes, so each one is wiped first.
    for (auto &[index, accum] : key_accums) {
        wipe(accum);
    }
    key_accums.clear();
}

uint32_t
CryptLif::lif_session_ctl_action (uint32_t event)
{
    (void)event;
    // The command's outcome travels in status alone; the returned event is the same on success and
    // failure.
    status = DevcmdSessionControl(static_cast<const vocry_sess_control_cmd *>(req),
                                  static_cast<vocry_sess_control_comp *>(resp));
    return CRYPT_LIF_EV_NULL;
}

uint8_t
CryptLif::DevcmdSessionControl (const vocry_sess_control_cmd *cmd, vocry_sess_control_comp *comp)
{
    // Filled in before any check, so a rejected command still gets its index and type echoed.
    comp->index = cmd->index;
    comp->type = cmd->type;
    bool clear;
    switch (cmd->oper) {
    case VOCRY_SESS_OPER_WRITE:
    case VOCRY_SESS_OPER_UPDATE:
        clear = false;
        break;
    case VOCRY_SESS_OPER_CLEAR:
        clear = true;
        break;
    default:
        return VORTA_RC_ENOSUPP;
    }
    NIC_LOG_TRACE("{} index {} type {} key_len {} key_seg_len {} key_seg_idx {} clear {}", name_,
                  cmd->index, cmd->type, cmd->key_len, cmd->key_seg_len, cmd->key_seg_idx, clear);
    // With num_keys 4, indexes 0 to 3 pass. The signed cast below makes the logged maximum -1, not
    // a huge number, when num_keys is 0.
    if (cmd->index >= res->num_keys) {
        NIC_LOG_ERR("{}: index {} exceeds max {}", name_, cmd->index, int64_t(res->num_keys) - 1);
        return VORTA_RC_ERANGE;
    }
    if (cmd->key_len > VOCRY_KEY_MAX_LEN) {
        NIC_LOG_ERR("{}: key_len {} exceeds max {}", name_, cmd->key_len, VOCRY_KEY_MAX_LEN);
        return VORTA_RC_ERANGE;
    }
    if (!clear) {
        // This length sizes the memcpy into the accumulator's key, so it must not exceed that
        // array.
        if (cmd->key_seg_len > VOCRY_KEY_MAX_LEN) {
            NIC_LOG_ERR("{}: key_seg_len {} exceeds max {}", name_, cmd->key_seg_len,
                        VOCRY_KEY_MAX_LEN);
            return VORTA_RC_ERANGE;
        }
        if (cmd->key_seg_idx != 0) {
            NIC_LOG_ERR("{}: key_seg_idx {} exceeds max {}", name_, cmd->key_seg_idx,
                        KEY_SEG_MAX);
            return VORTA_RC_ERANGE;
        }
    }
    if (cmd->type != VOCRY_SESS_TYPE_AEAD_AES_GCM) {
        NIC_LOG_ERR("{}: cmd->type {} unexpected", name_, cmd->type);
        return VORTA_RC_EINVAL;
    }
    uint32_t key_type;
    // A clear must also give 16 or 32, as the engine call takes the key type and length either
    // way.
    if (cmd->key_len == 16) {
        key_type = KEY_TYPE_AES128;
    } else if (cmd->key_len == 32) {
        key_type = KEY_TYPE_AES256;
    } else {
        NIC_LOG_ERR("{}: AEAD_AES_GCM key_len {} unexpected", name_, cmd->key_len);
        return VORTA_RC_EINVAL;
    }
    // Looked up only once the checks have passed, so a rejected command leaves no accumulator
    // behind.
    crypt_key_accum_t *accum = crypt_key_accum_find_add(cmd->index);
    // The accumulator has one segment: a clear zeroes it whatever
    // key_seg_idx says.
    if (clear) {
        explicit_bzero(accum->key, sizeof(accum->key));
    } else {
        memcpy(accum->key, cmd->key, cmd->key_seg_len);
        // Without the complete flag the bytes stay in the accumulator and the engine is not
        // touched.
        if (!(cmd->flags & VOCRY_SESS_F_KEY_COMPLETE)) {
            return VORTA_RC_SUCCESS;
        }
    }
    // Command indexes are relative to this LIF's range: key_base 64 and index 3 give slot 67.
    const uint32_t slot = res->key_base + cmd->index;
    NIC_LOG_DEBUG("{}: {} index {} ({}) via asicpd", name_, clear ? "Clearing" : "Writing",
                  cmd->index, slot);
    sdk::sdk_ret_t ret =
        sdk::asic::pd::asicpd_tuvel_setup_key(slot, key_type, accum->key, cmd->key_len);
    // Dropped before ret is examined, so key bytes do not outlive a failed engine call; a retry
    // has to send the key again.
    crypt_key_accum_del(cmd->index);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: failed to update crypto key for index {}", name_, cmd->index);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}
