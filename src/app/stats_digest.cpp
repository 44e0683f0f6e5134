/*
 * Computes SHA-256 digests with libcrypto's EVP calls and writes them as hexadecimal text. The
 * constructor begins a digest, add() feeds it, and finish() closes it and begins the next on the
 * same context, so one object can digest several inputs in turn.
 */
#include "app/stats_digest.h"

#include <new>

#include <openssl/evp.h>

namespace orv {

namespace {

void check(int done) {
    if (done != 1)
        throw std::bad_alloc();
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // A destructor does not run for an object whose constructor throws, so the context is
        // freed here.
        EVP_MD_CTX_free(context_);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::add(std::string_view bytes) {
    if (!bytes.empty())
        check(EVP_DigestUpdate(context_, bytes.data(), bytes.size()));
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int size = 0;
    check(EVP_DigestFinal_ex(context_, digest.data(), &size));
    check(size == digest.size() ? 1 : 0);
    check(EVP_DigestInit_ex(context_, EVP_sha256(), nullptr));
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.finish();
}

std::string hexDigest(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // The high half goes first: byte 0x3f gives "3f".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

} // namespace orv
