#pragma once

namespace gw::test {

// True in a build under AddressSanitizer or ThreadSanitizer, where everything runs several times
// slower. Exhaustive sweeps and long-running scenarios take a lighter form there: the sanitizer
// looks for memory and thread faults, which a sample finds as well as the whole range does, and
// the plain build still runs them in full.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool UNDER_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool UNDER_SANITIZER = true;
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_SANITIZER = false;
#endif

}  // namespace gw::test
