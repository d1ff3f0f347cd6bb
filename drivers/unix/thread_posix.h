// The POSIX part of threads: naming the calling thread, installed into Thread's platform hooks.
// The OS layer calls install_thread_naming() once at start-up, before any thread is started.
#pragma once

#include "core/errors/error_list.h"

class String;

// Names the calling thread. Linux keeps at most 15 bytes of a name, so a longer name is cut at
// the last whole UTF-8 character that fits. An empty name clears the name. When the system
// refuses the name the result is ERR_INVALID_PARAMETER and the thread keeps its old name.
Error set_current_thread_name(const String &p_name);

// Installs the POSIX hooks (only naming; priorities and wrappers are not used on this host).
void install_thread_naming();
