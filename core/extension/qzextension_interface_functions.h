// The engine side of the interface table: the registration of the core interface functions and the
// lookup function handed to every library. Each family of functions lives in its own file and
// registers its names from here, in the table's fixed order.
#pragma once

#include "core/extension/qzextension_interface.h"

// Registers every core interface function in order (the class-registration names of QZExtension follow).
void qzextension_register_core_interface();
// The lookup handed to libraries: interns the name and answers the table's entry, null when unknown.
QZExtensionInterfaceFunctionPtr qzextension_lookup_interface_function(const char *p_function_name);

// Family blocks, registered by qzextension_register_core_interface in order.
// Objects, references, script instances, custom callables and the class database.
void qzextension_register_object_interface();
