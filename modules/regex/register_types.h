// Switches the regular-expression module on and off: it registers RegExMatch and RegEx with the
// class database at the scene level and does nothing at the other levels.
#pragma once

#include "modules/register_module_types.h"

void initialize_regex_module(ModuleInitializationLevel p_level);
void uninitialize_regex_module(ModuleInitializationLevel p_level);
