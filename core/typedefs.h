// Basic types and helpers every engine file includes first.
// Kept small on purpose: it is included everywhere, so it pulls in only the C++ basics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/errors/error_list.h"
#include "core/errors/error_macros.h"

// Forces inlining of small hot functions where the optimiser would otherwise hesitate.
#define ZN_INLINE inline __attribute__((always_inline))

// Marks a branch as unlikely to run (the failure paths of the checks).
#define ZN_UNLIKELY(m_cond) __builtin_expect(!!(m_cond), 0)
#define ZN_LIKELY(m_cond) __builtin_expect(!!(m_cond), 1)

// Lets the compiler check printf-style format strings against their arguments (member functions
// count `this` as argument 1).
#define ZN_PRINTF_LIKE(m_format_index, m_first_arg_index) __attribute__((format(printf, m_format_index, m_first_arg_index)))

template <typename T>
constexpr const T &MIN(const T &a, const T &b) { return a < b ? a : b; }
template <typename T>
constexpr const T &MAX(const T &a, const T &b) { return a > b ? a : b; }
template <typename T>
constexpr const T &CLAMP(const T &v, const T &lo, const T &hi) { return v < lo ? lo : (v > hi ? hi : v); }
template <typename T>
constexpr int SIGN(T v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Smallest power of two >= x (x = 0 gives 0).
constexpr uint64_t next_power_of_2(uint64_t x) {
	if (x == 0) {
		return 0;
	}
	--x;
	x |= x >> 1;
	x |= x >> 2;
	x |= x >> 4;
	x |= x >> 8;
	x |= x >> 16;
	x |= x >> 32;
	return ++x;
}
