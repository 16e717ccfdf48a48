#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Overwrites `size` bytes at `data` in a way the compiler cannot leave out.
void WipeBytes(void* data, size_t size);

// An allocator that overwrites each block before it gives it back to `Base`.
template <typename T, typename Base = std::allocator<T>>
struct WipingAllocator : Base {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = WipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
    };

    WipingAllocator() = default;
    template <typename U, typename OtherBase>
    WipingAllocator(const WipingAllocator<U, OtherBase>& other) : Base(other)
    {
    }

    void deallocate(T* block, size_t count)
    {
        WipeBytes(block, count * sizeof(T));
        Base::deallocate(block, count);
    }
};

// Text that holds a secret. Every buffer it has used is overwritten before it is given back: the
// last one when the text is cleared or goes, and each one that it outgrew. It never lives inside
// the object itself, where nothing would overwrite it.
class SecretText {
public:
    SecretText() { text_.reserve(kLeastCapacity); }
    explicit SecretText(std::string_view text) : SecretText() { Append(text); }
    SecretText(SecretText&&) noexcept = default;
    SecretText& operator=(SecretText&&) noexcept = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Append(std::string_view piece)
    {
        // A text moved from has lost its buffer; the next one must not be the inner one.
        if (text_.capacity() < kLeastCapacity) text_.reserve(kLeastCapacity);
        text_.append(piece);
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }
    void Clear()
    {
        WipeBytes(text_.data(), text_.size());
        text_.clear();
    }
    // Keeps the first `size` characters; the rest is overwritten.
    void Truncate(size_t size)
    {
        if (size >= text_.size()) return;
        WipeBytes(text_.data() + size, text_.size() - size);
        text_.resize(size);
    }

    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

private:
    static constexpr size_t kLeastCapacity = 64; // beyond the text that the object itself holds
    std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> text_;
};

// A text that several threads read and replace, overwritten in memory when it is replaced,
// cleared or destroyed. It is never written to the trace log or shown.
class SharedSecret {
public:
    SharedSecret() = default;
    SharedSecret(const SharedSecret&) = delete;
    SharedSecret& operator=(const SharedSecret&) = delete;

    void Set(std::string_view value);
    // A copy that overwrites itself too.
    SecretText Copy() const;
    std::string Get() const;
    bool Empty() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    SecretText value_;
};

// Overwrites the characters of `text` before it is emptied.
void WipeText(std::string& text);

// The service account, filled when the main window starts and cleared when it closes.
extern SharedSecret g_serviceUser;
extern SharedSecret g_servicePassword;
// The access token; empty while none is held. Lives in memory only.
extern SharedSecret g_accessToken;
