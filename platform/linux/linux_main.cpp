// The program entry on Linux: creates the OS layer and hands the command line to start-up.
// Until start-up exists, it prints the version line and exits 0.

#include "core/errors/error_macros.h"
#include "main/main.h"
#include "platform/linux/os_linux.h"

#include <cstdio>

int main(int argc, char **argv) {
	(void)argc;
	(void)argv;
	OS_Linux os;
	printing_ready = true;
	printf("Zunar Engine v%s\n", Main::get_full_version_string());
	printing_ready = false;
	return 0;
}
