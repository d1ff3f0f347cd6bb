// The program entry on Linux: refuses processors without SSE4.2, owns the OS object for the whole
// run, starts the game and its run loop, and turns the outcome into the process exit code
// (arguments are UTF-8 already).

#include "main/main.h"
#include "platform/linux/os_linux.h"

#include <clocale>
#include <cstdio>
#include <unistd.h>

// Runs before every other static initialiser of the program: nothing of the engine has run yet
// when a processor without SSE4.2 is refused (exit code -1, which the shell sees as 255).
__attribute__((constructor(101))) static void refuse_processor_without_sse42() {
	__builtin_cpu_init();
	if (!__builtin_cpu_supports("sse4.2")) {
		fputs("A CPU with SSE4.2 instruction set support is required.\n", stderr);
		_exit(-1);
	}
}

int main(int argc, char **argv) {

	OS_Linux os;
	setlocale(LC_CTYPE, "");

	bool test_requested = false;
	const int test_result = Main::test_entrypoint(argc, argv, test_requested);
	if (test_requested) {
		return test_result;
	}

	const Error err = Main::setup(argv[0], argc - 1, &argv[1]);
	if (err != OK) {
		return err == ERR_HELP ? 0 : 1;
	}
	if (Main::start() == 0) {
		os.run();
	} else {
		os.set_exit_code(1);
	}
	Main::cleanup();
	return os.get_exit_code();
}
