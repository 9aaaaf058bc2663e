/*
 * A line editor for single PMT entries: it copies an entry into a buffer, changes fields there and
 * stores the buffer back on request. pmt_editor reads lines, and run_line splits each into words
 * and calls the matching handler from k_edit_cmds. All handlers share one editor object, which
 * holds the buffered entry, its index and the flag that ends the loop. A set goes through
 * parse_assignment and then apply_assignment, and touches only the buffer; the table changes with
 * write alone, so edits not written by the end of the session are lost.
 */
#include "pmt_edit.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostbus/pmt.hpp"
#include "odds/text.hpp"
#include "pmt_fields.hpp"

namespace hostbusctl {

namespace {

using namespace pmt_edit;

constexpr int MAX_WORDS = 16;
constexpr size_t MAX_LINE = 999;
constexpr size_t FIELD_NAME_MAX = 31;
// It is passed to fprintf as the format itself, so it must not contain a percent sign.
constexpr const char SET_USAGE[] = "usage: set <pmt|pmr>.field=[val][/maskval]...\n";

struct edit_buffer {
    int index = -1;    // none active: -1 or above PMT_COUNT - 1
    pmt_t entry{};

    bool active(void) const { return index >= 0 && index < int(PMT_COUNT); }
};

// One field assignment, as parsed.
struct assignment {
    entry_part part;
    const field_row *row;
    // The two flags tell a part left out from a given 0, since val and mask are 0 in both cases.
    bool has_val;
    bool has_mask;
    uint64_t val;
    uint64_t mask;
};

constexpr uint64_t
ones (unsigned width)
{
    // Shifting by 64 is undefined, so the full width is handled apart; a width of 8 gives 0xFF.
    return width >= 64 ? UINT64_MAX : (1ull << width) - 1;
}

// A whole number in C notation, nothing after it.
bool
parse_number (const char *text, uint64_t *value)
{
    char *end = nullptr;
    // strtoull does not reset errno on success, so an old ERANGE would be mistaken for a new one.
    // Base 0 reads "0x10" as 16 and "010" as 8.
    errno = 0;
    *value = strtoull(text, &end, 0);
    if (end == text || *end != '\0') {
        return false;
    }
    // Too large a number still counts as well formed, so that the caller's range check reports it
    // as an overflow and not as a bad value. "-1" also ends up as UINT64_MAX, through strtoull's
    // own wrapping.
    if (errno == ERANGE) {
        *value = UINT64_MAX;    // beyond every field
    }
    return true;
}

// The two failures are kept apart because cmd_read drops the buffer for an index out of range but
// not for a malformed one.
enum class index_status { ok, invalid, out_of_range };

index_status
parse_index (const char *text, uint64_t *index)
{
    if (!parse_number(text, index)) {
        return index_status::invalid;
    }
    return *index < PMT_COUNT ? index_status::ok : index_status::out_of_range;
}

bool
entry_kind_of (const pmt_t &entry, entry_kind *kind)
{
    pmt_kv_t kv;
    pmt_entry_dec(&entry, &kv);
    // The type sits in bits 3 to 5 of the key's value. The bar test below ignores the top one of
    // these, so types 1 and 5 both pass it.
    const uint64_t type = (kv.v >> 3) & 7;
    if (type == PMT_TYPE_CFG) {
        *kind = entry_kind::cfg;
    } else if ((type & 3) == 1) {
        *kind = entry_kind::bar;
    } else {
        fprintf(stderr, "invalid type %lu\n", static_cast<unsigned long>(type));
        return false;
    }
    return true;
}

bool
parse_type (const char *text, uint64_t *value)
{
    const int type = pmt_type_from_str(text);
    if (type < 0) {
        fprintf(stderr, "%s: bad val\n", text);
        return false;
    }
    *value = static_cast<uint64_t>(type);
    return true;
}

bool
parse_key (const field_row &row, const char *val, const char *mask, assignment &a)
{
    if (val) {
        if (row.text == field_text::type_name) {
            if (!parse_type(val, &a.val)) {
                return false;
            }
        } else if (!parse_number(val, &a.val)) {
            fprintf(stderr, "%s: bad val\n", val);
            return false;
        }
        // The limit applies to the value as typed, before stored() shifts a byte address.
        if (a.val > row.max) {
            fprintf(stderr, "%s: val overflow\n", val);
            return false;
        }
    }
    // A mask is a number even for the type field, where the value is a name.
    if (mask) {
        if (!parse_number(mask, &a.mask)) {
            fprintf(stderr, "%s: bad maskval\n", mask);
            return false;
        }
        if (a.mask > row.max) {
            fprintf(stderr, "%s: maskval overflow\n", mask);
            return false;
        }
    }
    return true;
}

// port:bus:dev.fn as port << 24 | bus << 16 | dev << 8 | fn.
bool
parse_pbdf (const char *text, uint64_t *packed)
{
    int port = 0, fn = 0, end = 0;
    unsigned bus = 0, dev = 0;
    // %n does not count among the four conversions, and end is looked at only when all four
    // matched; it shows whether text follows. Bus and device are read as hex, port and function as
    // decimal: "1:2a:3.4" packs to 0x012a0304.
    if (sscanf(text, "%d:%x:%x.%d%n", &port, &bus, &dev, &fn, &end) != 4 || text[end] != '\0') {
        fprintf(stderr, "%s: bad val\n", text);
        return false;
    }
    if (port < 0 || port > 7 || bus > 0xFF || dev > 0x1F || fn < 0 || fn > 7) {
        fprintf(stderr, "%s: val overflow\n", text);
        return false;
    }
    *packed = uint64_t(port) << 24 | uint64_t(bus) << 16 | uint64_t(dev) << 8 | uint64_t(fn);
    return true;
}

bool
parse_result (const field_row &row, const char *val, const char *mask, assignment &a)
{
    if (val) {
        // A packed address has had its parts range checked by parse_pbdf, so it skips the
        // comparison with row.max.
        if (row.text == field_text::pbdf) {
            if (!parse_pbdf(val, &a.val)) {
                return false;
            }
        } else {
            if (row.text == field_text::type_name) {
                if (!parse_type(val, &a.val)) {
                    return false;
                }
            } else if (!parse_number(val, &a.val)) {
                fprintf(stderr, "%s: bad val\n", val);
                return false;
            }
            if (a.val > row.max) {
                fprintf(stderr, "%lu: val overflow\n", static_cast<unsigned long>(a.val));
                return false;
            }
        }
    }
    if (mask) {
        fprintf(stderr, "%s: pmr has no mask\n", mask);
        return false;
    }
    return true;
}

// part.field=[val][/mask] against the entry's kind.
bool
parse_assignment (const char *text, const pmt_t &entry, assignment &a)
{
    // The text is cut up with terminators below, so the work is done on a copy and the caller's
    // word stays whole.
    std::string copy(text);
    char *s = copy.data();
    // The first dot is the separator; later ones, as in a port:bus:dev.fn value, belong to the
    // value.
    char *dot = strchr(s, '.');
    char *eq = strchr(s, '=');
    if (dot == nullptr) {
        fprintf(stderr, "missing .\n");
        return false;
    }
    if (eq == nullptr) {
        fprintf(stderr, "missing =\n");
        return false;
    }
    *dot = '\0';
    // A match also proves that '=' lies behind the dot: had it come earlier, it would be part of
    // this word.
    if (strcmp(s, "pmt") == 0) {
        a.part = entry_part::key;
    } else if (strcmp(s, "pmr") == 0) {
        a.part = entry_part::result;
    } else {
        fprintf(stderr, "missing <pmt|pmr>\n");
        return false;
    }
    *eq = '\0';
    const char *name = dot + 1;
    if (strlen(name) > FIELD_NAME_MAX) {
        fprintf(stderr, "%s: field name too long\n", name);
        return false;
    }
    char *val = eq + 1;
    char *mask = strchr(val, '/');
    if (mask) {
        *mask++ = '\0';
    }
    // "=/0xF" sets the mask alone and "=5" the value alone. "=5/" leaves an empty mask, which is
    // not null and is refused later as a bad number.
    if (*val == '\0') {
        if (mask == nullptr) {
            fprintf(stderr, "no val or maskval\n");
            return false;
        }
        val = nullptr;
    }
    entry_kind kind;
    // The entry's current type decides which field names are valid.
    if (!entry_kind_of(entry, &kind)) {
        return false;
    }
    a.row = field_find(kind, a.part, name);
    if (a.row == nullptr) {
        fprintf(stderr, "%s: invalid field\n", name);
        return false;
    }
    a.has_val = val != nullptr;
    a.has_mask = mask != nullptr;
    return a.part == entry_part::key ? parse_key(*a.row, val, mask, a)
                                     : parse_result(*a.row, val, mask, a);
}

uint64_t
stored (const field_row &row, uint64_t value)
{
    // Byte addresses are kept in units of 4, dropping the low two bits: 0x1006 is stored as 0x401.
    return row.text == field_text::byte_addr ? value >> 2 : value;
}

uint64_t
with_field (uint64_t word, const field_row &row, uint64_t value)
{
    const uint64_t mask = ones(row.width) << row.lo;
    // Only the field's own bits change. With lo 8 and width 4, putting 5 into 0xABCD clears 0xF00
    // and gives 0xA5CD.
    return (word & ~mask) | ((stored(row, value) << row.lo) & mask);
}

void
apply_assignment (const assignment &a, pmt_t &entry)
{
    const field_row &row = *a.row;
    // Value and mask are decoded, changed and encoded together, so the one that was not given
    // keeps its old bits.
    if (a.part == entry_part::key) {
        pmt_kv_t kv;
        pmt_entry_dec(&entry, &kv);
        if (a.has_val) {
            kv.v = with_field(kv.v, row, a.val);
        }
        if (a.has_mask) {
            kv.m = with_field(kv.m, row, a.mask);
        }
        pmt_entry_enc(&entry, &kv);
        return;
    }
    if (!a.has_val) {
        return;
    }
    if (row.text != field_text::pbdf) {
        pmt_bits_set(entry.result, row.lo, row.width, stored(row, a.val));
        return;
    }
    const pbdf_fields &f = pbdf_layout(row);
    // The order must be that of parse_pbdf's packing, highest byte first: for 0x012a0304 the loop
    // yields port 1, bus 0x2a, device 3 and function 4.
    const field_row *parts[] = {&f.port, &f.bus, &f.dev, &f.fn};
    for (int i = 0; i < 4; i++) {
        const uint64_t part = (a.val >> (8 * (3 - i))) & 0xFF;
        pmt_bits_set(entry.result, parts[i]->lo, parts[i]->width, part);
    }
}

// The commands.

struct editor {
    edit_buffer buf;
    bool done = false;
};

using edit_fn = void (*)(editor &ed, int argc, char *argv[]);

struct edit_cmd {
    const char *name;
    const char *desc;
    const char *usage;
    edit_fn fn;
};

void
load (editor &ed, int index)
{
    // This overwrites the buffer, including edits that were never written.
    pmt_get(index, &ed.buf.entry);
    ed.buf.index = index;
    pmt_show_single_entry(index, &ed.buf.entry);
}

void
cmd_exit (editor &ed, int, char *[])
{
    ed.done = true;
}

void
cmd_read (editor &ed, int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: read <pmti>\n");
        return;
    }
    uint64_t index = 0;
    switch (parse_index(argv[1], &index)) {
    case index_status::invalid:
        fprintf(stderr, "%s: invalid pmt index\n", argv[1]);
        return;
    case index_status::out_of_range:
        fprintf(stderr, "%d: pmt index out of range\n", static_cast<int>(index));
        // From here on set, show and write refuse to work until another read succeeds.
        ed.buf.index = -1;
        return;
    case index_status::ok:
        load(ed, static_cast<int>(index));
        return;
    }
}

void
cmd_set (editor &ed, int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, SET_USAGE);
        return;
    }
    if (!ed.buf.active()) {
        fprintf(stderr, "no active pmt entry\n");
        return;
    }
    // Each assignment is checked against the entry as the ones before it
    // leave it (a type change moves the entry to the other field table):
    // all of them apply, or none.
    pmt_t scratch = ed.buf.entry;
    for (int i = 1; i < argc; i++) {
        assignment a{};
        if (!parse_assignment(argv[i], scratch, a)) {
            fprintf(stderr, SET_USAGE);
            return;
        }
        apply_assignment(a, scratch);
    }
    // Reached only when every assignment was accepted; an error above returns with the buffer as
    // it was.
    ed.buf.entry = scratch;
}

void
cmd_show (editor &ed, int, char *[])
{
    if (!ed.buf.active()) {
        fprintf(stderr, "no active pmt entry\n");
        return;
    }
    pmt_show_single_entry(ed.buf.index, &ed.buf.entry);
}

void
cmd_write (editor &ed, int argc, char *argv[])
{
    if (!ed.buf.active()) {
        fprintf(stderr, "no active pmt entry\n");
        return;
    }
    if (argc == 2) {
        uint64_t index = 0;
        switch (parse_index(argv[1], &index)) {
        case index_status::invalid:
            fprintf(stderr, "%s: invalid pmt index\n", argv[1]);
            return;
        case index_status::out_of_range:
            fprintf(stderr, "%d: pmt index out of range\n", static_cast<int>(index));
            return;
        case index_status::ok:
            // The buffer moves to the new index for good: after "read 5" and "write 9", a plain
            // "write" goes to 9 again.
            ed.buf.index = static_cast<int>(index);
            break;
        }
    }
    pmt_set(ed.buf.index, &ed.buf.entry);
}

// Declared ahead because the table names cmd_help, and cmd_help in turn lists the table.
void cmd_help(editor &ed, int argc, char *argv[]);

constexpr edit_cmd k_edit_cmds[] = {
    {"exit", "exit", "exit", cmd_exit},
    {"help", "help", "help [cmd]", cmd_help},
    {"quit", "quit", "quit", cmd_exit},
    {"read", "read pmt entry into edit buffer", "read <pmti>", cmd_read},
    {"set", "set pmt field", "set <field>=<val>...", cmd_set},
    {"show", "show pmt entry from edit buffer", "show", cmd_show},
    {"write", "write pmt entry from edit buffer", "write [pmti]", cmd_write},
};

const edit_cmd *
edit_cmd_find (const char *name)
{
    for (const edit_cmd &c : k_edit_cmds) {
        if (strcmp(c.name, name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

void
cmd_help (editor &, int argc, char *argv[])
{
    if (argc < 2) {
        for (const edit_cmd &c : k_edit_cmds) {
            printf("%-20s %s\n", c.name, c.desc);
        }
        return;
    }
    const edit_cmd *c = edit_cmd_find(argv[1]);
    if (c == nullptr) {
        printf("command not found\n");
        return;
    }
    printf("usage: %s\n", c->usage);
}

// One line of at most MAX_LINE characters without its line end; the rest
// of a longer line is dropped. False at the end of the input.
bool
read_line (FILE *in, std::string &line)
{
    line.clear();
    // An int, because a char could not tell EOF from the byte 0xFF.
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n') {
        if (line.size() < MAX_LINE) {
            line.push_back(static_cast<char>(c));
        }
    }
    // A last line without a line end still counts; the call after it then reports the end. An
    // empty line is not the end, as c is then the newline.
    return c != EOF || !line.empty();
}

void
run_line (editor &ed, std::string &line)
{
    char *argv[MAX_WORDS + 1];
    const int argc = strtoargv(line.data(), argv, MAX_WORDS);
    // A line without words is skipped silently.
    if (argc == 0) {
        return;
    }
    const edit_cmd *c = edit_cmd_find(argv[0]);
    if (c == nullptr) {
        printf("command not found\n");
        return;
    }
    c->fn(ed, argc, argv);
}

}    // namespace

void
pmt_editor (const char *index_text, FILE *in)
{
    editor ed;
    // Without an index the session starts with no active entry; a bad index ends it before any
    // input is read.
    if (index_text) {
        uint64_t index = 0;
        switch (parse_index(index_text, &index)) {
        case index_status::invalid:
            fprintf(stderr, "%s: invalid pmt index\n", index_text);
            return;
        case index_status::out_of_range:
            fprintf(stderr, "%u: pmt index out of range\n", static_cast<unsigned>(index));
            return;
        case index_status::ok:
            load(ed, static_cast<int>(index));
            break;
        }
    }
    // Input from a file or pipe gets no prompt, which keeps scripted output free of it.
    const bool prompt = isatty(fileno(in));
    std::string line;
    while (!ed.done) {
        if (prompt) {
            printf("pmt> ");
            fflush(stdout);
        }
        if (!read_line(in, line)) {
            break;
        }
        run_line(ed, line);
        fflush(stdout);
    }
}

}    // namespace hostbusctl
