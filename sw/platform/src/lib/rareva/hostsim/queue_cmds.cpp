/*
 * Builds the 64-byte admin commands and reads the answer to Q_INIT. The queue commands are filled
 * in as typed records and copied bytewise into the generic command; the RSS command is laid out by
 * byte position instead. Each starts zeroed, so fields not set here go out as zero.
 */
#include "hostsim/queue_cmds.hpp"

#include <cstring>

namespace hostsim {

namespace {

// Byte positions in the 64-byte command of LIF_SETATTR's RSS value.
constexpr size_t SETATTR_ATTR = 1;
constexpr size_t SETATTR_LIF = 2;
constexpr size_t RSS_TYPES = 4;
// The key takes bytes 6 to 45; bytes 46 to 51 stay zero before the table's address at 52 to 59.
constexpr size_t RSS_KEY = 6;
constexpr size_t RSS_INDIR_ADDR = 52;

template <typename T>
vorta_dev_cmd
as_cmd (const T &rec)
{
    // A record of another size would be read past its end or cut short.
    static_assert(sizeof(T) == sizeof(vorta_dev_cmd));
    vorta_dev_cmd cmd;
    memcpy(&cmd, &rec, sizeof(cmd));
    return cmd;
}

template <typename T>
void
put (uint8_t *cmd, size_t at, const T &v)
{
    // Copied bytewise because a position such as 52 is not aligned for a 64-bit store.
    memcpy(cmd + at, &v, sizeof(v));
}

}    // namespace

vorta_dev_cmd
q_init_cmd (const q_init_s &q)
{
    vorta_q_init_cmd c{};
    c.opcode = VORTA_CMD_Q_INIT;
    c.lif_index = q.lif_index;
    c.type = q.type;
    c.ver = q.ver;
    c.index = q.index;
    c.pid = q.pid;
    c.intr_index = q.intr_index;
    c.flags = q.flags;
    c.ring_size = q.ring_size;
    c.ring_base = q.ring;
    c.cq_ring_base = q.cq_ring;
    c.sg_ring_base = q.sg_ring;
    return as_cmd(c);
}

q_hw_s
q_init_answer (const vorta_dev_cmd_comp &comp)
{
    vorta_q_init_comp c;
    memcpy(&c, &comp, sizeof(c));
    return {c.hw_index, c.hw_type};
}

vorta_dev_cmd
q_control_cmd (uint16_t lif_index, uint8_t type, uint32_t index, uint8_t oper)
{
    vorta_q_control_cmd c{};
    c.opcode = VORTA_CMD_Q_CONTROL;
    c.type = type;
    c.lif_index = lif_index;
    c.index = index;
    c.oper = oper;
    return as_cmd(c);
}

vorta_dev_cmd
rss_set_cmd (uint16_t lif_index, uint16_t types, const rss_key &key, uint64_t indir_addr)
{
    uint8_t c[sizeof(vorta_dev_cmd)] = {};
    c[0] = VORTA_CMD_LIF_SETATTR;
    c[SETATTR_ATTR] = LIF_ATTR_RSS;
    put(c, SETATTR_LIF, lif_index);
    put(c, RSS_TYPES, types);
    memcpy(c + RSS_KEY, key.data(), key.size());
    put(c, RSS_INDIR_ADDR, indir_addr);
    vorta_dev_cmd cmd;
    memcpy(&cmd, c, sizeof(cmd));
    return cmd;
}

}    // namespace hostsim
