// Fuzzes built_in_strtod in each of its character types and String::to_float over arbitrary text:
// no read past the terminator, an end position inside the text, one result whatever the
// character type, and a value close to the C library's reading of the same characters (the
// engine's reader rounds differently, but never by more than a few units in the last place
// within the normal range).
#include "core/string/built_in_strtod.h"
#include "core/string/ustring.h"
#include "tests/fuzz/fuzz_support.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Same bits, or both NaN.
bool same_double(double p_a, double p_b) {
	return (std::isnan(p_a) && std::isnan(p_b)) || std::memcmp(&p_a, &p_b, sizeof(double)) == 0;
}

template <typename C>
double read_as(const uint8_t *p_data, size_t p_size, size_t &r_consumed) {
	// Exactly the bytes and a terminator, so a read beyond it is caught by the sanitizer.
	std::vector<C> text(p_size + 1);
	for (size_t i = 0; i < p_size; i++) {
		text[i] = C(p_data[i]);
	}
	text[p_size] = C(0);
	const C *end = nullptr;
	const double value = built_in_strtod<C>(text.data(), &end);
	const ptrdiff_t consumed = end - text.data();
	FUZZ_ASSERT(consumed >= 0 && size_t(consumed) <= p_size);
	r_consumed = size_t(consumed);
	return value;
}

// p_value read from p_text (all of it a number) against strtod's reading in the C locale.
void check_against_c_library(const std::string &p_text, double p_value) {
	const double reference = std::strtod(p_text.c_str(), nullptr);
	const double magnitude = std::fabs(reference);
	if (reference == 0.0) {
		FUZZ_ASSERT(p_value == 0.0);
	} else if (std::isinf(reference)) {
		// Overflow; near the largest double the engine's rounding may tip either way.
		FUZZ_ASSERT(std::isinf(p_value) || std::fabs(p_value) >= 1.0e308);
	} else if (magnitude < DBL_MIN) {
		// Below the normal range the engine may give 0.
		FUZZ_ASSERT(std::fabs(p_value) <= DBL_MIN);
	} else if (std::isinf(p_value)) {
		FUZZ_ASSERT(magnitude >= 1.0e308);
	} else {
		FUZZ_ASSERT(std::fabs(p_value - reference) <= 1.0e-14 * magnitude);
		FUZZ_ASSERT(std::signbit(p_value) == std::signbit(reference));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	// Stop at the first NUL, so every character type sees the same text.
	size_t length = 0;
	while (length < size && data[length] != 0) {
		length++;
	}
	size_t consumed_char = 0, consumed_char16 = 0, consumed_char32 = 0, consumed_wchar = 0;
	const double as_char = read_as<char>(data, length, consumed_char);
	FUZZ_ASSERT(same_double(as_char, read_as<char16_t>(data, length, consumed_char16)));
	FUZZ_ASSERT(same_double(as_char, read_as<char32_t>(data, length, consumed_char32)));
	FUZZ_ASSERT(same_double(as_char, read_as<wchar_t>(data, length, consumed_wchar)));
	FUZZ_ASSERT(consumed_char == consumed_char16 && consumed_char == consumed_char32 && consumed_char == consumed_wchar);
	if (consumed_char > 0) {
		check_against_c_library(std::string(reinterpret_cast<const char *>(data), consumed_char), as_char);
	}

	// The same bytes as a String of code points 0-255: to_float reads it the same way.
	std::vector<char32_t> code_points(data, data + length);
	const String text(code_points.data(), int64_t(length));
	FUZZ_ASSERT(same_double(text.to_float(), as_char));

	// And as UTF-8 text, through the String conversion the engine uses for outside text.
	(void)fuzz_text(data, size).to_float();
	return 0;
}
