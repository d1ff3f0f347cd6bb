// Test helpers for the file and directory access tests: read and write whole files with the C
// library directly, and read the bytes in them, so the checks never depend on the code under test.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The bytes of p_text, as the engine's byte arrays hold them.
inline Vector<uint8_t> bytes_of(const std::string &p_text) {
	Vector<uint8_t> out;
	out.resize(int64_t(p_text.size()));
	if (!p_text.empty()) {
		memcpy(out.ptrw(), p_text.data(), p_text.size());
	}
	return out;
}

// The little-endian unsigned number in the 4 (or 8) bytes of p_bytes at p_at, whatever the host.
inline uint32_t le32(const std::string &p_bytes, size_t p_at) {
	uint32_t v = 0;
	for (int i = 3; i >= 0; i--) {
		v = (v << 8) | uint8_t(p_bytes[p_at + size_t(i)]);
	}
	return v;
}

inline uint64_t le64(const std::string &p_bytes, size_t p_at) {
	return uint64_t(le32(p_bytes, p_at)) | (uint64_t(le32(p_bytes, p_at + 4)) << 32);
}
