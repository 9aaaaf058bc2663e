// SHA-256 of FIPS 180-4 and the TPM hasher's adapters.
#include "hykbase/sha256.h"

#include "hykbase/fatal.h"
#include "hykbase/runtime.h"

// The 32 bytes of state, 8 of bit count and 64 of buffer add up to 104, so the context has no
// padding.
static_assert(sizeof(TpmShaContext) == 104);

namespace {

const uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Valid for n from 1 to 31, since a shift by 32 would be undefined; the calls below use constants
// from 2 to 25.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Copies one block aside and compresses it, so that neither the input nor
// the context's buffer is touched and the input needs no alignment.
void compress_copy(uint32_t state[8], const uint8_t *block) {
  uint8_t local[64];
  HYKRT(memcpy)(local, block, sizeof local);
  _SHA256Transform(state, local);
}

} // namespace

// The message schedule is a 16-word window updated in place.
extern "C" void _SHA256Transform(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) {
    // Words are read big-endian whatever the host: 61 62 63 80 becomes 0x61626380. The casts come
    // before the shifts so that a high byte isn't shifted into the sign bit of an int.
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; t++) {
    uint32_t word = w[t & 15];
    if (t >= 16) {
      uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
      uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
      uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
      // Slot t & 15 still holds word t - 16, the oldest one needed, and is overwritten by word t.
      // In round 16, w[0] becomes w[0] + s0(w[1]) + w[9] + s1(w[14]).
      word = w[t & 15] = w[t & 15] + s0 + w[(t - 7) & 15] + s1;
    }
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + word;
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: going from h down to a, each variable takes its neighbour's value before
    // that neighbour changes, and e reads d before d is replaced.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

extern "C" void HYKRT(SHA256_Init)(TpmShaContext *ctx) {
  HYKRT(memcpy)(ctx->state, kInitialHash, sizeof kInitialHash);
  ctx->count[0] = ctx->count[1] = 0;
}

extern "C" void HYKRT(SHA256_Update)(TpmShaContext *ctx, const void *data, size_t len) {
  auto *input = static_cast<const uint8_t *>(data);
  // The count is in bits, so this is the number of bytes already waiting in the buffer, 0 to 63.
  size_t r = (ctx->count[0] >> 3) & 63;
  uint32_t low = ctx->count[0] + static_cast<uint32_t>(len << 3);
  // The high word gets the bits of len * 8 above the low 32, plus a carry when the low sum
  // wrapped: 0xFFFFFFF8 + 8 gives 0, which is less than before, so 1 is added.
  ctx->count[1] += (low < ctx->count[0]) + static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
  ctx->count[0] = low;
  // Exactly 64 bytes must not return here: the buffer is compressed as soon as it fills, so
  // between calls it holds at most 63 bytes.
  if (r + len < 64) {
    HYKRT(memcpy)(ctx->buffer + r, input, len);
    return;
  }
  size_t fill = 64 - r;
  HYKRT(memcpy)(ctx->buffer + r, input, fill);
  compress_copy(ctx->state, ctx->buffer);
  input += fill, len -= fill;
  for (; len >= 64; input += 64, len -= 64) compress_copy(ctx->state, input);
  HYKRT(memcpy)(ctx->buffer, input, len);
}

extern "C" void HYKRT(SHA256_Final)(uint8_t digest[32], TpmShaContext *ctx) {
  // The length is taken before padding, because the padding goes through SHA256_Update and
  // advances the count as well.
  uint8_t length[8];
  for (int i = 0; i < 4; i++) {
    length[i] = static_cast<uint8_t>(ctx->count[1] >> (24 - 8 * i));
    length[4 + i] = static_cast<uint8_t>(ctx->count[0] >> (24 - 8 * i));
  }
  static const uint8_t padding[64] = {0x80};
  size_t used = (ctx->count[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving room for the length. With 3 bytes used, 53 are added; with
  // 56 used, 64 are added, reaching 120 and spilling into a second block. 64 is the most ever
  // needed, hence the array's size.
  HYKRT(SHA256_Update)(ctx, padding, used < 56 ? 56 - used : 120 - used);
  HYKRT(SHA256_Update)(ctx, length, sizeof length);
  for (int i = 0; i < 32; i++) digest[i] = static_cast<uint8_t>(ctx->state[i / 4] >> (24 - 8 * (i % 4)));
  // The cleared state is not the initial hash, so the context needs SHA256_Init before it can be
  // used again.
  HYKRT(memset)(ctx, 0, sizeof *ctx);
}

extern "C" void Tpm2InitSha256Context(TpmShaContext *ctx) { HYKRT(SHA256_Init)(ctx); }

extern "C" void Tpm2UpdateSha256(TpmShaContext *ctx, const void *data, size_t len) {
  HYKRT(SHA256_Update)(ctx, data, len);
}

// Writes 32 bytes even when outLen is larger. On a short buffer neither the output nor the context
// is touched.
extern "C" void Tpm2FinalizeSha256(TpmShaContext *ctx, uint8_t *out, size_t outLen) {
  if (outLen < 32) {
    hykbase_fatal("VERIFY %s:%d\n", __FILE_NAME__, __LINE__);
    return;
  }
  HYKRT(SHA256_Final)(out, ctx);
}

// Each byte takes two digits and a blank, the last one two digits and the terminator, so a 32-byte
// digest needs 31 * 3 + 3 = 96 bytes of text.
extern "C" void HKB_HashToTextBuffer(const uint8_t *digest, size_t len, char *text,
                                     size_t textSize) {
  // An empty digest still leaves a text a caller can print.
  if (len == 0 && textSize > 0) text[0] = '\0';
  size_t at = 0;
  for (size_t i = 0; i < len; i++) {
    size_t room = textSize - at;
    int n = HYKRT(snprintf)(text + at, room, i + 1 < len ? "%02x " : "%02x", digest[i]);
    // snprintf returns the length it wanted to write, so n equal to room already means that the
    // last character was lost to the terminator.
    if (n < 0 || static_cast<size_t>(n) >= room) {
      hykbase_fatal("%s:%d Buffer too small", __FILE_NAME__, __LINE__);
      return;
    }
    at += n;
  }
}
