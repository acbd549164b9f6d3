#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <exception>
#include <memory>

namespace Crypto {

/// A failure of a cryptographic operation.
class CryptoError : public std::exception {
public:
    enum class Kind {
        /// The sealed data, its tag or its authenticated data do not match the key: changed, or another key.
        authenticationFailure,
        /// A key of another size than the operation takes.
        incorrectKeySize,
        /// A nonce, tag or sealed box of the wrong size.
        incorrectParameterSize,
        /// The crypto library failed (out of memory, no random source) or its component cannot be loaded.
        underlyingFailure,
    };

    explicit CryptoError(Kind kind);

    Kind kind() const { return m_kind; }
    const char* what() const noexcept override;

    friend bool operator==(const CryptoError& a, const CryptoError& b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

/// `count` bytes from the system's cryptographically secure random source. Throws CryptoError
/// (underlyingFailure) when the source cannot give them: never falls back to weaker bytes.
QByteArray randomBytes(qsizetype count);

/// A secret key for symmetric ciphers: its raw bytes.
class SymmetricKey {
public:
    explicit SymmetricKey(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    /// A new key of `bits` bits from the secure random source. Throws CryptoError.
    static SymmetricKey random(int bits = 256) { return SymmetricKey(randomBytes(bits / 8)); }

    const QByteArray& bytes() const { return m_bytes; }
    int bitCount() const { return int(m_bytes.size()) * 8; }

    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b) { return a.m_bytes == b.m_bytes; }

private:
    QByteArray m_bytes;
};

/// SHA-256, at once or over data that arrives in parts.
class Sha256 {
public:
    static constexpr qsizetype digestSize = 32;

    /// The 32-byte digest of `data`.
    static QByteArray hash(QByteArrayView data);

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(QByteArrayView data);
    /// The digest of everything given to update() since the start or the last finalize(); starts over.
    QByteArray finalize();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// AES-256 in Galois/Counter Mode with a 12-byte nonce and a 16-byte tag. A sealed box travels in its combined
/// form: nonce, ciphertext (as long as the plaintext), tag.
namespace AesGcm {

constexpr qsizetype keySize = 32;
constexpr qsizetype nonceSize = 12;
constexpr qsizetype tagSize = 16;

/// Encrypts and authenticates `plaintext`, and authenticates `authenticatedData` without storing it, under a
/// fresh random nonce. Returns the combined form. Throws CryptoError.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView authenticatedData = {});

/// The same with a given nonce, which must never be used twice with one key.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView authenticatedData,
    QByteArrayView nonce);

/// Checks and decrypts a combined box sealed with `key` and the same `authenticatedData`. Throws CryptoError:
/// incorrectParameterSize when the box is shorter than a nonce and a tag, authenticationFailure when it was
/// changed or sealed with another key or other authenticated data.
QByteArray open(QByteArrayView combined, const SymmetricKey& key, QByteArrayView authenticatedData = {});

} // namespace AesGcm

/// Ed25519 signatures, checked only: the program signs nothing.
namespace Ed25519 {

constexpr qsizetype publicKeySize = 32;
constexpr qsizetype signatureSize = 64;

/// Whether `signature` is the signature of exactly `message` under the raw `publicKey`. False for a signature or key
/// of another size. Throws CryptoError (underlyingFailure) only when the crypto component cannot be loaded.
bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey);

} // namespace Ed25519

} // namespace Crypto
