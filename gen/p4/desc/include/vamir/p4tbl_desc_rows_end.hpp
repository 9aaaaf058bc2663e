// Ends one reading of p4tbl_desc.def: the next reading defines its own rows.
#undef P4TBL_BEGIN
#undef P4TBL_KIND
#undef P4TBL_OVERFLOW
#undef P4TBL_SW_SIZES
#undef P4TBL_HW_WIDTHS
#undef P4TBL_ACTION
#undef P4TBL_END
#undef P4TBL_KEY
#undef P4TBL_PARAMS
#undef P4TBL_ENTRY
#undef P4TBL_SPLIT
#undef P4TBL_TCAM
#undef P4TBL_INDEX_KEY
#undef P4TBL_APPDATA
#undef P4TBL_INDEX_LIMIT
#undef P4TBL_API
