// Switches the QZScript module on and off. At shutdown it empties the parser's shared tables
// (built-in type names, the annotation registry), which the next parser fills again.
#pragma once

#include "modules/register_module_types.h"

void initialize_qzscript_module(ModuleInitializationLevel p_level);
void uninitialize_qzscript_module(ModuleInitializationLevel p_level);
