// Built-in methods of the vector, rectangle, plane, quaternion, matrix and colour types.
#include "core/variant/variant_call.h"

void register_builtin_methods_math() {
	register_builtin_method<&Vector2::length>("length");
	register_builtin_method<&Vector2::normalized>("normalized");
	register_builtin_method<&Vector3::length>("length");
	register_builtin_method<&Vector3::normalized>("normalized");
	register_builtin_method<&Vector3::dot>("dot");
}
