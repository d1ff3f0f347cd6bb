// QZExtension: the interface-function table (one map from interned name to address) and the
// per-library object.
#include "core/extension/qzextension.h"

#include "core/templates/hash_map.h"

namespace {
HashMap<StringName, QZExtensionInterfaceFunctionPtr> &interface_functions() {
	static HashMap<StringName, QZExtensionInterfaceFunctionPtr> table;
	return table;
}
} // namespace

void QZExtension::register_interface_function(const StringName &p_function_name, QZExtensionInterfaceFunctionPtr p_function_pointer) {
	HashMap<StringName, QZExtensionInterfaceFunctionPtr> &qzextension_interface_functions = interface_functions();
	CHECK_FAIL_MSG(qzextension_interface_functions.has(p_function_name), vformat("Attempt to register interface function '%s', which appears to be already registered.", p_function_name));
	qzextension_interface_functions.insert(p_function_name, p_function_pointer);
}

QZExtensionInterfaceFunctionPtr QZExtension::get_interface_function(const StringName &p_function_name) {
	QZExtensionInterfaceFunctionPtr *function = interface_functions().getptr(p_function_name);
	CHECK_NULL_V_MSG(function, nullptr, vformat("Attempt to get non-existent interface function: '%s'.", String(p_function_name)));
	return *function;
}

void QZExtension::clear_interface_functions() {
	interface_functions().clear();
}

int64_t QZExtension::get_interface_function_count() {
	return interface_functions().size();
}
