// Key images of the keyed tables and the key records they come back as.
// Every key field lies in the image in the pieces its layout gives; bits
// that no field covers are left as they are. Internal to the library.
#pragma once

#include <cstdint>

namespace p4tbl::codec {

// The key image of a hash table's key record.
void key_image_build(uint32_t table, uint8_t *swkey, uint8_t *hwkey);

// The TCAM images of a key and mask record: per bit, x = key AND mask and
// y = mask AND NOT key, so that a bit outside the mask matches anything.
void tcam_images_build(uint32_t table, uint8_t *swkey, uint8_t *swkey_mask, uint8_t *trit_x,
                       uint8_t *trit_y);

// Clears the key record and fills it from a key or entry image.
void key_decode(uint32_t table, uint8_t *image, uint8_t *swkey);

// Clears both records and fills them from TCAM images: per bit,
// key = x AND NOT y and mask = x XOR y.
void tcam_images_decode(uint32_t table, uint8_t *trit_x, uint8_t *trit_y, uint8_t *swkey,
                        uint8_t *swkey_mask);

}    // namespace p4tbl::codec
