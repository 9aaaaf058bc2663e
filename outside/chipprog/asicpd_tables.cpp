// Table entry writes and reads of the simulated chip.
#include <cstring>

#include "chipsim/chipsim.hpp"
#include "entry_store.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "table_write_count_advance.hpp"

namespace sdk::asic::pd {

namespace {

using chipprog::entry_slot_s;
using chipprog::MAX_ENTRY_BITS;
using chipsim::call_e;
using chipsim::call_s;
using chipsim::detail::image_bytes;
using chipsim::detail::serve_lazily;

// Separate sections keep an SRAM and a TCAM entry with the same table id and index apart. The slot
// counts, 131072 and 16384, are powers of two because probe masks the hash with the count less
// one.
constexpr chipprog::entry_store sram_store("chipprog.sram", 1u << 17);
constexpr chipprog::entry_store tcam_store("chipprog.tcam", 1u << 14);

// Rounds up to whole bytes: 9 bits take 2, 512 take 64 and 0 take none.
uint32_t
nbytes (uint32_t bits)
{
    return (bits + 7) / 8;
}

// 512 bits fill the 64 bytes of a slot's image, so a longer one would overrun it. A null image
// passes only with length 0, where no byte is read.
bool
valid_image (const uint8_t *image, uint32_t bits)
{
    return bits <= MAX_ENTRY_BITS && (image || bits == 0);
}

// Where an HBM table's entry lives: the table's HBM base, set when card
// memory is laid out, plus the index times its entry width in bytes. The
// table may be a P4 or a P4+ table.
sdk_ret_t
hbm_entry (uint32_t tableid, uint32_t index, uint64_t *addr, uint32_t *entry_bytes)
{
    p4pd_table_properties_t *p = nullptr;
    // The lookup comes first because p is used only once it succeeds. Both outputs are written on
    // success alone. With an entry width of 64, index 3 lies 192 bytes past the base.
    if (p4pd_global_table_properties_get(tableid, &p) != P4PD_SUCCESS || !p->has_hbm ||
        p->hbm_table_address == 0 || p->hbm.entry_width == 0 || index >= p->num_entries) {
        return SDK_RET_INVALID_ARG;
    }
    *entry_bytes = p->hbm.entry_width;
    *addr = p->hbm_table_address + uint64_t(index) * p->hbm.entry_width;
    return SDK_RET_OK;
}

// Another process tells by the table's counter that an entry changed.
sdk_ret_t
counted (uint32_t tableid, sdk_ret_t ret)
{
    // Callers pass the result of the finished store or memory access, so the counter moves only
    // after the entry has changed, and a failed write leaves it alone.
    if (ret == SDK_RET_OK) {
        table_write_count_advance(tableid);
    }
    return ret;
}

}    // namespace

// Merges the image into the entry's slot under the store's lock, creating the slot on the first
// write. A mask needs as many bytes as the image.
sdk_ret_t
asicpd_table_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                          uint16_t hwentry_bit_len, uint8_t *hwentry_mask, bool flag)
{
    // A lambda, so the record and its copies of the images are made only if serve_lazily calls it.
    auto made = [&] {
        return call_s{.call = call_e::TABLE_WRITE, .table_id = tableid, .index = index,
                      .length = hwentry_bit_len, .data = image_bytes(hwentry, hwentry_bit_len),
                      .has_mask = hwentry_mask != nullptr,
                      .mask = image_bytes(hwentry_mask, hwentry_bit_len), .flag = flag};
    };
    return serve_lazily(made, [&](call_s *) {
        if (!valid_image(hwentry, hwentry_bit_len)) {
            return SDK_RET_INVALID_ARG;
        }
        return counted(tableid, sram_store.access(tableid, index, true, [&](entry_slot_s *s) {
            if (s == nullptr) {
                return SDK_RET_NO_RESOURCE;
            }
            uint32_t n = nbytes(hwentry_bit_len);
            // A length of 0 marks a slot without an entry, so a masked first write merges into
            // zeros.
            if (s->bits == 0) {
                memset(s->image, 0, sizeof(s->image));
            }
            // The mask selects the bits that change; the others keep what
            // the entry held.
            for (uint32_t i = 0; i < n; i++) {
                // Without a mask each byte is replaced. With held byte 0xAB, mask 0x0F and new
                // byte 0xCD the result is 0xA0 | 0x0D = 0xAD.
                uint8_t m = hwentry_mask ? hwentry_mask[i] : 0xFF;
                s->image[i] = static_cast<uint8_t>((s->image[i] & ~m) | (hwentry[i] & m));
            }
            // The latest length wins: 64 bits written over 128 make reads return 8 bytes, though
            // the slot keeps the older bytes past them.
            s->bits = hwentry_bit_len;
            return SDK_RET_OK;
        }));
    });
}

// The caller's buffer needs room for the stored length, up to 64 bytes. The length is zeroed
// first, so every failure reports 0.
sdk_ret_t
asicpd_table_entry_read (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                         uint16_t *hwentry_bit_len, bool flag)
{
    *hwentry_bit_len = 0;
    auto made = [&] {
        return call_s{.call = call_e::TABLE_READ, .table_id = tableid, .index = index,
                      .flag = flag};
    };
    return serve_lazily(made, [&](call_s *rec) {
        return sram_store.access(tableid, index, false, [&](entry_slot_s *s) {
            // Reading creates no slot, so null means no such entry. A write of length 0 leaves
            // bits at 0 and reads as not found too.
            if (s == nullptr || s->bits == 0) {
                return SDK_RET_ENTRY_NOT_FOUND;
            }
            memcpy(hwentry, s->image, nbytes(s->bits));
            *hwentry_bit_len = s->bits;
            if (rec) {
                rec->length = s->bits;
                rec->data = image_bytes(hwentry, s->bits);
            }
            return SDK_RET_OK;
        });
    });
}

sdk_ret_t
asicpd_tcam_table_entry_write (uint32_t tableid, uint32_t index, uint8_t *trit_x,
                               uint8_t *trit_y, uint16_t hwentry_bit_len, bool flag)
{
    auto made = [&] {
        return call_s{.call = call_e::TCAM_WRITE, .table_id = tableid, .index = index,
                      .length = hwentry_bit_len, .data = image_bytes(trit_x, hwentry_bit_len),
                      .has_mask = trit_y != nullptr,
                      .mask = image_bytes(trit_y, hwentry_bit_len), .flag = flag};
    };
    return serve_lazily(made, [&](call_s *) {
        if (!valid_image(trit_x, hwentry_bit_len) || !valid_image(trit_y, hwentry_bit_len)) {
            return SDK_RET_INVALID_ARG;
        }
        return counted(tableid, tcam_store.access(tableid, index, true, [&](entry_slot_s *s) {
            if (s == nullptr) {
                return SDK_RET_NO_RESOURCE;
            }
            uint32_t n = nbytes(hwentry_bit_len);
            // Unlike the SRAM write, nothing of the old row survives: both images are cleared
            // whole, so a shorter row leaves zeros past its end.
            memset(s->image, 0, sizeof(s->image));
            memset(s->image_y, 0, sizeof(s->image_y));
            // Both pointers may be null at length 0, and memcpy must not be given null.
            if (n) {
                memcpy(s->image, trit_x, n);
                memcpy(s->image_y, trit_y, n);
            }
            s->bits = hwentry_bit_len;
            return SDK_RET_OK;
        }));
    });
}

sdk_ret_t
asicpd_tcam_table_entry_read (uint32_t tableid, uint32_t index, uint8_t *trit_x,
                              uint8_t *trit_y, uint16_t *hwentry_bit_len, uint8_t *,
                              bool flag)
{
    *hwentry_bit_len = 0;
    auto made = [&] {
        return call_s{.call = call_e::TCAM_READ, .table_id = tableid, .index = index,
                      .flag = flag};
    };
    return serve_lazily(made, [&](call_s *rec) {
        return tcam_store.access(tableid, index, false, [&](entry_slot_s *s) {
            if (s == nullptr || s->bits == 0) {
                return SDK_RET_ENTRY_NOT_FOUND;
            }
            uint32_t n = nbytes(s->bits);
            memcpy(trit_x, s->image, n);
            memcpy(trit_y, s->image_y, n);
            *hwentry_bit_len = s->bits;
            if (rec) {
                rec->length = s->bits;
                rec->data = image_bytes(trit_x, s->bits);
                rec->has_mask = true;
                rec->mask = image_bytes(trit_y, s->bits);
            }
            return SDK_RET_OK;
        });
    });
}

sdk_ret_t
asicpd_hbm_table_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                              uint16_t reserved, uint16_t hwentry_bit_len)
{
    auto made = [&] {
        return call_s{.call = call_e::HBM_WRITE, .table_id = tableid, .index = index,
                      .length = hwentry_bit_len, .data = image_bytes(hwentry, hwentry_bit_len),
                      .mode = reserved};
    };
    return serve_lazily(made, [&](call_s *rec) {
        uint64_t addr = 0;
        uint32_t entry_bytes = 0;
        sdk_ret_t ret = hbm_entry(tableid, index, &addr, &entry_bytes);
        // Recorded before the result is checked; a refused lookup leaves address 0 in the record.
        if (rec) {
            rec->addr = addr;
        }
        if (ret != SDK_RET_OK) {
            return ret;
        }
        // An image shorter than the entry is accepted and changes only its leading bytes. With an
        // entry width of 64, 520 bits need 65 bytes and are refused.
        if (hwentry == nullptr || nbytes(hwentry_bit_len) > entry_bytes) {
            return SDK_RET_INVALID_ARG;
        }
        // The bytes go straight to card memory, without the entry store or its lock.
        bool written =
            sdk::lib::pal_mem_wr(addr, hwentry, nbytes(hwentry_bit_len), 0) == sdk::lib::PAL_RET_OK;
        return counted(tableid, written ? SDK_RET_OK : SDK_RET_HW_PROGRAM_ERR);
    });
}

// Reads the full entry width whatever length was last written, so hwentry needs room for that many
// bytes.
sdk_ret_t
asicpd_hbm_table_entry_read (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                             uint16_t *hwentry_bit_len)
{
    *hwentry_bit_len = 0;
    auto made = [&] {
        return call_s{.call = call_e::HBM_READ, .table_id = tableid, .index = index};
    };
    return serve_lazily(made, [&](call_s *rec) {
        uint64_t addr = 0;
        uint32_t entry_bytes = 0;
        sdk_ret_t ret = hbm_entry(tableid, index, &addr, &entry_bytes);
        if (rec) {
            rec->addr = addr;
        }
        if (ret != SDK_RET_OK) {
            return ret;
        }
        if (sdk::lib::pal_mem_rd(addr, hwentry, entry_bytes, 0) != sdk::lib::PAL_RET_OK) {
            return SDK_RET_HW_READ_ERR;
        }
        *hwentry_bit_len = static_cast<uint16_t>(8 * entry_bytes);
        if (rec) {
            rec->length = *hwentry_bit_len;
            rec->data = image_bytes(hwentry, rec->length);
        }
        return SDK_RET_OK;
    });
}

}    // namespace sdk::asic::pd
