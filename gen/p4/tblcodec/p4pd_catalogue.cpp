// The table catalogue: names, record sizes and actions of the 48 tables,
// all read from the one table description.
#include <cstring>

#include "vamir/p4pd.hpp"
#include "vamir/p4tbl_desc.hpp"

// Publishes each table's name and record sizes in arrays indexed by table id, and answers queries
// about table ids, actions and error names. The two prep functions copy the description into the
// arrays, which hold empty names and zero sizes until then. The action queries look the
// description up on each call and need no preparation. The compile-time checks let the run-time
// code index rows and actions by id, and copy names without measuring them.
char p4pd_tbl_names[P4TBL_ID_TBLMAX][P4PD_TBL_NAME_MAX_LEN];
uint16_t p4pd_tbl_swkey_size[P4TBL_ID_TBLMAX];
uint16_t p4pd_tbl_sw_action_data_size[P4TBL_ID_TBLMAX];

namespace {

// The description spells every enumerator out; these checks keep the
// spelling in step with the names it is made of.

constexpr char
upper (char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether text starts with the capitals of word; the rest is returned.
constexpr const char *
skip_upper (const char *text, const char *word)
{
    for (; *word; ++word, ++text) {
        // A text shorter than word stops here as well: its terminator differs from any letter of
        // word, so the loop never runs past the end.
        if (*text != upper(*word)) {
            return nullptr;
        }
    }
    return text;
}

constexpr bool
same_text (const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    // Equal only if both ended together; "_ID" against "_IDX" stops with '\0' against 'X' and
    // fails.
    return *a == *b;
}

constexpr bool
is_capitals_of (const char *capitals, const char *name)
{
    const char *rest = skip_upper(capitals, name);
    // skip_upper accepts a longer text, so the end must be checked too.
    return rest && *rest == '\0';
}

// TABLE_ACTION_ID in capitals.
constexpr bool
is_action_enumerator (const char *enumerator, const char *table, const char *action)
{
    const char *rest = skip_upper(enumerator, table);
    // For "T_ADD_ID" with table "t" and action "add", the first skip leaves "_ADD_ID" and this one
    // leaves "_ID".
    rest = rest && *rest == '_' ? skip_upper(rest + 1, action) : nullptr;
    return rest && same_text(rest, "_ID");
}

constexpr bool
action_ids_follow_their_order (void)
{
    for (const p4tbl::table_s &t : p4tbl::tables) {
        for (uint32_t i = 0; i < t.num_actions; i++) {
            // p4pd_get_action_name uses the action id as an array index, which holds only while id
            // and position agree.
            if (t.actions[i].id != i) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool
length_below (const char *text, size_t limit)
{
    size_t n = 0;
    for (; text[n]; n++) {
    }
    // Strictly below, so that the terminator fits in limit as well.
    return n < limit;
}

// Names fit the caller buffers that the name queries fill.
constexpr bool
names_fit (void)
{
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        const p4tbl::table_s &t = p4tbl::tables[id];
        if (!length_below(t.name, P4PD_TBL_NAME_MAX_LEN)) {
            return false;
        }
        for (uint32_t i = 0; i < t.num_actions; i++) {
            if (!length_below(t.actions[i].name, P4PD_ACTION_NAME_MAX_LEN)) {
                return false;
            }
        }
    }
    return true;
}

constexpr bool
rows_are_in_id_order (void)
{
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        // The prep functions read tables[id] directly; a row out of place would give a table
        // another one's name and sizes.
        if (p4tbl::tables[id].id != id) {
            return false;
        }
    }
    return true;
}

#define P4TBL_BEGIN(id, name, NAME)                                                       \
    static_assert(is_capitals_of(#NAME, #name), "capitals of " #name);
// An action listed without an enumerator expands to no check at all.
#define P4TBL_ACTION(table, id, name, ...)                                                \
    __VA_OPT__(static_assert(is_action_enumerator(#__VA_ARGS__, #table, #name),          \
                             "enumerator of " #table "." #name);)
#include "vamir/p4tbl_desc.def"

static_assert(rows_are_in_id_order(), "tables listed by id from 1");
static_assert(action_ids_follow_their_order(), "action ids from 0 in order");
static_assert(names_fit(), "names fit their buffers");

}    // namespace

void
p4pd_prep_p4tbl_names (void)
{
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        static_assert(sizeof(p4pd_tbl_names[0]) == P4PD_TBL_NAME_MAX_LEN);
        // Copies at most one byte less than the row holds; the last byte stays zero from static
        // initialization and ends the name.
        strncpy(p4pd_tbl_names[id], p4tbl::tables[id].name, P4PD_TBL_NAME_MAX_LEN - 1);
    }
}

void
p4pd_prep_p4tbl_sw_struct_sizes (void)
{
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        p4pd_tbl_swkey_size[id] = p4tbl::tables[id].swkey_size;
        p4pd_tbl_sw_action_data_size[id] = p4tbl::tables[id].swdata_size;
    }
}

uint32_t
p4pd_tableid_min_get (void)
{
    return P4TBL_ID_TBLMIN;
}

uint32_t
p4pd_tableid_max_get (void)
{
    // One past the last id, so loops over the tables compare with less-than.
    return P4TBL_ID_TBLMAX;
}

uint32_t
p4pd_get_max_action_id (uint32_t tableid)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    // The count, not the highest id: actions 0 to 2 give 3. An unknown table gives 0.
    return t ? t->num_actions : 0;
}

void
p4pd_get_action_name (uint32_t tableid, int actionid, char *action_name)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    if (t == nullptr || actionid < 0 || static_cast<uint32_t>(actionid) >= t->num_actions) {
        action_name[0] = '\0';
        return;
    }
    // No bound is passed, so the caller's buffer must hold P4PD_ACTION_NAME_MAX_LEN bytes.
    strcpy(action_name, t->actions[actionid].name);
}

void
p4pd_get_error_action_name (uint32_t tableid, char *action_name)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    if (t == nullptr) {
        action_name[0] = '\0';
        return;
    }
    // The buffer must hold the table name, the six characters of the suffix and the terminator.
    strcpy(action_name, t->name);
    strcat(action_name, "_error");
}

void
p4pd_get_ingress_error_program (char *name, size_t len)
{
    // Zeroes the whole buffer, which reads as an empty name; a len of 0 writes nothing.
    memset(name, 0, len);
}

void
p4pd_get_egress_error_program (char *name, size_t len)
{
    memset(name, 0, len);
}

void
p4pd_get_ingress_stage_error_action (uint32_t, char *name, size_t len)
{
    memset(name, 0, len);
}

void
p4pd_get_egress_stage_error_action (uint32_t, char *name, size_t len)
{
    memset(name, 0, len);
}
