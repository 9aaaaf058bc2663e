/*
 * Shows or zeroes the hardware's counters, driven by tables that give each one a group, a name, an
 * address, a way of access and, where a register packs several counts, its bit fields.
 * counters_global walks absolute addresses; counters_port adds a port's block base to table
 * offsets. Both hand each entry to show_counter, which has access_register read or clear the
 * words, counter_name build the label and print_value decide whether a line appears. The mode bits
 * travel unchanged through all of these: COUNTERS_CLEAR selects writing instead of reading, and
 * COUNTERS_ALL also prints zero values.
 */
#include "counters_table.hpp"

#include <cctype>
#include <cstdio>

#include "pcieport/pcieport.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "word_bits.hpp"

namespace hostbusctl {

namespace {

using enum counter_access;

// A minimum for the name column: a longer name is printed whole and pushes its value to the right.
constexpr int NAME_WIDTH = 50;
// Room for a complete label with its terminator; append_lower cuts off what does not fit.
constexpr size_t NAME_LEN = 80;
// Distance between the C blocks of neighbouring ports, and also between neighbouring pipe blocks.
constexpr uint64_t PORT_STRIDE = 0x40000;
constexpr uint64_t PIPE_BLOCK = 0x20300000;    // one for four ports
constexpr uint64_t PORT_C_BLOCK = 0x20100000;
constexpr int PIPE_LANES = 16;
// The five pipe counters of a lane are adjacent 4-byte registers, 0x188 to 0x198, so the next
// lane's set starts 20 bytes on.
constexpr uint64_t PIPE_LANE_STRIDE = 20;

// Each field is a name, its lowest bit and its width in bits; "cpl_stat" is bits 16 to 23. A field
// must lie within the register width that its counter's access gives.
constexpr counter_field k_cpl_err[] = {{"ecrc", 0, 8}, {"rxbuf_ecc", 8, 8}, {"cpl_stat", 16, 8},
                                       {"unexpected", 24, 8}};
constexpr counter_field k_req_err[] = {{"unsupp_wr", 0, 8}, {"unsupp_rd", 8, 8},
                                       {"pcihdrt_miss", 16, 8}, {"bus_master_dis", 24, 8}};
constexpr counter_field k_itr_rsp_err[] = {{"axi", 0, 8}, {"cpl_timeout", 8, 8}};
constexpr counter_field k_xfer_unexpected[] = {{"wr256x", 0, 8}, {"rd256x", 8, 8},
                                               {"wr_narrow", 16, 8}, {"rd_narrow", 24, 8}};
// The last field ends at bit 111, so this register has to be read as reg128.
constexpr counter_field k_ind_reason[] = {
    {"pmr_force", 0, 8},     {"pmt_force", 8, 8},     {"msg", 16, 8},
    {"atomic", 24, 8},       {"poisoned", 32, 8},     {"unsupp", 40, 8},
    {"pmv", 48, 8},          {"db_pmv", 56, 8},       {"pmt_miss", 64, 8},
    {"rc_vfid_miss", 72, 8}, {"pmr_prt_miss", 80, 8}, {"prt_oor", 88, 8},
    {"bdf_wcard_oor", 96, 8}, {"vfid_oor", 104, 8},
};
constexpr counter_field k_tgt_rsp_err[] = {{"ind_cnxt_mismatch", 0, 8}, {"rresp_err", 8, 8},
                                           {"bresp_err", 16, 8}};
// Eight fields of 8 bits fill a reg64 exactly.
constexpr counter_field k_rx_drop[] = {{"port0", 0, 8},  {"port1", 8, 8},  {"port2", 16, 8},
                                       {"port3", 24, 8}, {"port4", 32, 8}, {"port5", 40, 8},
                                       {"port6", 48, 8}, {"port7", 56, 8}};
constexpr counter_field k_wa_axi_err[] = {{"rresp", 0, 8}, {"bresp", 8, 8}, {"wqe_bresp", 16, 8}};

// Addresses here are absolute. An empty field list makes the whole register one value; otherwise a
// line is made for each field and the register as a whole is not printed.
constexpr counter_def k_global[] = {
    {"PXB_SAT_ITR", "CPL_ERR", 0x200C4648, reg32, k_cpl_err},
    {"PXB_SAT_ITR", "RDLAT0", 0x200C4680, reg32, {}},
    {"PXB_SAT_ITR", "RDLAT1", 0x200C4690, reg32, {}},
    {"PXB_SAT_ITR", "RDLAT2", 0x200C46A0, reg32, {}},
    {"PXB_SAT_ITR", "RDLAT3", 0x200C46B0, reg32, {}},
    {"PXB_SAT_ITR", "WRLAT", 0x200C46C0, reg32, {}},
    {"PXB_SAT_ITR", "REQ_ERR", 0x200C4640, reg32, k_req_err},
    {"PXB_SAT_ITR", "REQ_PORTGATE", 0x200C4650, reg32, {}},
    {"PXB_SAT_ITR", "RSP_ERR", 0x200C464C, reg32, k_itr_rsp_err},
    {"PXB_SAT_ITR", "XFER_UNEXPECTED", 0x200C4644, reg32, k_xfer_unexpected},
    {"PXB_SAT_TGT", "IND_REASON", 0x200C4630, reg128, k_ind_reason},
    {"PXB_SAT_TGT", "RSP_ERR", 0x200C4654, reg32, k_tgt_rsp_err},
    {"PXB_SAT_TGT", "RX_DROP", 0x200C42D8, reg64, k_rx_drop},
    {"PXB_CNT_ITR", "AXI_RD256", 0x200C4418, reg64, {}},
    {"PXB_CNT_ITR", "AXI_RD64", 0x200C4410, reg64, {}},
    {"PXB_CNT_ITR", "AXI_WR256", 0x200C43F0, reg64, {}},
    {"PXB_CNT_ITR", "AXI_WR64", 0x200C43E8, reg64, {}},
    {"PXB_CNT_ITR", "AXI_WR_ID_UID_OVERFLOW", 0x200C44A0, reg32, {}},
    {"PXB_CNT_ITR", "RDCOMBINE_1K", 0x200C4614, reg32, {}},
    {"PXB_CNT_ITR", "RDCOMBINE_768", 0x200C4618, reg32, {}},
    {"PXB_CNT_ITR", "RDCOMBINE_512", 0x200C461C, reg32, {}},
    {"PXB_CNT_ITR", "RDCOMBINE_TMOUT", 0x200C4620, reg32, {}},
    {"PXB_CNT_ITR", "INTX_ASSERT_MSG", 0x200C44B0, reg64, {}},
    {"PXB_CNT_ITR", "RDLAT_ACCUM0", 0x200C4688, reg64, {}},
    {"PXB_CNT_ITR", "RDLAT_ACCUM1", 0x200C4698, reg64, {}},
    {"PXB_CNT_ITR", "RDLAT_ACCUM2", 0x200C46A8, reg64, {}},
    {"PXB_CNT_ITR", "RDLAT_ACCUM3", 0x200C46B8, reg64, {}},
    {"PXB_CNT_ITR", "WRLAT_ACCUM", 0x200C46C8, reg64, {}},
    {"PXB_CNT_ITR", "TOT_AXI_PAYLOAD_RD", 0x200C43F8, reg64, {}},
    {"PXB_CNT_ITR", "TOT_AXI_PAYLOAD_WR", 0x200C4400, reg64, {}},
    {"PXB_CNT_ITR", "TOT_ATOMIC_REQ", 0x200C44B8, reg64, {}},
    {"PXB_CNT_ITR", "TOT_AXI_RD", 0x200C4408, reg64, {}},
    {"PXB_CNT_ITR", "TOT_AXI_WR", 0x200C43E0, reg64, {}},
    {"PXB_CNT_ITR", "TOT_MSG", 0x200C44A8, reg64, {}},
    {"PXB_CNT_TGT", "AXI_RD64", 0x200C4460, reg64, {}},
    {"PXB_CNT_TGT", "AXI_WR64", 0x200C4428, reg64, {}},
    {"PXB_CNT_TGT", "DB32_AXI_WR", 0x200C4438, reg64, {}},
    {"PXB_CNT_TGT", "DB64_AXI_WR", 0x200C4430, reg64, {}},
    {"PXB_CNT_TGT", "DB_BYPASS", 0x200C4440, reg64, {}},
    {"PXB_CNT_TGT", "WQE_BYPASS", 0x200C4448, reg64, {}},
    {"PXB_CNT_TGT", "RSP_CA_UR", 0x200C4450, reg64, {}},
    {"PXB_CNT_TGT", "TOT_AXI_PAYLOAD_RD", 0x200C4468, reg64, {}},
    {"PXB_CNT_TGT", "TOT_AXI_PAYLOAD_WR", 0x200C4470, reg64, {}},
    {"PXB_CNT_TGT", "TOT_AXI_RD", 0x200C4458, reg64, {}},
    {"PXB_CNT_TGT", "TOT_AXI_WR", 0x200C4420, reg64, {}},
    {"DB_WA_SAT_WA", "AXI_ERR", 0x11808038, reg32, k_wa_axi_err},
    {"DB_WA_SAT_WA", "HOST_ACCESS_ERR", 0x11808010, reg32, {}},
    {"DB_WA_SAT_WA", "MERGED_INFLIGHT", 0x1180801C, reg32, {}},
    {"DB_WA_SAT_WA", "MERGED_PRE_AXI_READ", 0x11808020, reg32, {}},
    {"DB_WA_SAT_WA", "PID_CHKFAIL", 0x11808028, reg32, {}},
    {"DB_WA_SAT_WA", "WQE_DB_RINGADDR_CHKFAIL", 0x1180802C, reg32, {}},
    {"DB_WA_SAT_WA", "WQE_DB_WQESIZE_CHKFAIL", 0x11808030, reg32, {}},
    {"DB_WA_SAT_WA", "WQE_DB_UPD_CHKFAIL", 0x11808034, reg32, {}},
    {"DB_WA_SAT_WA", "QADDR_CAM_CONFLICT", 0x11808018, reg32, {}},
    {"DB_WA_SAT_WA", "QID_OVERFLOW", 0x11808024, reg32, {}},
    {"DB_WA_SAT_WA", "RING_ACCESS_ERR", 0x11808014, reg32, {}},
};

// The pipe block's per-lane counters: lane n at offset + 20 n.
struct pipe_counter {
    const char *name;
    uint64_t offset;
};
constexpr const char PIPE_GROUP[] = "PP_SAT_PP_PIPE";
// Offsets are those of lane 0 within the pipe block.
constexpr pipe_counter k_pipe[] = {
    {"DECODE_DISPARITY_ERR", 0x190},
    {"ELASTIC_BUFFER_OVERFLOW_ERR", 0x198},
    {"ELASTIC_BUFFER_UNDERFLOW_ERR", 0x194},
    {"SKP_ADD", 0x188},
    {"SKP_REMOVE", 0x18C},
};

constexpr counter_field k_rx_events[] = {{"nullify", 0, 8}, {"tlrxerr_unsupp", 8, 8},
                                         {"rc_legacy_ints", 16, 16}};
constexpr counter_field k_rx_errs[] = {{"framing", 0, 8}, {"ecrc", 8, 8}, {"rxbuf_ecc", 16, 8},
                                       {"split_cpl_eoperr", 24, 8}};
constexpr counter_field k_rx_tlp_errs[] = {{"requests", 0, 8}, {"completions", 8, 8},
                                           {"bar_miss", 16, 8}, {"unsupp", 24, 8}};
constexpr counter_field k_tx_drop[] = {{"nullified", 0, 8}, {"portgate", 8, 8}};

// Offsets from the port's C block.
constexpr counter_def k_port_c[] = {
    {"PP_PORT_C_CNT_C", "PORT_RX_CFG0_REQ", 0x2130, reg32, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_REQ_POSTED", 0x2100, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_REQ_NON_POSTED", 0x2108, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_CPL", 0x2110, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_CPL_SPLIT", 0x21FC, reg32, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_TOT_CPL_PAYLOAD", 0x2150, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_RX_TOT_WR_PAYLOAD", 0x2148, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_TX_TOT_WR_PAYLOAD", 0x2138, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_TX_TOT_CPL_PAYLOAD", 0x2140, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_TX_REQ_POSTED", 0x2118, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_TX_REQ_NON_POSTED", 0x2120, reg64, {}},
    {"PP_PORT_C_CNT_C", "TL_TX_CPL", 0x2128, reg64, {}},
    {"PP_PORT_C_SAT_C_PORT_CNT", "RX_PORTGATE", 0x21EC, reg32, {}},
    {"PP_PORT_C_SAT_C_PORT_CNT", "RX_WATCHDOG_NULLIFY", 0x21E8, reg32, {}},
    {"PP_PORT_C_SAT_C_PORT_CNT", "RX_EVENTS", 0x21E4, reg32, k_rx_events},
    {"PP_PORT_C_SAT_C_PORT_CNT", "RX_ERRS", 0x21E0, reg32, k_rx_errs},
    {"PP_PORT_C_SAT_C_PORT_CNT", "RX_TLP_ERRS", 0x21BC, reg32, k_rx_tlp_errs},
    {"PP_PORT_C_SAT_C_PORT_CNT", "TX_DROP", 0x21B8, reg32, k_tx_drop},
    {"PP_PORT_C_SAT_C_PORT_CNT", "TXBFR_OVERFLOW", 0x21F0, reg32, {}},
};

constexpr const char PORT_P_GROUP[] = "PP_PORT_P_SAT_P_PORT_CNT";
// Offsets from the same C block base as k_port_c, but these registers go through the pal_pciepreg
// calls, which port_reg32 selects, and are touched only when the port is accessible.
constexpr counter_def k_port_p[] = {
    {PORT_P_GROUP, "8B10B_128B130B_SKP_OS_ERR", 0x158, port_reg32, {}},
    {PORT_P_GROUP, "CORE_INITIATED_RECOVERY", 0x150, port_reg32, {}},
    {PORT_P_GROUP, "DESKEW_ERR", 0x15C, port_reg32, {}},
    {PORT_P_GROUP, "FC_TIMEOUT", 0x140, port_reg32, {}},
    {PORT_P_GROUP, "FCPE", 0x13C, port_reg32, {}},
    {PORT_P_GROUP, "LTSSM_STATE_CHANGED", 0x154, port_reg32, {}},
    {PORT_P_GROUP, "PHYSTATUS_ERR", 0x160, port_reg32, {}},
    {PORT_P_GROUP, "REPLAY_NUM_ERR", 0x148, port_reg32, {}},
    {PORT_P_GROUP, "REPLAY_TIMER_ERR", 0x14C, port_reg32, {}},
    {PORT_P_GROUP, "RX_BAD_DLLP", 0x12C, port_reg32, {}},
    {PORT_P_GROUP, "RX_BAD_TLP", 0x128, port_reg32, {}},
    {PORT_P_GROUP, "RX_NAK_RECEIVED", 0x130, port_reg32, {}},
    {PORT_P_GROUP, "RX_NULLIFIED", 0x138, port_reg32, {}},
    {PORT_P_GROUP, "RXBFR_OVERFLOW", 0x164, port_reg32, {}},
    {PORT_P_GROUP, "RXBFR_MON", 0x168, port_reg32, {}},
    {PORT_P_GROUP, "TX_NAK_SENT", 0x134, port_reg32, {}},
    {PORT_P_GROUP, "TXBUF_ECC_ERR", 0x144, port_reg32, {}},
};

uint32_t
register_words (counter_access access)
{
    switch (access) {
    case reg64:
        return 2;
    case reg128:
        return 4;
    // reg32 and port_reg32 are both a single word. A wider access kind needs its own case here,
    // and room in the four-word buffer of show_counter.
    default:
        return 1;
    }
}

// The register's words as the mode leaves them: read, or zeroed.
void
access_register (counter_access access, uint64_t addr, unsigned mode, uint32_t *words)
{
    // The zeros serve both modes: when clearing they are the data written and then the value
    // shown, and when reading they stand in for whatever the read does not store.
    const uint32_t n = register_words(access);
    for (uint32_t i = 0; i < n; i++) {
        words[i] = 0;
    }
    if (access == port_reg32) {
        if (mode & COUNTERS_CLEAR) {
            sdk::lib::pal_pciepreg_wr32(addr, 0);
        } else if (sdk::lib::pal_pciepreg_rd32(addr, words) < 0) {
            words[0] = 0;
        }
        return;
    }
    // The other access kinds move all n words in one call.
    if (mode & COUNTERS_CLEAR) {
        sdk::lib::pal_reg_wr32w(addr, words, n);
    } else {
        sdk::lib::pal_reg_rd32w(addr, words, n);
    }
}

void
append_lower (char *&out, const char *end, const char *text)
{
    // out is the caller's pointer and is left on the terminator, so the next call continues the
    // same string. The test on out + 1 keeps the last byte for that terminator; text beyond it is
    // dropped.
    for (; *text && out + 1 < end; text++) {
        *out++ = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
    }
    *out = '\0';
}

// [port<n>:]group_name[.field], lower-cased.
void
counter_name (char (&name)[NAME_LEN], int port, const char *group, const char *counter,
              const char *field)
{
    const char *end = name + NAME_LEN;
    char *out = name;
    // A negative port means a global counter and gives no prefix. CPL_ERR's first field becomes
    // "pxb_sat_itr_cpl_err.ecrc", while TL_RX_CPL on port 2 becomes
    // "port2:pp_port_c_cnt_c_tl_rx_cpl".
    if (port >= 0) {
        out += snprintf(name, NAME_LEN, "port%d:", port);
    }
    append_lower(out, end, group);
    append_lower(out, end, "_");
    append_lower(out, end, counter);
    if (field) {
        append_lower(out, end, ".");
        append_lower(out, end, field);
    }
}

void
print_value (const char *name, uint64_t value, unsigned mode)
{
    // After a clear the value is 0, so a clearing run prints lines only if COUNTERS_ALL is set as
    // well.
    if (value || (mode & COUNTERS_ALL)) {
        printf("%-*s %ld\n", NAME_WIDTH, name, static_cast<long>(value));
    }
}

// A counter at addr (its fields each read on their own).
void
show_counter (const counter_def &c, uint64_t addr, int port, unsigned mode)
{
    char name[NAME_LEN];
    // Sized for reg128, the widest access.
    uint32_t words[4];
    if (c.fields.empty()) {
        access_register(c.access, addr, mode, words);
        counter_name(name, port, c.group, c.name, nullptr);
        // The width follows from the access: 32 bits for reg32 and port_reg32, 64 for reg64. The
        // printed value holds 64 bits, so a reg128 counter must be described by fields.
        print_value(name, word_bits(words, 0, 32 * register_words(c.access)), mode);
        return;
    }
    for (const counter_field &f : c.fields) {
        // The register is accessed again for every field, so in a live register the fields of one
        // counter may stem from slightly different moments.
        access_register(c.access, addr, mode, words);
        counter_name(name, port, c.group, c.name, f.name);
        print_value(name, word_bits(words, f.shift, f.width), mode);
    }
}

}    // namespace

void
counters_global (unsigned mode)
{
    for (const counter_def &c : k_global) {
        // The -1 leaves out the port prefix.
        show_counter(c, c.addr, -1, mode);
    }
}

void
counters_port (int port, unsigned mode)
{
    // Four ports share a pipe block, so port 5 uses block 1 at 0x20340000, while its own C block
    // is at 0x20240000. Ports 4 to 7 therefore reach the same pipe registers, each under its own
    // prefix, and clearing them for one clears them for all four.
    const uint64_t pipe = PIPE_BLOCK + PORT_STRIDE * static_cast<uint64_t>(port / 4);
    const uint64_t cblock = PORT_C_BLOCK + PORT_STRIDE * static_cast<uint64_t>(port);
    for (const pipe_counter &p : k_pipe) {
        for (int lane = 0; lane < PIPE_LANES; lane++) {
            char lane_name[48];
            snprintf(lane_name, sizeof(lane_name), "%s_%d", p.name, lane);
            // Made up on the spot so that show_counter can treat a lane like any table entry. It
            // points into lane_name, which lives for this pass only, long enough for the call
            // below. The address stays 0 because the real one is passed separately: SKP_ADD of
            // lane 3 is at pipe + 0x188 + 60.
            const counter_def c = {PIPE_GROUP, lane_name, 0, reg32, {}};
            show_counter(c, pipe + p.offset + PIPE_LANE_STRIDE * lane, port, mode);
        }
    }
    for (const counter_def &c : k_port_c) {
        show_counter(c, cblock + c.addr, port, mode);
    }
    // Asked only here, as the pipe and C block counters above do not depend on it. For an
    // inaccessible port the k_port_p registers are neither read nor cleared, and a line on
    // standard output says so.
    if (!pcieport_is_accessible(port)) {
        printf("port%d:pp_port_p_sat_p_port_cnt not accessible\n", port);
        return;
    }
    for (const counter_def &c : k_port_p) {
        show_counter(c, cblock + c.addr, port, mode);
    }
}

}    // namespace hostbusctl
