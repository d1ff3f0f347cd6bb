// Thread naming on Windows: SetThreadDescription, looked up at run time because older systems
// lack it. The OS object calls install_thread_naming() first thing in its initialisation.
#pragma once

#include "core/errors/error_list.h"

class String;

void install_thread_naming();
// Names the calling thread; ERR_INVALID_PARAMETER when the system cannot.
Error set_current_thread_name(const String &p_name);
