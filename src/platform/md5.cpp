#include "platform/md5.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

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

std::optional<std::string> Md5OfFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const DigestContext context = NewMd5Context();
    bool ok = static_cast<bool>(context);
    std::array<char, 1 << 16> block{};
    while (ok) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got == 0) break;
        ok = got > 0 && EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(got)) == 1;
    }
    ::close(fd);
    return ok ? FinishHex(context.get()) : std::nullopt;
}

std::string Md5OfBytes(std::string_view bytes)
{
    const DigestContext context = NewMd5Context();
    if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return {};
    return FinishHex(context.get()).value_or(std::string());
}
