// Interface functions on objects, method binds, references, script instances, custom callables and
// the class database.
#include "core/extension/qzextension_interface_functions.h"

void qzextension_register_object_interface() {
}
