// The chip platform code's card family: Quillet cards (on) or the others.
#pragma once

void vsk_set_quillet_mode(bool on);
// What the last vsk_set_quillet_mode chose; false before any.
bool vsk_quillet_mode(void);
