// Ends one reading of a table description: the next reading defines its
// own rows.
#undef P4PLUS_RANGE
#undef P4PLUS_TABLE
