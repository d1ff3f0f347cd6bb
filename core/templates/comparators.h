// The ordering tests the sorts and sorted containers take as a template parameter.
// Each is a strict less-than: compare(a, b) is true when a must come before b.
#pragma once

#include "core/typedefs.h"

// Ascending order by the type's own `<`.
template <typename T>
struct Comparator {
	ZN_INLINE bool operator()(const T &p_a, const T &p_b) const { return p_a < p_b; }
};

// Descending order by the type's own `<`.
template <typename T>
struct ReverseComparator {
	ZN_INLINE bool operator()(const T &p_a, const T &p_b) const { return p_b < p_a; }
};
