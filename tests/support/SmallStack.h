// Running a test's body on a thread of a chosen stack size, for the tests that a deep tree takes
// no stack per level.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <functional>

namespace TestSupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// The stack of a connection's own thread: 256 KiB; the sanitizers' frames are several times
// larger, so 1 MiB there.
inline constexpr std::size_t kSmallStack = kSanitized ? std::size_t(1) << 20 : std::size_t(256) << 10;

// Runs `body` on a thread whose stack is `bytes` large, and waits for it.
inline void onStackOf(std::size_t bytes, std::function<void()> const& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto const run = [](void* arg) -> void* {
    (*static_cast<std::function<void()> const*>(arg))();
    return nullptr;
  };
  int const made = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(made, 0) << std::strerror(made);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace TestSupport
