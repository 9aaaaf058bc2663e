// The hosted SHA-256 beside libcrypto's, both loaded in this process under
// the same SHA256_* names (ours prefixed), on random messages absorbed in
// random pieces.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hykbase/fatal.h"
#include "hykbase/sha256.h"

namespace {

TEST(Sha256, MatchesLibcryptoOnRandomMessagesInRandomPieces) {
  std::mt19937_64 random(54);
  std::vector<uint8_t> message;
  for (int i = 0; i < 10000; i++) {
    message.resize(random() % 600);
    for (auto &byte : message) byte = static_cast<uint8_t>(random());
    TpmShaContext ours;
    SHA256_CTX theirs;
    hykrt_SHA256_Init(&ours);
    SHA256_Init(&theirs);
    for (size_t at = 0; at < message.size();) {
      size_t piece = std::min<size_t>(random() % 130, message.size() - at);
      hykrt_SHA256_Update(&ours, message.data() + at, piece);
      SHA256_Update(&theirs, message.data() + at, piece);
      at += piece;
    }
    uint8_t our_digest[32], their_digest[32];
    hykrt_SHA256_Final(our_digest, &ours);
    SHA256_Final(their_digest, &theirs);
    ASSERT_EQ(0, memcmp(our_digest, their_digest, 32)) << "message " << i << " of "
                                                        << message.size() << " bytes";
  }
}

// Past 512 MiB the bit count carries into its high word.
TEST(Sha256, CarriesTheBitCountIntoItsHighWord) {
  TpmShaContext ctx;
  hykrt_SHA256_Init(&ctx);
  ctx.count[0] = 0xFFFFFFF8u;
  uint8_t byte = 0;
  hykrt_SHA256_Update(&ctx, &byte, 1);
  EXPECT_EQ(0u, ctx.count[0]);
  EXPECT_EQ(1u, ctx.count[1]);
}

// Without an installed hook the hosted library prints the stop and aborts.
TEST(Sha256, ShortTextBufferStopsThroughTheDefaultHook) {
  uint8_t digest[32] = {};
  char text[95];
  EXPECT_DEATH(HKB_HashToTextBuffer(digest, sizeof digest, text, sizeof text),
               "sha256.cpp:[0-9]+ Buffer too small");
  TpmShaContext ctx;
  Tpm2InitSha256Context(&ctx);
  EXPECT_DEATH(Tpm2FinalizeSha256(&ctx, digest, 31), "VERIFY sha256.cpp:[0-9]+");
}

} // namespace
