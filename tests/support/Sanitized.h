#pragma once

// Whether this test program runs under AddressSanitizer (gcc says so with a macro, clang
// through __has_feature): a few tests size their work or their memory bounds by it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif
