// Fuzzes the command-line walk: the input is split at NUL bytes into arguments. The walk must end
// with OK, ERR_HELP or ERR_INVALID_PARAMETER, print a message exactly when it refuses (or for the
// render-thread notice), and never take more arguments than it was given.
#include "main/startup_options.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 4096) {
		return 0;
	}
	Vector<String> args;
	size_t start = 0;
	for (size_t i = 0; i <= size; i++) {
		if (i == size || data[i] == 0) {
			args.push_back(StartupOptions::prepare_argument(String::parse_utf8(reinterpret_cast<const char *>(data + start), int(i - start))));
			start = i + 1;
		}
	}
	StartupRegistries registries;
	registries.audio_drivers.push_back("Dummy");
	StartupDisplayBackend headless{ "headless", Vector<String>() };
	headless.rendering_drivers.push_back("dummy");
	registries.display_backends.push_back(headless);

	const StartupOptions options = StartupOptions::parse(args, registries);
	FUZZ_ASSERT(options.error == OK || options.error == ERR_HELP || options.error == ERR_INVALID_PARAMETER);
	if (options.error == ERR_INVALID_PARAMETER) {
		FUZZ_ASSERT(!options.output.is_empty() || !options.error_report.is_empty());
	}
	FUZZ_ASSERT(options.main_args.size() + options.user_args.size() <= args.size());
	// The faults refused by the walk never come through.
	FUZZ_ASSERT(options.fixed_fps == -1 || options.fixed_fps > 0);
	FUZZ_ASSERT(options.frame_delay >= 0);
	return 0;
}
