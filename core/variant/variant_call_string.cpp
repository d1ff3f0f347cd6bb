// Built-in methods of String and StringName.
#include "core/variant/variant_call.h"

namespace {

int64_t string_length(const String *p_self) {
	return p_self->length();
}

bool string_is_empty(const String *p_self) {
	return p_self->is_empty();
}

} // namespace

void register_builtin_methods_string() {
	register_builtin_method<&String::casecmp_to>("casecmp_to");
	register_builtin_method<&String::nocasecmp_to>("nocasecmp_to");
	register_builtin_helper_method<&string_length>("length");
	register_builtin_method<&String::substr>("substr", builtin_defaults(-1));
	register_builtin_method<&String::to_upper>("to_upper");
	register_builtin_method<&String::to_lower>("to_lower");
	register_builtin_helper_method<&string_is_empty>("is_empty");
}
