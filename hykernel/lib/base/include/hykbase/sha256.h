// SHA-256 (FIPS 180-4) and digest texts. Hosted, the SHA256_* functions
// carry the prefix hykrt_ (libcrypto exports the same names).
#pragma once

#include "hykbase/hykbase.h"

HYKBASE_BEGIN_DECLS
typedef struct TpmShaContext {
  uint32_t state[8];  // the intermediate hash value
  uint32_t count[2];  // message length in bits: [0] low word, [1] high word
  uint8_t buffer[64]; // the bytes of the current, incomplete block
} TpmShaContext;

void HYKRT(SHA256_Init)(TpmShaContext *ctx);
void HYKRT(SHA256_Update)(TpmShaContext *ctx, const void *data, size_t len);
// Writes the digest and leaves the context all zero.
void HYKRT(SHA256_Final)(uint8_t digest[32], TpmShaContext *ctx);
// The compression function on one 64-byte block.
void _SHA256Transform(uint32_t state[8], const uint8_t block[64]);

// The TPM hasher's adapters; an outLen below 32 stops with "VERIFY".
void Tpm2InitSha256Context(TpmShaContext *ctx);
void Tpm2UpdateSha256(TpmShaContext *ctx, const void *data, size_t len);
void Tpm2FinalizeSha256(TpmShaContext *ctx, uint8_t *out, size_t outLen);

// "%02x " per byte, the last one "%02x": 3 * len bytes with the terminator.
// A text buffer that is too short stops with "Buffer too small"; a length of
// 0 writes the empty text when textSize allows.
void HKB_HashToTextBuffer(const uint8_t *digest, size_t len, char *text, size_t textSize);
HYKBASE_END_DECLS
