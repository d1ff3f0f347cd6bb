// Test helpers for the file and directory access tests: read and write whole files with the C
// library directly, so the checks never depend on the code under test.
#pragma once

#include "core/string/ustring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

inline std::string read_raw(const std::string &p_path) {
	std::string data;
	FILE *f = std::fopen(p_path.c_str(), "rb");
	if (!f) {
		return data;
	}
	char buffer[4096];
	size_t n;
	while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
		data.append(buffer, n);
	}
	std::fclose(f);
	return data;
}

inline void write_raw(const std::string &p_path, const std::string &p_data) {
	FILE *f = std::fopen(p_path.c_str(), "wb");
	ASSERT_NE(f, nullptr) << p_path;
	std::fwrite(p_data.data(), 1, p_data.size(), f);
	std::fclose(f);
}

inline String to_string(const std::string &p_text) {
	return String::parse_utf8(p_text.c_str());
}
