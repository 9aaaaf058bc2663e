// Empty defaults for the rows of p4tbl_desc.def that the including code
// does not define. No include guard: the description is read once per use.
#ifndef P4TBL_BEGIN
#define P4TBL_BEGIN(id, name, NAME)
#endif
#ifndef P4TBL_KIND
#define P4TBL_KIND(table, kind, memory, pc)
#endif
#ifndef P4TBL_OVERFLOW
#define P4TBL_OVERFLOW(table, other)
#endif
#ifndef P4TBL_SW_SIZES
#define P4TBL_SW_SIZES(table, swkey, swdata)
#endif
#ifndef P4TBL_HW_WIDTHS
#define P4TBL_HW_WIDTHS(table, hwkey, hwmask, hwdata)
#endif
#ifndef P4TBL_ACTION
#define P4TBL_ACTION(table, id, name, ...)
#endif
#ifndef P4TBL_INDEX_KEY
#define P4TBL_INDEX_KEY(table, ...)
#endif
#ifndef P4TBL_APPDATA
#define P4TBL_APPDATA(table, action, appdata, first_hwfield)
#endif
#ifndef P4TBL_INDEX_LIMIT
#define P4TBL_INDEX_LIMIT(table, limit)
#endif
#ifndef P4TBL_END
#define P4TBL_END(table)
#endif
#ifndef P4TBL_KEY
#define P4TBL_KEY(table, match, bits, ...)
#endif
#ifndef P4TBL_PARAMS
#define P4TBL_PARAMS(table, action, ...)
#endif
#ifndef P4TBL_ENTRY
#define P4TBL_ENTRY(table, bits, data_start)
#endif
#ifndef P4TBL_SPLIT
#define P4TBL_SPLIT(table, first_bits, second_start)
#endif
#ifndef P4TBL_TCAM
#define P4TBL_TCAM(table, bits, data_index_offset)
#endif
#ifndef P4TBL_API
#define P4TBL_API(table, NAME, engine)
#endif
