// The entry text of every table id, from the input as software records and
// as raw chip images, into a buffer of a size the input chooses. The records
// and images are exactly as long as the table's, so that a read past them is
// caught. The text in a buffer is the full text cut at its last byte, with
// the rest of the buffer cleared.
//
// Input: a flags byte (which of key, key mask, action data, raw image and y
// image are given), the index (4 bytes), the buffer length (2 bytes) and the
// raw image's length in bits (2 bytes), all little-endian, then the bytes the
// records and images are cut from, one after another.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "fuzz/support.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

using fuzz::expect;
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_debug.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace {

enum given_e : uint8_t {
    GIVEN_KEY = 1,
    GIVEN_KEY_MASK = 2,
    GIVEN_ACTIONDATA = 4,
    GIVEN_IMAGE = 8,
    GIVEN_Y_IMAGE = 16,
};

constexpr size_t HEADER_BYTES = 9;
// The full text's buffer: longer than any entry's text.
constexpr uint16_t FULL_TEXT_BYTES = 4096;

struct input_s {
    uint8_t given;
    uint32_t index;
    uint16_t buffer_len;
    uint16_t image_bits;
    const uint8_t *rest;
    size_t rest_size;
};

template <typename T>
T
little_endian (const uint8_t *p)
{
    T v = 0;
    for (size_t i = 0; i < sizeof(T); i++) {
        v = static_cast<T>(v | T(p[i]) << (8 * i));
    }
    return v;
}

// Hands out the input's bytes as buffers of exactly the asked size, zero
// past the input's end.
class cutter {
public:
    explicit cutter(const input_s &in) : rest_(in.rest), left_(in.rest_size) {}

    std::unique_ptr<uint8_t[]> next(size_t size)
    {
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size]());
        size_t n = std::min(size, left_);
        memcpy(buf.get(), rest_, n);
        rest_ += n;
        left_ -= n;
        return buf;
    }

private:
    const uint8_t *rest_;
    size_t left_;
};

using text_fn = std::function<p4pd_error_t(char *, uint16_t)>;

// The caller's buffer, allocated once for every table of an input.
struct cut_buffer_s {
    explicit cut_buffer_s(uint16_t len) : bytes(new char[len]), len(len) {}
    std::unique_ptr<char[]> bytes;
    uint16_t len;
};

void
check_cut_text (const text_fn &text, const cut_buffer_s &cut)
{
    static char full[FULL_TEXT_BYTES];
    text(full, sizeof(full));
    size_t full_len = strnlen(full, sizeof(full));
    expect(full_len < sizeof(full));

    memset(cut.bytes.get(), 'x', cut.len);
    text(cut.bytes.get(), cut.len);
    // A full text that filled its buffer may go on past it.
    bool complete = full_len + 1 < sizeof(full);
    if (cut.len == 0 || (!complete && cut.len > sizeof(full))) {
        return;
    }
    size_t kept = std::min<size_t>(full_len, cut.len - 1u);
    static const char zeros[UINT16_MAX] = {};
    expect(memcmp(cut.bytes.get(), full, kept) == 0 &&
          memcmp(cut.bytes.get() + kept, zeros, cut.len - kept) == 0);
}

void
software_text (uint32_t tableid, const input_s &in, const cut_buffer_s &cut)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    size_t key_size = t ? t->swkey_size : 0, data_size = t ? t->swdata_size : 0;
    cutter bytes(in);
    auto key = bytes.next(key_size);
    auto mask = bytes.next(key_size);
    auto data = bytes.next(data_size);
    void *k = in.given & GIVEN_KEY ? key.get() : nullptr;
    void *m = in.given & GIVEN_KEY_MASK ? mask.get() : nullptr;
    void *d = in.given & GIVEN_ACTIONDATA ? data.get() : nullptr;
    check_cut_text(
        [&](char *buffer, uint16_t len) {
            return p4pd_table_ds_decoded_string_get(tableid, in.index, k, m, d, buffer, len);
        },
        cut);
}

// The raw images are the same for every table.
struct images_s {
    explicit images_s(const input_s &in)
    {
        size_t size = (in.image_bits + 7u) / 8;
        cutter bytes(in);
        x = bytes.next(size);
        y = bytes.next(size);
    }
    std::unique_ptr<uint8_t[]> x, y;
};

void
hardware_text (uint32_t tableid, const input_s &in, const images_s &images,
               const cut_buffer_s &cut)
{
    uint8_t *x = in.given & GIVEN_IMAGE ? images.x.get() : nullptr;
    uint8_t *y = in.given & GIVEN_Y_IMAGE ? images.y.get() : nullptr;
    check_cut_text(
        [&](char *buffer, uint16_t len) {
            return p4pd_table_entry_decoded_string_get(tableid, in.index, x, y, in.image_bits,
                                                       buffer, len);
        },
        cut);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    if (size < HEADER_BYTES) {
        return 0;
    }
    const input_s in{data[0],
                     little_endian<uint32_t>(data + 1),
                     little_endian<uint16_t>(data + 5),
                     little_endian<uint16_t>(data + 7),
                     data + HEADER_BYTES,
                     size - HEADER_BYTES};
    const cut_buffer_s cut(in.buffer_len);
    const images_s images(in);
    // Ids without a table too: 0 and the replication table's.
    for (uint32_t tableid = 0; tableid <= P4TBL_ID_TBLMAX; tableid++) {
        software_text(tableid, in, cut);
        hardware_text(tableid, in, images, cut);
    }
    return 0;
}
