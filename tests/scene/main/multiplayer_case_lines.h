// Test helper for the multiplayer tests: the case lines of a generated table under tests/data
// (blank lines and "#" comments skipped).
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> multiplayer_case_lines(const std::string &p_data_file) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/" + p_data_file);
	std::vector<std::string> lines;
	std::string line;
	while (std::getline(file, line)) {
		if (!line.empty() && line[0] != '#') {
			lines.push_back(line);
		}
	}
	return lines;
}
