// The kinds of key that the crypto-offload engine's key slots hold.
#pragma once

#include <cstdint>

namespace sdk {

enum crypto_key_type_e : uint32_t {
    CRYPTO_KEY_TYPE_AES128 = 0,
    CRYPTO_KEY_TYPE_AES192 = 1,
    CRYPTO_KEY_TYPE_AES256 = 2,
    CRYPTO_KEY_TYPE_DES = 3,
    CRYPTO_KEY_TYPE_CHACHA20 = 4,
    CRYPTO_KEY_TYPE_CHACHA20_POLY1305 = 5,
    CRYPTO_KEY_TYPE_HMAC = 6,
    // A slot that holds no usable key: the engine refuses to use it.
    CRYPTO_KEY_TYPE_UNUSABLE = 7,
    CRYPTO_KEY_TYPE_MAX = 8,
};

}    // namespace sdk
