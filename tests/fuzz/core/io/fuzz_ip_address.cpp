// Fuzzes IPAddress from text: the text check and the constructor agree, and a valid address
// prints to a text that parses back to the same address.
#include "core/io/ip_address.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	const String text = fuzz_text(data, size);
	const IPAddress address(text);
	FUZZ_ASSERT(address.is_valid() == IPAddress::is_valid_text(text));
	FUZZ_ASSERT(!(address.is_valid() && address.is_wildcard()));

	const String printed = address;
	if (address.is_valid()) {
		const IPAddress again(printed);
		FUZZ_ASSERT(again.is_valid());
		FUZZ_ASSERT(again == address);
		FUZZ_ASSERT(String(again) == printed);
	} else if (address.is_wildcard()) {
		FUZZ_ASSERT(printed == "*");
	} else {
		FUZZ_ASSERT(printed.is_empty());
	}

	// The two parsers alone, from every start position of a short text.
	uint8_t bytes[16];
	(void)IPAddress::parse_ipv6(text, bytes);
	for (int start = 0; start <= text.length() && start < 8; start++) {
		(void)IPAddress::parse_ipv4(text, start, bytes);
	}
	return 0;
}
