// The enumeration name a global constant is filed under: one function per enumeration type,
// called by the registration of the global constants with each constant it registers.
#pragma once

#include "core/variant/type_info.h"

#include <cstdint>

// The script name of enumeration E, as the description of an argument of type E carries it:
// "Variant.Operator" for Variant::Operator, the bare name for a global enumeration. The
// constant's value does not matter; every constant of E gets the same name.
template <typename E>
StringName constant_enum_name([[maybe_unused]] int64_t p_constant) {
	static_assert(std::is_enum_v<E>, "Global constants are filed under an enumeration type.");
	return make_property_info<E>().class_name;
}
