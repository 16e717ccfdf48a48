/*
 * Gives libcurl allocation functions that overwrite each freed block unless this thread holds a
 * CurlFreesUnwiped, and installs them once per process before any easy handle is made. Handles are
 * then limited to verified https. After a transfer, the headers of its last answer are read:
 * FindCoding walks every instance of a header and every comma-separated coding in it. That serves
 * both to find a body coding that libcurl leaves in place and to tell whether the body's end was
 * marked.
 */
#include "platform/curl_handle.h"

#include "platform/ascii_text.h"

#include <openssl/crypto.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Counts the live CurlFreesUnwiped objects of this thread, so that such scopes can nest; while it
// is above zero, frees skip the overwrite.
thread_local int t_unwipedTransfers = 0;

// libcurl's allocations, each overwritten before it goes back to the C library.
void WipeAndFree(void* block)
{
    if (!block) return;
    // The whole usable size is overwritten, because the size first asked for is not known here.
    if (t_unwipedTransfers == 0) OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

void* WipingMalloc(size_t size)
{
    return std::malloc(size);
}

void* WipingCalloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}

// A block that grows moves: the old one is overwritten before it is freed, which realloc itself
// would not do.
void* WipingRealloc(void* block, size_t size)
{
    if (!block) return std::malloc(size);
    if (size == 0) {
        WipeAndFree(block);
        return nullptr;
    }
    const size_t usable = malloc_usable_size(block);
    // A block that is already large enough is kept as it is, so a shrink never moves bytes or
    // leaves an old copy behind.
    if (size <= usable) return block;
    void* grown = std::malloc(size);
    // On failure the old block stays allocated and untouched, as realloc leaves it.
    if (!grown) return nullptr;
    // The old usable size is below `size` here, so all of it fits in the new block.
    std::memcpy(grown, block, usable);
    WipeAndFree(block);
    return grown;
}

char* WipingStrdup(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The first coding, in every instance of header `name` of the last answer, for which `found` holds.
template <typename Found>
std::optional<std::string> FindCoding(CURL* handle, const char* name, Found found)
{
    curl_header* header = nullptr;
    // Each instance of the header is read by its index; `amount` gives how many instances the
    // answer has.
    for (size_t index = 0;; ++index) {
        if (curl_easy_header(handle, name, index, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
        std::string_view codings = header->value;
        while (!codings.empty()) {
            const size_t comma = codings.find(',');
            // For the value "gzip, chunked" this yields "gzip" and then "chunked"; when no comma
            // is left, the rest of the value is taken.
            const std::string_view coding = Trimmed(codings.substr(0, comma));
            if (!coding.empty() && found(coding)) return std::string(coding);
            codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
        }
        if (index + 1 >= header->amount) return std::nullopt;
    }
}

std::optional<std::string> CodingOtherThan(CURL* handle, const char* name, std::string_view plain)
{
    return FindCoding(handle, name, [&](std::string_view coding) { return !EqualsIgnoringCase(coding, plain); });
}

} // namespace

void InitCurlOnce()
{
    // Once only: a second global set-up call would count up libcurl's own set-ups, and its set-up
    // is not safe beside other threads in every build.
    static std::once_flag globalInit;
    std::call_once(globalInit, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, WipingMalloc, WipeAndFree, WipingRealloc, WipingStrdup,
                             WipingCalloc);
    });
}

CurlFreesUnwiped::CurlFreesUnwiped()
{
    ++t_unwipedTransfers;
}

CurlFreesUnwiped::~CurlFreesUnwiped()
{
    --t_unwipedTransfers;
}

CurlEasy MakeCurlEasy()
{
    InitCurlOnce();
    return CurlEasy(curl_easy_init());
}

CURLcode UseVerifiedHttps(CURL* handle, const std::string& caBundlePath)
{
    CURLcode result = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (result == CURLE_OK) result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (result == CURLE_OK && !caBundlePath.empty()) {
        result = curl_easy_setopt(handle, CURLOPT_CAINFO, caBundlePath.c_str());
    }
    return result;
}

std::optional<std::string_view> LastAnswerHeader(CURL* handle, const char* name)
{
    curl_header* header = nullptr;
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    return std::string_view(header->value);
}

std::optional<std::string> BodyCodingOf(CURL* handle)
{
    // Content-Encoding is checked first; a transfer coding counts only when there is none.
    if (std::optional<std::string> coding = CodingOtherThan(handle, "Content-Encoding", "identity")) return coding;
    return CodingOtherThan(handle, "Transfer-Encoding", "chunked");
}

bool AnswerEndIsMarked(CURL* handle)
{
    long version = 0;
    // A failed query leaves version 0, which counts as unmarked.
    curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
    // Any known version other than 1.0 and 1.1 frames its bodies, so it counts as marked.
    if (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1) return version != 0;
    if (LastAnswerHeader(handle, "Content-Length")) return true;
    return FindCoding(handle, "Transfer-Encoding",
                      [](std::string_view coding) { return EqualsIgnoringCase(coding, "chunked"); })
        .has_value();
}
