// The token answer's parsed copies: every block that held the token is overwritten before it is
// freed. This suite's operator delete looks, while a test asks it to, into each block that the
// test's own thread frees.
#include "service/service_call.h"
#include "service/service_credentials.h"

#include "support/fake_update_service.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::atomic<const std::string*> g_watchedText{nullptr};
std::atomic<std::thread::id> g_watchedThread{};
std::atomic<int> g_freedWithText{0};

void LookInto(void* block, size_t size)
{
    const std::string* text = g_watchedText.load();
    if (!text || !block || std::this_thread::get_id() != g_watchedThread.load()) return;
    if (std::string_view(static_cast<const char*>(block), size).find(*text) != std::string_view::npos) {
        ++g_freedWithText;
    }
}

} // namespace

// new as well as delete, so that the two stay a pair (a sanitizer's new would not match free).
void* operator new(size_t size)
{
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block) LookInto(block, malloc_usable_size(block));
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    operator delete(block);
}

namespace {

TEST(TokenAnswer, NoBlockFreedOnTheWayHoldsTheToken)
{
    // A tail of the token: the C library writes over the head of a block that it takes back.
    const std::string token = "tk-" + std::string(40, 'Q') + "-Zr8fWq2LmX4vB7sKt1yHn";
    const std::string tail = token.substr(20);
    FakeUpdateService service;
    service.AnswerTokenRequests(200, R"({"access_token":")" + token + R"(","token_type":"bearer","expires_in":86399})");
    g_serviceUser.Set("user");
    g_servicePassword.Set("password");

    g_watchedThread = std::this_thread::get_id();
    g_watchedText = &tail;
    const int result = RequestAccessToken(service.Endpoint());
    g_accessToken.Clear();
    g_watchedText = nullptr;

    EXPECT_EQ(result, kTokenStored);
    EXPECT_EQ(g_freedWithText.load(), 0);
    g_serviceUser.Clear();
    g_servicePassword.Clear();
}

} // namespace
