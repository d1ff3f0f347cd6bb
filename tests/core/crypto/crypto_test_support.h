// Test helpers shared by the crypto tests: bytes written as lowercase hexadecimal text and back,
// the form in which the published vectors and the command-line tools give them.
#pragma once

#include "core/templates/vector.h"

#include <cstddef>
#include <cstdint>
#include <string>

// p_count bytes from p_bytes as lowercase hexadecimal, two digits a byte.
inline std::string hex(const uint8_t *p_bytes, size_t p_count) {
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < p_count; i++) {
		out.push_back(digits[p_bytes[i] >> 4]);
		out.push_back(digits[p_bytes[i] & 0xf]);
	}
	return out;
}

inline std::string hex(const Vector<uint8_t> &p_bytes) {
	return hex(p_bytes.ptr(), size_t(p_bytes.size()));
}

// The bytes of hexadecimal text (two digits a byte; a trailing odd digit is ignored).
inline Vector<uint8_t> unhex(const std::string &p_hex) {
	Vector<uint8_t> out;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		out.push_back(uint8_t(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return out;
}
