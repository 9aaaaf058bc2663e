/*
 * Turns a FRU EEPROM image into key/value pairs in a property tree. parse checks the 8-byte common
 * header, then follows its offsets to the board area and the product area, either of which may be
 * absent. area_valid must pass before an area's fields are read, since it supplies the length that
 * bounds them. The fields have no names in the image: each is matched to a key by its position,
 * and every field reader returns the bytes it used so that the next one starts there. A failure
 * can leave earlier keys in the tree, so the caller has to clear it.
 */
#include "sdk/platform/fru/fru_parse.hpp"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <string>

#include "sdk/lib/pal/pal.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::fru {

namespace {

using ptree = boost::property_tree::ptree;

// The order is the order of the fields in the image, here and in the lists below. Moving an entry
// gives its value to another key.
constexpr const char *BOARD_STANDARD_KEYS[] = {
    "manufacturer", "product-name", "serial-number", "part-number", "frufileid",
};
constexpr const char *BOARD_CUSTOM_KEYS_LONG[] = {
    "board-id", "engineering-change-level", "num-mac-address", "mac-address",
    "board-assembly-area",
};
constexpr const char *BOARD_CUSTOM_KEYS_SHORT[] = {
    "board-id", "engineering-change-level", "num-mac-address", "mac-address",
};
constexpr const char *PRODUCT_KEYS[] = {
    "product-manufacturer", "product-product-name", "product-part-number", "product-version",
    "product-serial-number", "product-asset-tag", "product-frufileid",
};
// Boards whose part number begins so carry the board assembly area.
constexpr const char LONG_CUSTOM_PART_PREFIX[] = "ZHC";
// The card family whose MAC addresses the CPLD slot shifts.
constexpr int MAC_SHIFT_CPLD_ID = 0x80;
constexpr uint64_t MAC_SHIFT_SLOTTED = 0x70, MAC_SHIFT_UNSLOTTED = 0x60;

constexpr uint8_t END_OF_FIELDS = 0xC1;
constexpr uint8_t LANG_DEFAULT = 0, LANG_ENGLISH = 25;

// The top two bits of a type/length byte; the low six are the data length. 0xC5 is type 3 with 5
// data bytes.
enum field_type_e : uint8_t {
    FIELD_BINARY = 0,
    FIELD_BCD_PLUS = 1,
    FIELD_6BIT_ASCII = 2,
    FIELD_8BIT_TEXT = 3,
};

// The log lines of one area's checks.
struct area_msgs_s {
    const char *version;
    const char *length;
    const char *checksum;
    const char *language;
    const char *termination;
};

// Filled by position, and every member is a string, so a swapped pair would compile and log the
// wrong check.
constexpr area_msgs_s BOARD_MSGS = {
    "Board area format version is not correct", "Board area length is not correct",
    "Board area check failed", "Board area language is non-English",
    "Board info not terminated properly",
};
constexpr area_msgs_s PRODUCT_MSGS = {
    "Product area format version is not correct", "Product area length is not correct",
    "Product area checksum failed", "Product area language is non-English",
    "Product info not terminated properly",
};

bool
sums_to_zero (const uint8_t *bytes, size_t len)
{
    // The checksum byte is part of the range and brings the total to a multiple of 256, as in 0x01
    // + 0xFF = 256.
    return std::accumulate(bytes, bytes + len, 0u) % 256 == 0;
}

// Version, length, checksum, language and end marker of the area of
// length byte × 8 bytes at offset; false after its log line.
bool
area_valid (const uint8_t *image, size_t size, size_t offset, const area_msgs_s &msgs,
            size_t &len)
{
    // The caller has made sure that offset is below size, so the first byte can be read.
    const uint8_t *a = image + offset;
    if (a[0] != 1) {
        SDK_TRACE_ERR("%s", msgs.version);
        return false;
    }
    // When the image ends right after the version byte, the length counts as 0 and fails the next
    // check. A length byte of 2 gives 16 bytes, the least accepted.
    len = (offset + 1 < size ? a[1] : 0) * 8ul;
    if (len < 16 || offset + len > size) {
        SDK_TRACE_ERR("%s", msgs.length);
        return false;
    }
    // Runs only after the length check, as it reads the whole area.
    if (!sums_to_zero(a, len)) {
        SDK_TRACE_ERR("%s", msgs.checksum);
        return false;
    }
    if (a[2] != LANG_DEFAULT && a[2] != LANG_ENGLISH) {
        SDK_TRACE_ERR("%s", msgs.language);
        return false;
    }
    // The end marker is the last non-zero byte before the checksum.
    size_t i = len - 2;
    // Starts at len - 2 because the last byte is the checksum, and steps back over the zero
    // padding.
    while (i > 0 && a[i] == 0) {
        i--;
    }
    if (i == 0 || a[i] != END_OF_FIELDS) {
        SDK_TRACE_ERR("%s", msgs.termination);
        return false;
    }
    return true;
}

void
trim_right (std::string &s)
{
    // The cast matters for bytes of 0x80 and above: isspace is undefined for a negative char.
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) {
        s.pop_back();
    }
}

// IPMI 6-bit packed ASCII: 3 bytes hold 4 characters, lowest bits first.
std::string
unpack_6bit (const uint8_t *d, size_t n)
{
    std::string out;
    size_t max_chars = 4 * n / 3;
    uint32_t acc = 0, bits = 0;
    for (size_t i = 0; i < n && d[i] != 0; i++) {
        // At most four bits are left over from the previous byte, so the accumulator never holds
        // more than 12. The byte 0x21 alone gives 0x21 + 0x20 = 0x41, 'A', with two bits left.
        acc |= static_cast<uint32_t>(d[i]) << bits;
        bits += 8;
        while (bits >= 6 && out.size() < max_chars) {
            out += static_cast<char>((acc & 0x3F) + 0x20);
            acc >>= 6;
            bits -= 6;
        }
    }
    // Code 0 maps to a space, so padding shows up as trailing spaces.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// Little-endian value of the first width bytes of the n data bytes; bytes
// the field does not hold read as 0.
uint64_t
little_endian (const uint8_t *d, size_t n, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width && i < n; i++) {
        // Widened before the shift so that it is done in 64 bits. The bytes 0x34 0x12 give 0x1234,
        // which is 4660.
        v |= static_cast<uint64_t>(d[i]) << (8 * i);
    }
    return v;
}

// A field's type/length byte and data, which must lie within the remaining
// bytes of the area; 0 when they do not. The area may end right before a
// field (its last field filled it to the end), so the type/length byte is
// read only when a byte remains.
size_t
field_length (const uint8_t *p, size_t remaining)
{
    if (remaining == 0) {
        return 0;
    }
    size_t n = p[0] & 0x3F;
    // The result counts the type/length byte too, so an empty field gives 1 and 0 is free to mean
    // failure.
    return n + 1 <= remaining ? n + 1 : 0;
}

size_t
standard_field (const char *key, const uint8_t *p, size_t remaining, ptree &tree)
{
    size_t used = field_length(p, remaining);
    if (used == 0) {
        return 0;
    }
    const uint8_t *d = p + 1;
    size_t n = used - 1;
    std::string value;
    // An empty field takes the default branch whatever its type bits say. Binary and BCD fields
    // end there too: their key is stored with an empty value and their bytes are still skipped.
    switch (n ? p[0] >> 6 : FIELD_BINARY) {
    case FIELD_8BIT_TEXT: {
        value.assign(reinterpret_cast<const char *>(d), n);
        // Cuts the text at its first NUL, if there is one.
        value.resize(value.find('\0') == std::string::npos ? n : value.find('\0'));
        std::string k = key;
        if (k == "part-number" || k == "product-name") {
            trim_right(value);
        }
        break;
    }
    case FIELD_6BIT_ASCII:
        value = unpack_6bit(d, n);
        break;
    default:
        break;
    }
    // put replaces an existing value. It would split a key at a dot, so the key names must not
    // contain one.
    tree.put(key, value);
    return used;
}

size_t
custom_field (const char *key, const uint8_t *p, size_t remaining, int cpld_id, ptree &tree)
{
    size_t used = field_length(p, remaining);
    if (used == 0) {
        return 0;
    }
    const uint8_t *d = p + 1;
    size_t n = used - 1;
    // The key alone decides the decoding here; the type bits are not looked at.
    std::string k = key, value;
    if (n == 0) {
        // an empty field
    } else if (k == "board-id") {
        // Read as signed 32 bits: four bytes of 0xFF give "-1", while a single 0xFF is filled up
        // with zeros and gives "255".
        value = std::to_string(static_cast<int32_t>(little_endian(d, n, 4)));
    } else if (k == "num-mac-address" || k == "engineering-change-level") {
        // Only the first two bytes count, unsigned, so 0x18 0x00 gives "24".
        value = std::to_string(little_endian(d, n, 2));
    } else if (k == "mac-address") {
        uint64_t mac = 0;
        // The first byte is the most significant, unlike in the numbers above; bytes that the
        // field lacks become trailing zeros.
        for (size_t i = 0; i < 6; i++) {
            mac = (mac << 8) | (i < n ? d[i] : 0);
        }
        if (cpld_id == MAC_SHIFT_CPLD_ID) {
            // Added to the whole address so that it carries: an address ending in 01:a0 becomes
            // 02:10 with the slotted shift. A carry out of the 48 bits is not printed.
            mac += sdk::lib::pal_get_cpld_slot_id() ? MAC_SHIFT_SLOTTED : MAC_SHIFT_UNSLOTTED;
        }
        // Six pairs of digits, five colons and the terminator make 18.
        char text[18];
        snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x",
                 static_cast<unsigned>(mac >> 40) & 0xFF, static_cast<unsigned>(mac >> 32) & 0xFF,
                 static_cast<unsigned>(mac >> 24) & 0xFF, static_cast<unsigned>(mac >> 16) & 0xFF,
                 static_cast<unsigned>(mac >> 8) & 0xFF, static_cast<unsigned>(mac) & 0xFF);
        value = text;
    } else if (k == "board-assembly-area") {
        value.assign(reinterpret_cast<const char *>(d), n);
    }
    tree.put(key, value);
    return used;
}

// Manufacturing date: minutes since 1996-01-01 00:00 local time, as
// seconds since the epoch.
std::string
manufacturing_date (const uint8_t *d)
{
    struct tm base = {};
    base.tm_year = 96;
    base.tm_mday = 1;
    base.tm_isdst = 0;
    // mktime reads the fields in the process's time zone, so the same image gives different
    // seconds under another zone.
    time_t t = mktime(&base);
    uint32_t minutes = d[0] | (d[1] << 8) | (d[2] << 16);
    // The three bytes are little-endian. 0xA0 0x05 0x00 is 1440 minutes, which adds 86400 seconds.
    // The 60ll keeps the product in 64 bits.
    return std::to_string(static_cast<int64_t>(t) + 60ll * minutes);
}

bool
parse_board (const uint8_t *image, size_t size, size_t offset, int cpld_id, ptree &tree)
{
    size_t len = 0;
    if (!area_valid(image, size, offset, BOARD_MSGS, len)) {
        return false;
    }
    const uint8_t *a = image + offset;
    tree.put("manufacturing-date", manufacturing_date(a + 3));
    // Fields start after version, length, language and the three date bytes. len - pos below
    // cannot wrap, because no field uses more than what remains.
    size_t pos = 6;
    for (const char *key : BOARD_STANDARD_KEYS) {
        size_t used = standard_field(key, a + pos, len - pos, tree);
        if (used == 0) {
            SDK_TRACE_ERR("Unable to parse standard board info area");
            return false;
        }
        pos += used;
    }
    std::string part;
    try {
        part = tree.get<std::string>("part-number");
    } catch (const boost::property_tree::ptree_error &e) {
        SDK_TRACE_ERR("%s", e.what());
        return false;
    }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    bool long_list = part.rfind(LONG_CUSTOM_PART_PREFIX, 0) == 0;
    // Generic because the two key lists are arrays of different sizes. It captures pos by
    // reference and so goes on where the standard fields stopped.
    auto custom = [&](const auto &keys) {
        for (const char *key : keys) {
            size_t used = custom_field(key, a + pos, len - pos, cpld_id, tree);
            if (used == 0) {
                SDK_TRACE_ERR("Unable to parse custom board info area");
                return false;
            }
            pos += used;
        }
        return true;
    };
    return long_list ? custom(BOARD_CUSTOM_KEYS_LONG) : custom(BOARD_CUSTOM_KEYS_SHORT);
}

bool
parse_product (const uint8_t *image, size_t size, size_t offset, ptree &tree)
{
    size_t len = 0;
    bool ok = area_valid(image, size, offset, PRODUCT_MSGS, len);
    const uint8_t *a = image + offset;
    // Starts at 3, since this area has no date between the language byte and its first field.
    for (size_t pos = 3, i = 0; ok && i < std::size(PRODUCT_KEYS); i++) {
        size_t used = standard_field(PRODUCT_KEYS[i], a + pos, len - pos, tree);
        ok = used != 0;
        pos += used;
    }
    if (!ok) {
        SDK_TRACE_ERR("Unable to parse product info area");
    }
    return ok;
}

}    // namespace

bool
parse (const uint8_t *image, size_t size, int cpld_id, ptree &tree)
{
    if (size < 8) {
        return false;
    }
    if (image[0] != 1) {
        SDK_TRACE_ERR("FRU Version mismatch %x!=%x, %d", image[0], 1, 0);
        return false;
    }
    if (image[6] != 0) {
        SDK_TRACE_ERR("FRU byte 6 should be PAD, and be zero");
        return false;
    }
    if (!sums_to_zero(image, 8)) {
        SDK_TRACE_ERR("Common area check failed");
        return false;
    }
    // The header gives offsets in units of 8 bytes from the start of the image passed in, so 1
    // means the byte right after the header. For the second half of an EEPROM they count from that
    // half.
    size_t board = image[3] * 8ul, product = image[4] * 8ul;
    // An area that starts at or beyond the image's end is absent.
    if (image[3] && board < size && !parse_board(image, size, board, cpld_id, tree)) {
        SDK_TRACE_ERR("Unable to parse board info area");
        return false;
    }
    // A missing product area is no error; an image with neither area succeeds and adds nothing to
    // the tree.
    if (image[4] == 0 || product >= size) {
        return true;
    }
    return parse_product(image, size, product, tree);
}

}    // namespace sdk::platform::fru
