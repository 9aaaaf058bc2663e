// UUID comparison and text.
#include "hykbase/fatal.h"
#include "hykbase/helpers.h"
#include "hykbase/runtime.h"

extern "C" bool UUID_Equal(const UUID *a, const UUID *b) {
  return HYKRT(memcmp)(a->bytes, b->bytes, sizeof a->bytes) == 0;
}

extern "C" int UUID_ConvertToTextBuf(const UUID *uuid, char *buf, size_t size) {
  // Sixteen pairs of digits and 15 separators, without the terminator, so the buffer needs at
  // least 48 bytes. Success returns 47; a short buffer returns 0 and is left unwritten.
  constexpr size_t kTextLength = 47;
  if (size <= kTextLength) {
    hykbase_fatal("%s:%d Buffer too small\n", __FILE_NAME__, __LINE__);
    return 0;
  }
  const uint8_t *b = uuid->bytes;
  return HYKRT(snprintf)(buf, size,
                         "%02x %02x %02x %02x %02x %02x %02x %02x-"
                         "%02x %02x %02x %02x %02x %02x %02x %02x",
                         b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                         b[12], b[13], b[14], b[15]);
}
