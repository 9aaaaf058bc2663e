// The status texts, from the same list as the codes.
#include "hykbase/status.h"

// A row's index is its code's offset from 0xBAD0000. The generic text is added after the list, at
// row 362, one past HYK_LAST_ERR (0x169 is 361).
extern "C" const char *const returnStatusStrs[HYK_STATUS_TEXTS] = {
#define HYK_STATUS_TEXT(name, text) text,
    HYK_STATUS_LIST(HYK_STATUS_TEXT)
#undef HYK_STATUS_TEXT
    "Generic service console error",
};

// The numbering other parts of the system rely on.
static_assert(HYK_STATUS_ROWS == 362 && HYK_STATUS_TEXTS == 363);
// A row inserted or removed in the middle of the list would renumber the codes after it; these
// samples along the range turn that into a build error.
static_assert(HYK_OK == 0 && HYK_FAILURE == 0xBAD0001 && HYK_LAST_ERR == 0xBAD0169);
static_assert(HYK_BAD_PARAM == 0xBAD0007 && HYK_IO_ERROR == 0xBAD000A &&
              HYK_NO_MEMORY == 0xBAD0014 && HYK_NO_RESOURCES == 0xBAD0017 &&
              HYK_NOT_SUPPORTED == 0xBAD0020 && HYK_TIMEOUT == 0xBAD0021 &&
              HYK_NOT_INITIALIZED == 0xBAD0031 && HYK_NOT_READY == 0xBAD0039 &&
              HYK_CHECKSUM_MISMATCH == 0xBAD003A && HYK_NOT_IMPLEMENTED == 0xBAD0057 &&
              HYK_NO_PERMISSION == 0xBAD005B && HYK_NOT_EXEC == 0xBAD009B &&
              HYK_STRESS_INDUCED_ERROR == 0xBAD00A6 && HYK_INVALID_MODULE == 0xBAD00B7 &&
              HYK_NOT_MAPPED == 0xBAD00B9 && HYK_MODULE_NOT_FOUND == 0xBAD00C1 &&
              HYK_BAD_TAR_IMAGE == 0xBAD00CE && HYK_ELF_CORRUPT == 0xBAD00FB &&
              HYK_UNRESOLVED_SYMBOL == 0xBAD0101 && HYK_MAPPING_FAILED == 0xBAD0123 &&
              HYK_ELF_UNKNOWN_RELOCATIONS == 0xBAD0128);
static_assert(HYK_QSY_MODULE_NOT_FOUND == 0xBAD00EA && HYK_PERM_DEV_LOSS == 0xBAD0132);

// Takes a full code or a bare row number: 0xBAD0014 and 0x14 both select row 20. 0xBAD0000 itself
// is not reduced and so ends as an unknown status.
extern "C" const char *HYK_ReturnStatusToString(uint32_t status) {
  if (status > 0x2BACFFFFu) return "Opaque service console status";
  uint32_t row = status > 0xBAD0000u ? status - 0xBAD0000u : status;
  if (row >= HYK_STATUS_TEXTS) return "Unknown status";
  return returnStatusStrs[row];
}
