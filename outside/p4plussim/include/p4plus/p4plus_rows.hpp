// Empty defaults for the rows of the programs' table descriptions that the
// including code does not define. No include guard: a description is read
// once per use.
#ifndef P4PLUS_RANGE
#define P4PLUS_RANGE(min, max)
#endif
#ifndef P4PLUS_TABLE
#define P4PLUS_TABLE(id, name, NAME, swkey, swdata)
#endif
