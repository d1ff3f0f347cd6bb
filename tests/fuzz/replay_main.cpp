// Replays fuzz inputs without libFuzzer: a main for the ordinary build that calls the named target's
// entry point once per file of the folders (or files) named on the command line, in name order, so
// CTest checks every committed corpus with the ordinary compiler.
#include "tests/fuzz/replay_main.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>


namespace {

bool read_file(const std::filesystem::path &p_path, std::vector<uint8_t> &r_data) {
	std::ifstream in(p_path, std::ios::binary);
	if (!in) {
		return false;
	}
	r_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return !in.bad();
}

} // namespace

int main(int argc, char **argv) {
	if (argc < 3) {
		std::fprintf(stderr, "usage: %s TARGET CORPUS_FOLDER_OR_FILE...\n", argv[0]);
		return 2;
	}
	const FuzzReplayTarget *target = nullptr;
	for (size_t i = 0; i < zunar_fuzz_target_count; i++) {
		if (std::strcmp(zunar_fuzz_targets[i].name, argv[1]) == 0) {
			target = &zunar_fuzz_targets[i];
		}
	}
	if (!target) {
		std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
		return 2;
	}
	// The target sees the command line it would see as a program of its own.
	argv[1] = argv[0];
	argc--;
	argv++;
	if (target->initialize) {
		target->initialize(&argc, &argv);
	}

	std::vector<std::filesystem::path> inputs;
	for (int i = 1; i < argc; i++) {
		const std::filesystem::path arg(argv[i]);
		std::error_code error;
		if (std::filesystem::is_directory(arg, error)) {
			for (const auto &entry : std::filesystem::directory_iterator(arg, error)) {
				if (entry.is_regular_file()) {
					inputs.push_back(entry.path());
				}
			}
		} else if (std::filesystem::is_regular_file(arg, error)) {
			inputs.push_back(arg);
		} else {
			std::fprintf(stderr, "no such corpus folder or file: %s\n", argv[i]);
			return 2;
		}
	}
	// A target without seeds would pass here while checking nothing.
	if (inputs.empty()) {
		std::fprintf(stderr, "no inputs to replay\n");
		return 2;
	}
	std::sort(inputs.begin(), inputs.end());

	std::vector<uint8_t> data;
	for (const std::filesystem::path &path : inputs) {
		if (!read_file(path, data)) {
			std::fprintf(stderr, "cannot read %s\n", path.c_str());
			return 2;
		}
		// Printed first, so a crash names the input that caused it.
		std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), data.size());
		target->run(data.data(), data.size());
	}
	std::printf("replayed %zu inputs\n", inputs.size());
	// The engine's shutdown, while the static objects still live (not in an exit handler, which
	// would run after the statics made during the replay are gone).
	fuzz_cleanup_engine();
	return 0;
}
