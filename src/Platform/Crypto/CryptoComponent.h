#pragma once

#include <QByteArrayView>

namespace Crypto {

/// What the crypto component offers: OpenSSL's libcrypto, loaded when the program first hashes, seals, opens or
/// checks a signature, so the idle app does not map it. The program checks every size before it calls in; outputs
/// are buffers the caller sized.
struct CryptoComponent {
    enum class Result { done, authenticationFailed, failed };

    /// The SHA-256 digest (32 bytes) of `data` into `digest`. False when the library fails.
    bool (*sha256)(QByteArrayView data, char* digest);
    /// A SHA-256 state that takes data in parts; null when the library fails. Given back to sha256Free.
    void* (*sha256Start)();
    bool (*sha256Update)(void* state, QByteArrayView data);
    /// The digest of what the state took into `digest`; the state starts over.
    bool (*sha256Finish)(void* state, char* digest);
    void (*sha256Free)(void* state);

    /// AES-256-GCM: the ciphertext of `plaintext` (as long as it) followed by the 16-byte tag, into `sealed`.
    Result (*aesGcmSeal)(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce,
        QByteArrayView authenticatedData, char* sealed);
    /// The plaintext of `ciphertext` into `plaintext` (as long as it); authenticationFailed when `tag` does not
    /// hold, and then `plaintext` must not be used.
    Result (*aesGcmOpen)(QByteArrayView ciphertext, QByteArrayView tag, QByteArrayView key, QByteArrayView nonce,
        QByteArrayView authenticatedData, char* plaintext);

    /// Whether the 64-byte `signature` is the Ed25519 signature of `message` under the raw 32-byte `publicKey`.
    bool (*ed25519Verify)(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);
};

} // namespace Crypto

/// The name of the component's entry function, which returns its CryptoComponent.
#define VANTORELLE_CRYPTO_COMPONENT_ENTRY "vantorelleCryptoComponent"
