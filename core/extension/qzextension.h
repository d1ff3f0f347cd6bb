// QZExtension: one loaded native extension library, and the process-wide table of interface functions
// that every library looks its engine services up in by name.
#pragma once

#include "core/extension/qzextension_interface.h"
#include "core/io/resource.h"

class QZExtension : public Resource {
	ZCLASS(QZExtension, Resource);

public:
	// The interface table: filled once at start-up on the main thread, read-only afterwards.
	static void register_interface_function(const StringName &p_function_name, QZExtensionInterfaceFunctionPtr p_function_pointer);
	static QZExtensionInterfaceFunctionPtr get_interface_function(const StringName &p_function_name);
	// Empties the table (shutdown).
	static void clear_interface_functions();
	static int64_t get_interface_function_count();
};
