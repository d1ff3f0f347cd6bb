// Pointer destructors: for each built-in type whose raw value owns something, one function that
// destroys such a value in place. Extensions that keep engine values in their own storage get
// them through Variant::get_ptr_destructor to release those values.
#pragma once

#include <new>

// Runs T's destructor on the raw value at p_base. The value must be a constructed T; afterwards
// its storage counts as uninitialised.
template <typename T>
struct VariantDestruct {
	static void ptr_destruct(void *p_base) {
		std::launder(static_cast<T *>(p_base))->~T();
	}
};
