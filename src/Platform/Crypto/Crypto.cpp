/*
 * Checks sizes and turns failures into exceptions around a table of cipher, hash and signature
 * functions that a separately loaded component supplies. An operation first checks its key, nonce
 * or box sizes, then fetches the table through component(), which loads it on first use, and has
 * the result written straight into a buffer sized here. Random bytes come from the kernel and need
 * no component. Failures go through fail() as a CryptoError, except that a signature which does
 * not verify is just false.
 */
#include "Platform/Crypto/Crypto.h"

#include "Platform/Crypto/CryptoComponent.h"
#include "Platform/Modules/ModuleLoader.h"

#include <QtGlobal>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace Crypto {

CryptoError::CryptoError(Kind kind)
    : m_kind(kind)
{
}

const char* CryptoError::what() const noexcept
{
    // There is no default label, so a compiler that warns about switches can point at a Kind added
    // without its text.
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

void check(bool succeeded)
{
    if (!succeeded)
        fail(CryptoError::Kind::underlyingFailure);
}

// Turns the loader's LoadError into the CryptoError that callers of this namespace expect, so they
// need not know that a module is involved.
const CryptoComponent& load()
{
    try {
        return *Modules::call<const CryptoComponent>("vantorelle-crypto", VANTORELLE_CRYPTO_COMPONENT_ENTRY);
    } catch (const Modules::LoadError& error) {
        // Every use fails alike until the component loads: one line tells the log reader why.
        static std::once_flag logged;
        std::call_once(logged, [&] { qWarning("%s", error.what()); });
        fail(CryptoError::Kind::underlyingFailure);
    }
}

const CryptoComponent& component()
{
    // A failed load leaves the static unset, so the next use tries again (after a package is installed).
    static const CryptoComponent& loaded = load();
    return loaded;
}

} // namespace

QByteArray randomBytes(qsizetype count)
{
    QByteArray result(count, Qt::Uninitialized);
    // getrandom may give fewer bytes than asked for, so the loop moves on by what arrived and asks
    // for the rest. A count of 0 returns an empty array without a call.
    for (qsizetype at = 0; at < result.size();) {
        // The kernel's pool, which blocks only until it was first seeded: never weaker bytes.
        const ssize_t got = ::getrandom(result.data() + at, size_t(result.size() - at), 0);
        if (got < 0) {
            // A signal came before any byte was written: the same range is asked for again.
            if (errno == EINTR)
                continue;
            fail(CryptoError::Kind::underlyingFailure);
        }
        at += got;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------------

struct Sha256::State {
    const CryptoComponent& component;
    void* context;

    // The context goes back to the component that made it; the reference stays valid because the
    // table outlives each hash.
    ~State() { component.sha256Free(context); }
};

Sha256::Sha256()
{
    const CryptoComponent& crypto = component();
    void* context = crypto.sha256Start();
    if (!context)
        fail(CryptoError::Kind::underlyingFailure);
    // State takes the context only once it is known not to be null, so its destructor has a real
    // one to free.
    m_state.reset(new State { crypto, context });
}

// Defaulted here and not in the header, because unique_ptr can delete State only where the type is
// complete.
Sha256::~Sha256() = default;
// The source is left without a state: afterwards it may only be destroyed or assigned to, as
// update() and finalize() dereference m_state.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(QByteArrayView data)
{
    check(m_state->component.sha256Update(m_state->context, data));
}

QByteArray Sha256::finalize()
{
    QByteArray digest(digestSize, Qt::Uninitialized);
    check(m_state->component.sha256Finish(m_state->context, digest.data()));
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data)
{
    QByteArray digest(digestSize, Qt::Uninitialized);
    check(component().sha256(data, digest.data()));
    return digest;
}

// ---------------------------------------------------------------------------------------------------------------

namespace AesGcm {

namespace {

void checkKey(const SymmetricKey& key)
{
    // SymmetricKey takes any length, so it is checked here: SymmetricKey::random(128) holds 16
    // bytes, not 32, and is refused.
    if (key.bytes().size() != keySize)
        fail(CryptoError::Kind::incorrectKeySize);
}

void checkNonce(QByteArrayView nonce)
{
    if (nonce.size() != nonceSize)
        fail(CryptoError::Kind::incorrectParameterSize);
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
    checkKey(key);
    checkNonce(nonce);
    const CryptoComponent& crypto = component();
    // For a plaintext of 100 bytes this is 12 + 100 + 16 = 128: the nonce at 0, the ciphertext at
    // 12, the tag at 112. open() cuts the box at the same places.
    QByteArray combined(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    std::copy(nonce.begin(), nonce.end(), combined.begin());
    check(crypto.aesGcmSeal(plaintext, key.bytes(), nonce, authenticatedData, combined.data() + nonceSize)
        == CryptoComponent::Result::done);
    return combined;
}

QByteArray open(QByteArrayView combined, const SymmetricKey& key, QByteArrayView authenticatedData)
{
    checkKey(key);
    // Keeps the ciphertext length below from going negative. A box of exactly 28 bytes passes and
    // holds an empty plaintext.
    if (combined.size() < nonceSize + tagSize)
        fail(CryptoError::Kind::incorrectParameterSize);
    const QByteArrayView nonce = combined.first(nonceSize);
    const QByteArrayView ciphertext = combined.sliced(nonceSize, combined.size() - nonceSize - tagSize);
    const QByteArrayView tag = combined.last(tagSize);

    const CryptoComponent& crypto = component();
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    // On any result but done the exception drops the buffer, so the caller never sees plaintext
    // whose tag did not hold. fail() does not return, so no case runs into the next.
    switch (crypto.aesGcmOpen(ciphertext, tag, key.bytes(), nonce, authenticatedData, plaintext.data())) {
    case CryptoComponent::Result::done:
        return plaintext;
    case CryptoComponent::Result::authenticationFailed:
        fail(CryptoError::Kind::authenticationFailure);
    case CryptoComponent::Result::failed:
        break;
    }
    fail(CryptoError::Kind::underlyingFailure);
}

} // namespace AesGcm

// ---------------------------------------------------------------------------------------------------------------

namespace Ed25519 {

bool verify(QByteArrayView message, QByteArrayView signature, QByteArrayView publicKey)
{
    // Tested before component(), so a signature or key of the wrong size is answered without
    // loading anything.
    if (signature.size() != signatureSize || publicKey.size() != publicKeySize)
        return false;
    return component().ed25519Verify(message, signature, publicKey);
}

} // namespace Ed25519

} // namespace Crypto
