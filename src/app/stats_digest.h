#pragma once

// SHA-256 through libcrypto: what a shard's record names its list, its
// options and its part by, so that a merge can tell the parts of one
// measurement from parts that only look alike.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orv {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A digest fed a piece at a time. libcrypto's digest calls fail only when
// they cannot allocate, so every failure raises std::bad_alloc.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added; the object then starts again, empty.
    Sha256Digest finish();

private:
    evp_md_ctx_st* context_;
};

Sha256Digest sha256(std::string_view bytes);

// 64 lowercase hexadecimal digits.
std::string hexDigest(const Sha256Digest& digest);

} // namespace orv
