// The directories above a card path, made when missing.
#pragma once

#include <string>

bool hostbus_make_parent_dirs(const std::string &path);
