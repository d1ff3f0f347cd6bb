// Registration of the regular-expression classes. Registered classes stay in the class database
// until it is torn down, so the uninitialiser has nothing to undo.
#include "modules/regex/register_types.h"

#include "core/object/class_db.h"
#include "modules/regex/regex.h"

void initialize_regex_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SCENE) {
		return;
	}
	ClassDB::register_class<RegExMatch>();
	ClassDB::register_class<RegEx>();
}

void uninitialize_regex_module(ModuleInitializationLevel p_level) {
	(void)p_level;
}
