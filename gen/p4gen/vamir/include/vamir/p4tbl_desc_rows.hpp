// Empty defaults for the rows of p4tbl_desc.def that the including code
// does not define. No include guard: the description is read once per use.
#ifndef P4TBL_BEGIN
#define P4TBL_BEGIN(id, name, NAME, kind, memory, pc, overflow, swkey, swdata, hwkey,    \
                    hwmask, hwdata)
#endif
#ifndef P4TBL_ACTION
#define P4TBL_ACTION(table, id, name, ...)
#endif
#ifndef P4TBL_END
#define P4TBL_END(table)
#endif
