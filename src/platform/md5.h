#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Results of GetFileMd5.
enum Md5FileResult : int {
    kMd5Done = 0,
    kMd5CannotOpen = 1,   // missing, or not a regular file
    kMd5NoContext = 2,    // no digest context
    kMd5NoHashObject = 3, // the digest could not be started
    kMd5HashFailed = 5,   // hashing a block failed
    kMd5ReadFailed = 6,
};

struct evp_md_ctx_st;

// An MD5 digest fed piece by piece, so that bytes are hashed while they are read, copied or
// received, never read back for it.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(Md5Stream&&) noexcept;
    Md5Stream& operator=(Md5Stream&&) noexcept;

    // False when no digest could be started; every later call then fails too.
    bool valid() const { return context_ != nullptr; }
    bool Update(std::span<const std::byte> bytes);
    bool Update(std::string_view bytes);
    // The digest of everything fed, as 32 lowercase hexadecimal digits; nothing after a failure.
    // The stream is spent afterwards.
    std::optional<std::string> Finish();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
    bool failed_ = false;
};

class RegularFile;

// Whether two digest texts name the same digest: hexadecimal digits mean the same in either case,
// and lists are written by hand as well as by tools. Every comparison of a listed digest uses this.
bool SameDigest(std::string_view a, std::string_view b);

// Whether `text` can be a digest at all: 32 hexadecimal digits, in either case.
bool IsDigestText(std::string_view text);

// Sets `digest` to the MD5 of the file's content as 32 lowercase hexadecimal digits and returns
// kMd5Done; on any other result `digest` is left empty. Only a regular file is opened as a file:
// a folder, device or pipe in its place counts as one that cannot be opened. The file is read in
// blocks, never whole.
int GetFileMd5(const std::string& path, std::string& digest);

// The same for a file already opened (kMd5CannotOpen when it is not open).
int GetOpenFileMd5(const RegularFile& file, std::string& digest);

// The same digest; nothing when the file cannot be opened or read.
std::optional<std::string> Md5OfFile(const std::string& path);

// MD5 of a buffer as 32 lowercase hexadecimal digits.
std::string Md5OfBytes(std::string_view bytes);
