/*
 * MD5 over an OpenSSL EVP context. Md5Stream owns the context, and everything else builds on it.
 * GetFileMd5 opens a RegularFile, and GetOpenFileMd5 feeds it in 64 KiB blocks. Md5OfFile and
 * Md5OfBytes wrap those with optional or empty results. SameDigest and IsDigestText treat digest
 * text case-insensitively.
 */
#include "platform/md5.h"

#include "platform/regular_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

void Md5Stream::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Md5Stream::Md5Stream() : context_(EVP_MD_CTX_new())
{
    // A failed init drops the context, so valid() is false and Update and Finish fail.
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1) context_.reset();
}

Md5Stream::~Md5Stream() = default;
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;

bool Md5Stream::Update(std::span<const std::byte> bytes)
{
    if (!context_ || failed_) return false;
    // failed_ stays set, so after one failing update no digest of partial input is ever produced.
    failed_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1;
    return !failed_;
}

bool Md5Stream::Update(std::string_view bytes)
{
    return Update(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

std::optional<std::string> Md5Stream::Finish()
{
    if (!context_ || failed_) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const bool finished = EVP_DigestFinal_ex(context_.get(), digest.data(), &length) == 1;
    // The context is released whether or not finishing worked, so a second Finish returns nothing.
    context_.reset();
    if (!finished) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x3A becomes "3a"; MD5's 16 bytes give 32 digits.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

namespace {

char LowerHex(char c)
{
    // Only A to F are lowered; any other character is compared as it is.
    return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool SameDigest(std::string_view a, std::string_view b)
{
    // Texts of different lengths never compare equal.
    return std::ranges::equal(a, b, [](char x, char y) { return LowerHex(x) == LowerHex(y); });
}

bool IsDigestText(std::string_view text)
{
    return text.size() == 32 && std::ranges::all_of(text, [](char c) {
               const char lower = LowerHex(c);
               return (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f');
           });
}

int GetFileMd5(const std::string& path, std::string& digest)
{
    return GetOpenFileMd5(RegularFile(path), digest);
}

int GetOpenFileMd5(const RegularFile& file, std::string& digest)
{
    digest.clear();
    if (!file.isOpen()) return kMd5CannotOpen;
    Md5Stream md5;
    if (!md5.valid()) return kMd5NoHashObject;
    // Not cleared: every byte used is read first, and clearing 64 KiB costs a small file more than
    // hashing it.
    std::array<uint8_t, 1 << 16> block;
    // An empty file skips the loop and gets the digest of no bytes.
    for (uint64_t offset = 0; offset < file.size();) {
        // Example: a 150000-byte file is read as 65536, 65536 and 18928 bytes.
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), file.size() - offset));
        const std::span<uint8_t> piece(block.data(), length);
        if (!file.ReadAt(offset, piece)) return kMd5ReadFailed;
        if (!md5.Update(std::as_bytes(piece))) return kMd5HashFailed;
        offset += length;
    }
    std::optional<std::string> hex = md5.Finish();
    if (!hex) return kMd5HashFailed;
    digest = std::move(*hex);
    return kMd5Done;
}

std::optional<std::string> Md5OfFile(const std::string& path)
{
    std::string digest;
    if (GetFileMd5(path, digest) != kMd5Done) return std::nullopt;
    return digest;
}

std::string Md5OfBytes(std::string_view bytes)
{
    Md5Stream md5;
    md5.Update(bytes);
    // A failed stream gives an empty string.
    return md5.Finish().value_or(std::string());
}
