#include "rareva/ftl_dev.hpp"

// Out of line: the classes' virtual tables live in this library.
FtlLif::~FtlLif() = default;
FtlDev::~FtlDev() = default;
