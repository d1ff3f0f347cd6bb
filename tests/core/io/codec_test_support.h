// Helpers of the codec tests: fixture files, deterministic sample data and running an outside
// program over bytes through a temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace codec_test {

inline std::vector<uint8_t> read_fixture(const std::string &p_name) {
	std::ifstream in(std::string(ZUNAR_TEST_DATA_DIR) + "/" + p_name, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text-like data with repeats, sprinkled with random bytes: compressible but not trivial.
inline std::vector<uint8_t> sample_data(size_t p_size, uint32_t p_seed = 7) {
	std::mt19937 rng(p_seed);
	std::vector<uint8_t> out;
	out.reserve(p_size);
	const std::string words[] = { "alpha ", "beta ", "gamma ", "delta ", "epsilon\n", "zeta " };
	while (out.size() < p_size) {
		if (rng() % 7 == 0) {
			out.push_back(uint8_t(rng()));
		} else {
			const std::string &w = words[rng() % 6];
			for (char c : w) {
				if (out.size() < p_size) {
					out.push_back(uint8_t(c));
				}
			}
		}
	}
	return out;
}

inline std::vector<uint8_t> random_data(size_t p_size, uint32_t p_seed = 11) {
	std::mt19937 rng(p_seed);
	std::vector<uint8_t> out(p_size);
	for (uint8_t &b : out) {
		b = uint8_t(rng());
	}
	return out;
}

// Writes p_input to p_path, runs p_command (which reads p_path) and returns its standard output.
inline std::vector<uint8_t> run_program(const std::string &p_command, const std::string &p_path, const std::vector<uint8_t> &p_input) {
	{
		std::ofstream out(p_path, std::ios::binary);
		out.write(reinterpret_cast<const char *>(p_input.data()), std::streamsize(p_input.size()));
	}
	std::vector<uint8_t> result;
	FILE *pipe = popen(p_command.c_str(), "r");
	if (!pipe) {
		return result;
	}
	uint8_t chunk[4096];
	size_t got;
	while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
		result.insert(result.end(), chunk, chunk + got);
	}
	pclose(pipe);
	return result;
}

} // namespace codec_test
