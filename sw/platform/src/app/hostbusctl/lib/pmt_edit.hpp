// The interactive editor of one match-table entry (pmt -i <index>): an edit
// buffer read from the table, changed field by field and written back to
// the same or another index. Commands come from `in`, one a line; the
// prompt "pmt> " is shown only when `in` is a terminal.
#pragma once

#include <cstdio>

namespace hostbusctl {

// index_text: the entry to start from. A bad index says so and the editor
// does not start.
void pmt_editor(const char *index_text, FILE *in);

}    // namespace hostbusctl
