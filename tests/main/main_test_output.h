// What the start-up tests read from a run's output: the text without its warnings (each a
// "WARNING:" line and its "   at:" line). The renderer of a headless run warns once about the
// viewport settings it does not support; errors and leak reports stay.
#pragma once

#include <string>

inline std::string main_output_without_warnings(const std::string &p_text) {
	std::string kept;
	size_t start = 0;
	while (start < p_text.size()) {
		size_t end = p_text.find('\n', start);
		end = end == std::string::npos ? p_text.size() : end + 1;
		const std::string line = p_text.substr(start, end - start);
		if (line.rfind("WARNING: ", 0) != 0 && line.rfind("   at: ", 0) != 0) {
			kept += line;
		}
		start = end;
	}
	return kept;
}
