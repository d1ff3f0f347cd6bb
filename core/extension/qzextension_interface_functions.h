// The engine side of the interface table: the registration of the core interface functions and the
// lookup function handed to every library. Each family of functions lives in its own file and
// registers its names from here, in the table's fixed order.
#pragma once

#include "core/extension/qzextension_interface.h"

// Registers every core interface function in order (the class-registration names of QZExtension follow).
void qzextension_register_core_interface();
// The lookup handed to libraries: interns the name and answers the table's entry, null when unknown.
QZExtensionInterfaceFunctionPtr qzextension_lookup_interface_function(const char *p_function_name);

// One row of a family's table: the registered name and the function behind it.
struct QZExtensionInterfaceEntry {
	const char *name;
	QZExtensionInterfaceFunctionPtr function;
};
// The row of a function named qzextension_<name>, registered under <name>.
#define QZEXTENSION_INTERFACE_ENTRY(m_name) \
	QZExtensionInterfaceEntry { #m_name, reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&qzextension_##m_name) }
// Registers the rows in order, each under a temporary interned name (the table keeps its own).
void qzextension_register_interface_entries(const QZExtensionInterfaceEntry *p_entries, int p_count);

// Family blocks, registered by qzextension_register_core_interface in this order. The row tables
// are readable so the order can be checked against the published list.
// Version, memory, printing and native structures.
extern const QZExtensionInterfaceEntry qzextension_base_interface[];
extern const int qzextension_base_interface_count;
// Variant values and the pointer functions of the built-in types.
extern const QZExtensionInterfaceEntry qzextension_variant_interface[];
extern const int qzextension_variant_interface_count;
// Strings, string names, buffer services, packed arrays, arrays and dictionaries.
extern const QZExtensionInterfaceEntry qzextension_string_interface[];
extern const int qzextension_string_interface_count;
// Objects, references, script instances, custom callables and the class database.
void qzextension_register_object_interface();
// The editor entries, which do nothing in the run-time.
extern const QZExtensionInterfaceEntry qzextension_editor_interface[];
extern const int qzextension_editor_interface_count;
// Image pixel data.
extern const QZExtensionInterfaceEntry qzextension_image_interface[];
extern const int qzextension_image_interface_count;
