// The value a physics operation that does nothing gives (zero, false, empty, null or nil): the
// answer of every operation of the dummy servers and of the threaded wrappers' refusals.
#pragma once

#include <type_traits>

template <typename T>
T physics_neutral_result() {
	if constexpr (!std::is_void_v<T>) {
		return T{};
	}
}
