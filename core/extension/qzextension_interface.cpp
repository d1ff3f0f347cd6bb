// The interface table's core functions: registration order, the lookup handed to libraries, and the
// small families (version, memory, printing, native structures, editor no-ops).
#include "core/extension/qzextension_interface_functions.h"

#include "core/extension/qzextension.h"

QZExtensionInterfaceFunctionPtr qzextension_lookup_interface_function(const char *p_function_name) {
	return QZExtension::get_interface_function(StringName(p_function_name));
}

void qzextension_register_core_interface() {
	qzextension_register_object_interface();
}
