/*
 * Tests the service settings and how credentials are held. An endpoint takes the configured API
 * and token paths only when a host is configured too, and otherwise falls back to the built-in
 * paths. SharedSecret holds one replaceable value. WipingAllocator is checked through an
 * inspecting base allocator to zero every block before it is freed. SecretText overwrites its
 * buffer when cleared.
 */
#include "service/service_credentials.h"
#include "service/service_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ChooseServiceEndpoint, TakesTheConfiguredGroupOnlyWithAHost)
{
    ServiceSettings settings;
    settings.apiPath = "/other/api";
    settings.tokenPath = "";
    settings.caBundlePath = "/tmp/ca.pem";

    // With no host, both paths fall back to the built-in ones, while the CA bundle path is taken
    // from the settings either way.
    ServiceEndpoint endpoint = ChooseServiceEndpoint(settings);
    EXPECT_EQ(endpoint.host, "");
    EXPECT_EQ(endpoint.apiPath, "/TivraWebApiLive/api");
    EXPECT_EQ(endpoint.tokenPath, "/TivraWebApiLive/token");
    EXPECT_EQ(endpoint.caBundlePath, "/tmp/ca.pem");

    settings.host = "service.example.test";
    // Once a host is set, the configured group is used whole, down to an empty token path.
    endpoint = ChooseServiceEndpoint(settings);
    EXPECT_EQ(endpoint.host, "service.example.test");
    EXPECT_EQ(endpoint.apiPath, "/other/api");
    EXPECT_EQ(endpoint.tokenPath, ""); // an empty configured path is not replaced
}

TEST(SharedSecret, HoldsReplacesAndClears)
{
    SharedSecret secret;
    EXPECT_TRUE(secret.Empty());
    // A second Set replaces the first value; Get then returns only "second".
    secret.Set("first");
    secret.Set("second");
    EXPECT_EQ(secret.Get(), "second");
    secret.Clear();
    EXPECT_TRUE(secret.Empty());
    EXPECT_EQ(secret.Get(), "");
}

// Keeps what each block held when it is given back.
std::vector<std::string> g_returnedBlocks;

// Forwards to std::allocator, but records each block's bytes as deallocate is reached, so the test
// can see what the block held when it was given back. The rebind member keeps any container that
// rebinds to another type on this inspecting allocator.
template <typename T>
struct InspectingAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = InspectingAllocator<U>;
    };
    InspectingAllocator() = default;
    template <typename U>
    InspectingAllocator(const InspectingAllocator<U>&)
    {
    }
    void deallocate(T* block, size_t count)
    {
        // The copy is made before the base deallocate, while the block is still owned.
        g_returnedBlocks.emplace_back(reinterpret_cast<const char*>(block), count * sizeof(T));
        std::allocator<T>::deallocate(block, count);
    }
};

TEST(WipingAllocator, EveryBlockIsOverwrittenBeforeItIsGivenBack)
{
    using Text = std::basic_string<char, std::char_traits<char>, WipingAllocator<char, InspectingAllocator<char>>>;
    g_returnedBlocks.clear();
    {
        Text text(40, 's');
        for (int i = 0; i < 6; ++i) text += text; // each growth gives the outgrown block back
    }
    // Six doublings take the text from 40 to 2560 characters, so at least two outgrown blocks are
    // given back, the last one at scope end.
    ASSERT_GE(g_returnedBlocks.size(), 2u);
    for (const std::string& block : g_returnedBlocks) {
        // Each block seen at deallocation must be all zero bytes, with no 's' left.
        EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos);
    }
}

TEST(SecretText, ClearingOverwritesTheText)
{
    SecretText text("Bearer token-of-some-length");
    // The test reads this same buffer after Clear, so Clear is expected to overwrite the text in
    // place.
    const char* buffer = text.c_str();
    const size_t size = text.size();
    text.Clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(buffer, size), std::string(size, '\0'));

    // A copy of a shared secret is one too.
    SharedSecret shared;
    shared.Set("password");
    // Copy gives a separate object whose view reads the stored text.
    EXPECT_EQ(shared.Copy().view(), "password");
}

} // namespace
