// Start-up of the engine. The version text is the one the command line prints.

#include "main/main.h"

const char *Main::get_full_version_string() {
	return "0.1.0.dev";
}
