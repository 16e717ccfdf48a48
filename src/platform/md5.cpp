#include "platform/md5.h"

#include "platform/regular_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

DigestContext NewMd5Context()
{
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) context.reset();
    return context;
}

std::optional<std::string> FinishHex(EVP_MD_CTX* context)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1) return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

} // namespace

int GetFileMd5(const std::string& path, std::string& digest)
{
    digest.clear();
    const RegularFile file(path);
    if (!file.isOpen()) return kMd5CannotOpen;
    DigestContext context(EVP_MD_CTX_new());
    if (!context) return kMd5NoContext;
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return kMd5NoHashObject;
    std::array<uint8_t, 1 << 16> block{};
    for (uint64_t offset = 0; offset < file.size();) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), file.size() - offset));
        if (!file.ReadAt(offset, std::span(block.data(), length))) return kMd5ReadFailed;
        if (EVP_DigestUpdate(context.get(), block.data(), length) != 1) return kMd5HashFailed;
        offset += length;
    }
    const std::optional<std::string> hex = FinishHex(context.get());
    if (!hex) return kMd5HashFailed;
    digest = *hex;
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
    const DigestContext context = NewMd5Context();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return {};
    return FinishHex(context.get()).value_or(std::string());
}
