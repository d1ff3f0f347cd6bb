// Switches the Radiance HDR reader on and off: it joins the image loader registry at the scene
// level and leaves it there again.
#pragma once

#include "modules/register_module_types.h"

void initialize_hdr_module(ModuleInitializationLevel p_level);
void uninitialize_hdr_module(ModuleInitializationLevel p_level);
