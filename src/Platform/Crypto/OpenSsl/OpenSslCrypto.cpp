// OpenSSL behind the crypto component's entry: the program loads this on first use.
#include "Platform/Crypto/Crypto.h"
#include "Platform/Crypto/CryptoComponent.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace {

using Crypto::CryptoComponent;
using Result = CryptoComponent::Result;

// OpenSSL counts lengths in int: longer data goes through in parts.
constexpr qsizetype largestPart = qsizetype(1) << 30;

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

unsigned char* bytes(char* buffer)
{
    return reinterpret_cast<unsigned char*>(buffer);
}

// Hashes in one call, without a context to keep; `digest` needs room for 32 bytes.
bool sha256(QByteArrayView data, char* digest)
{
    unsigned int length = 0;
    return EVP_Digest(data.data(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) == 1;
}

void sha256Free(void* state)
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(state));
}

void* sha256Start()
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // A null context skips the setup and is returned as it is; one that cannot be set up is freed
    // first, so the caller gets either a ready state or null.
    if (context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    return context;
}

bool sha256Update(void* state, QByteArrayView data)
{
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(state), data.data(), size_t(data.size())) == 1;
}

// A finished context takes no more data until it is set up again, hence the second call. If only
// that call fails the result is false, although the digest was already written.
bool sha256Finish(void* state, char* digest)
{
    auto* context = static_cast<EVP_MD_CTX*>(state);
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context, bytes(digest), &length) == 1
        && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

/// Runs the cipher over `input`, in parts OpenSSL can count: into `output` (as long as `input`), or, without one,
/// as authenticated data.
bool runInParts(EVP_CIPHER_CTX* ctx, QByteArrayView input, unsigned char* output)
{
    // With 2.5 GiB of input the parts are 1, 1 and 0.5 GiB, each of which fits an int. Empty input
    // makes no call and counts as success.
    for (qsizetype at = 0; at < input.size(); at += largestPart) {
        const int part = int(std::min(largestPart, input.size() - at));
        int written = 0;
        // A null output pointer is how OpenSSL is told that the input is authenticated data and
        // not text to encrypt or decrypt.
        if (EVP_CipherUpdate(ctx, output ? output + at : nullptr, &written, bytes(input) + at, part) != 1)
            return false;
        // GCM gives out as many bytes as it takes in. The next part is written at `at`, which
        // relies on that.
        if (output && written != part)
            return false;
    }
    return true;
}

/// A cipher context for AES-256-GCM under `key` and `nonce`, with `authenticatedData` already given; null when
/// OpenSSL fails.
CipherContext startCipher(bool encrypt, QByteArrayView key, QByteArrayView nonce, QByteArrayView authenticatedData)
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EVP_CIPHER_CTX* ctx = context.get();
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce read, as the nonce is read at the length set by then. Authenticated data
    // must go in before any text. The first step that fails ends the chain and the context is
    // dropped.
    if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1
        || EVP_CipherInit_ex(ctx, nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1
        || !runInParts(ctx, authenticatedData, nullptr))
        context.reset();
    return context;
}

// `sealed` must hold plaintext.size() + 16 bytes, since the tag is written right behind the
// ciphertext.
Result aesGcmSeal(
    QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce, QByteArrayView authenticatedData, char* sealed)
{
    const CipherContext context = startCipher(true, key, nonce, authenticatedData);
    EVP_CIPHER_CTX* ctx = context.get();
    unsigned char* tag = bytes(sealed) + plaintext.size();
    int written = 0;
    // The tag exists only after the final call, which itself writes no bytes in GCM; so `tag` can
    // serve as its output pointer and then receive the real tag.
    if (!ctx || !runInParts(ctx, plaintext, bytes(sealed)) || EVP_CipherFinal_ex(ctx, tag, &written) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(Crypto::AesGcm::tagSize), tag) != 1)
        return Result::failed;
    return Result::done;
}

// The plaintext is written before the tag has been checked, so the buffer means nothing until the
// result is done.
Result aesGcmOpen(QByteArrayView ciphertext, QByteArrayView tag, QByteArrayView key, QByteArrayView nonce,
    QByteArrayView authenticatedData, char* plaintext)
{
    const CipherContext context = startCipher(false, key, nonce, authenticatedData);
    EVP_CIPHER_CTX* ctx = context.get();
    // The expected tag has to be set before the final call, which compares it. The cast is there
    // because the control function takes a plain void pointer; setting a tag only reads it.
    if (!ctx || !runInParts(ctx, ciphertext, bytes(plaintext))
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(tag.size()), const_cast<char*>(tag.data())) != 1)
        return Result::failed;
    int written = 0;
    // This is where the tag is compared, so a failure here means a mismatch, while the earlier
    // ones are failures of the library. No bytes are written, so pointing at the end of the
    // plaintext is fine.
    if (EVP_CipherFinal_ex(ctx, bytes(plaintext) + ciphertext.size(), &written) != 1)
        return Result::authenticationFailed;
    return Result::done;
}

bool ed25519Verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing. It also needs the whole message in
    // one call, so there is no update step and no splitting into parts.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // The call gives 0 for a wrong signature and may give a negative value for an error, so only 1
    // counts as valid.
    return EVP_DigestVerify(
               context.get(), bytes(signature), size_t(signature.size()), bytes(message), size_t(message.size()))
        == 1;
}

// Filled by position: the order must stay that of the members of CryptoComponent.
const CryptoComponent component {
    sha256,
    sha256Start,
    sha256Update,
    sha256Finish,
    sha256Free,
    aesGcmSeal,
    aesGcmOpen,
    ed25519Verify,
};

} // namespace

// C linkage keeps the name unmangled and the visibility exports it, so it can be looked up by the
// string in VANTORELLE_CRYPTO_COMPONENT_ENTRY; the two must stay the same. The table is static, so
// the caller must not free it.
extern "C" __attribute__((visibility("default"))) const CryptoComponent* vantorelleCryptoComponent()
{
    return &component;
}
