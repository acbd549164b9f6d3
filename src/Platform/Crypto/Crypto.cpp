#include "Platform/Crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace Crypto {

CryptoError::CryptoError(Kind kind)
    : m_kind(kind)
{
}

const char* CryptoError::what() const noexcept
{
    switch (m_kind) {
    case Kind::authenticationFailure:
        return "authentication failure";
    case Kind::incorrectKeySize:
        return "incorrect key size";
    case Kind::incorrectParameterSize:
        return "incorrect parameter size";
    case Kind::underlyingFailure:
        return "underlying crypto library failure";
    }
    return "crypto failure";
}

namespace {

[[noreturn]] void fail(CryptoError::Kind kind)
{
    throw CryptoError(kind);
}

void check(int result)
{
    if (result != 1)
        fail(CryptoError::Kind::underlyingFailure);
}

// OpenSSL counts lengths in int: longer data goes through in parts.
constexpr qsizetype largestPart = qsizetype(1) << 30;

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newCipherContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        fail(CryptoError::Kind::underlyingFailure);
    return context;
}

} // namespace

QByteArray randomBytes(qsizetype count)
{
    QByteArray result(count, Qt::Uninitialized);
    for (qsizetype at = 0; at < count; at += largestPart) {
        const int part = int(std::min(largestPart, count - at));
        if (RAND_bytes(reinterpret_cast<unsigned char*>(result.data()) + at, part) != 1)
            fail(CryptoError::Kind::underlyingFailure);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------------

struct Sha256::State {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context { EVP_MD_CTX_new(), &EVP_MD_CTX_free };
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    if (!m_state->context)
        fail(CryptoError::Kind::underlyingFailure);
    check(EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(QByteArrayView data)
{
    check(EVP_DigestUpdate(m_state->context.get(), data.data(), size_t(data.size())));
}

QByteArray Sha256::finalize()
{
    QByteArray digest(digestSize, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(m_state->context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length));
    check(EVP_DigestInit_ex(m_state->context.get(), EVP_sha256(), nullptr));
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data)
{
    QByteArray digest(digestSize, Qt::Uninitialized);
    unsigned int length = 0;
    check(EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
        EVP_sha256(), nullptr));
    return digest;
}

// ---------------------------------------------------------------------------------------------------------------

namespace AesGcm {

namespace {

void checkKey(const SymmetricKey& key)
{
    if (key.bytes().size() != keySize)
        fail(CryptoError::Kind::incorrectKeySize);
}

/// Runs the cipher over `input` into `output` (same length), in parts OpenSSL can count.
template <typename Update>
void runInParts(QByteArrayView input, unsigned char* output, Update update)
{
    for (qsizetype at = 0; at < input.size(); at += largestPart) {
        const int part = int(std::min(largestPart, input.size() - at));
        int written = 0;
        check(update(output + at, &written, bytes(input) + at, part));
        if (written != part)
            fail(CryptoError::Kind::underlyingFailure);
    }
}

/// EVP_CipherUpdate in the shape runInParts and addAuthenticatedData call.
auto cipherUpdate(EVP_CIPHER_CTX* ctx)
{
    return [ctx](unsigned char* out, int* written, const unsigned char* in, int length) {
        return EVP_CipherUpdate(ctx, out, written, in, length);
    };
}

template <typename Update>
void addAuthenticatedData(QByteArrayView data, Update update)
{
    for (qsizetype at = 0; at < data.size(); at += largestPart) {
        const int part = int(std::min(largestPart, data.size() - at));
        int written = 0;
        check(update(nullptr, &written, bytes(data) + at, part));
    }
}

enum class Direction { seal, open };

/// A cipher context for AES-256-GCM under `key` and `nonce`, with `authenticatedData` already given.
CipherContext startCipher(Direction direction, const SymmetricKey& key, QByteArrayView nonce,
    QByteArrayView authenticatedData)
{
    checkKey(key);
    if (nonce.size() != nonceSize)
        fail(CryptoError::Kind::incorrectParameterSize);
    CipherContext context = newCipherContext();
    EVP_CIPHER_CTX* ctx = context.get();
    const int encrypt = direction == Direction::seal ? 1 : 0;
    check(EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt));
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr));
    check(EVP_CipherInit_ex(ctx, nullptr, nullptr, bytes(key.bytes()), bytes(nonce), encrypt));
    addAuthenticatedData(authenticatedData, cipherUpdate(ctx));
    return context;
}

} // namespace

QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView authenticatedData)
{
    const QByteArray nonce = randomBytes(nonceSize);
    return seal(plaintext, key, authenticatedData, nonce);
}

QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView authenticatedData,
    QByteArrayView nonce)
{
    CipherContext context = startCipher(Direction::seal, key, nonce, authenticatedData);
    EVP_CIPHER_CTX* ctx = context.get();

    QByteArray combined(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    unsigned char* out = reinterpret_cast<unsigned char*>(combined.data());
    std::copy(nonce.begin(), nonce.end(), combined.begin());
    runInParts(plaintext, out + nonceSize, cipherUpdate(ctx));
    int written = 0;
    check(EVP_CipherFinal_ex(ctx, out + nonceSize + plaintext.size(), &written));
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(tagSize), out + nonceSize + plaintext.size()));
    return combined;
}

QByteArray open(QByteArrayView combined, const SymmetricKey& key, QByteArrayView authenticatedData)
{
    checkKey(key);
    if (combined.size() < nonceSize + tagSize)
        fail(CryptoError::Kind::incorrectParameterSize);
    const QByteArrayView nonce = combined.first(nonceSize);
    const QByteArrayView ciphertext = combined.sliced(nonceSize, combined.size() - nonceSize - tagSize);
    const QByteArrayView tag = combined.last(tagSize);

    CipherContext context = startCipher(Direction::open, key, nonce, authenticatedData);
    EVP_CIPHER_CTX* ctx = context.get();

    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    runInParts(ciphertext, reinterpret_cast<unsigned char*>(plaintext.data()), cipherUpdate(ctx));
    check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(tagSize), const_cast<char*>(tag.data())));
    int written = 0;
    if (EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(plaintext.data()) + plaintext.size(), &written)
        != 1)
        fail(CryptoError::Kind::authenticationFailure);
    return plaintext;
}

} // namespace AesGcm

} // namespace Crypto
