// Fuzzes String::parse_utf8 over arbitrary bytes: decoding never reads outside the given bytes,
// encoding the result and decoding it again gives the same text, and bytes reported as valid
// UTF-8 come back unchanged from String::utf8.
#include "core/string/ustring.h"
#include "tests/fuzz/fuzz_support.h"

#include <climits>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > INT_MAX) {
		return 0;
	}
	const char *bytes = reinterpret_cast<const char *>(data);
	String text;
	const Error error = text.append_utf8(bytes, int(size));
	FUZZ_ASSERT(text == String::parse_utf8(bytes, int(size)));

	const CharString encoded = text.utf8();
	String again = String::parse_utf8(encoded.get_data(), encoded.length());
	// A leading byte-order mark is dropped on every decode, so a decoded one goes on the second.
	const String expected = (text.length() > 0 && text[0] == 0xfeff) ? text.substr(1) : text;
	FUZZ_ASSERT(again == expected);

	if (error == OK) {
		// The input up to its first NUL, without a byte-order mark, is what utf8() gives back.
		size_t start = (size >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0) ? 3 : 0;
		size_t end = start;
		while (end < size && bytes[end] != 0) {
			end++;
		}
		FUZZ_ASSERT(size_t(encoded.length()) == end - start);
		FUZZ_ASSERT(std::memcmp(encoded.get_data(), bytes + start, end - start) == 0);
	}
	return 0;
}
