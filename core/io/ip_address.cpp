// IPAddress: parsing of the dotted IPv4 and the colon-separated IPv6 text forms, and printing.
// The parsers never read past the text and stop at the first fault; a failed parse leaves the
// address invalid with one error report, never a partial address marked valid.

#include "core/io/ip_address.h"

#include "core/errors/error_macros.h"
#include "core/string/char_utils.h"
#include "core/string/ustring.h"

#include <cstring>

namespace {

// Converts IP addresses between text and a 16-byte network-order form. An IPv4 address is kept as
// ten zero bytes, two 0xFF bytes and its four octets, so both families share one layout and one
// comparison. The text constructor first classifies the string by length and colons, then runs the
// matching parser, and is_valid_text follows the same path into a scratch buffer. The valid flag
// says whether the bytes mean anything, and "*" is a separate wildcard state.
constexpr int IPV6_GROUPS = 8;

void set_mapped_prefix(uint8_t *r_bytes) {
	std::memset(r_bytes, 0, 10);
	r_bytes[10] = 0xFF;
	r_bytes[11] = 0xFF;
}

// The decision shared by the text constructor and is_valid_text. r_kind tells which parser ran
// (or why none did) so that the constructor can name the failure.
enum class TextKind {
	IPV6,
	TOO_LONG,
	IPV4,
};

TextKind classify_text(const String &p_string) {
	const int length = p_string.length();
	if (length >= 1 && length <= 39 && p_string.find_char(':') != -1) {
		return TextKind::IPV6;
	}
	if (length >= 16) {
		return TextKind::TOO_LONG;
	}
	return TextKind::IPV4;
}

} // namespace

void IPAddress::clear() {
	std::memset(bytes, 0, sizeof(bytes));
	valid = false;
	wildcard = false;
}

bool IPAddress::is_ipv4() const {
	// Looks only at the mapped prefix and not at the valid flag.
	for (int i = 0; i < 10; i++) {
		if (bytes[i] != 0) {
			return false;
		}
	}
	return bytes[10] == 0xFF && bytes[11] == 0xFF;
}

const uint8_t *IPAddress::get_ipv4() const {
	// Points into this object, so it must not outlive it. For an IPv6 address the error is
	// reported, but the last four bytes are still returned.
	const uint8_t *octets = &bytes[12];
	CHECK_FAIL_V_MSG(!is_ipv4(), octets, "IPv4 requested, but current IP is IPv6.");
	return octets;
}

void IPAddress::set_ipv4(const uint8_t *p_ip) {
	clear();
	set_mapped_prefix(bytes);
	std::memcpy(&bytes[12], p_ip, 4);
	valid = true;
}

void IPAddress::set_ipv6(const uint8_t *p_buf) {
	clear();
	std::memcpy(bytes, p_buf, 16);
	valid = true;
}

IPAddress::IPAddress(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6) {
	valid = true;
	if (!p_is_v6) {
		set_mapped_prefix(bytes);
		bytes[12] = uint8_t(p_a & 0xFF);
		bytes[13] = uint8_t(p_b & 0xFF);
		bytes[14] = uint8_t(p_c & 0xFF);
		bytes[15] = uint8_t(p_d & 0xFF);
		return;
	}
	// Each word is stored high byte first, whatever the machine's byte order: 0x20010DB8 becomes
	// 20 01 0D B8.
	const uint32_t words[4] = { p_a, p_b, p_c, p_d };
	for (int i = 0; i < 4; i++) {
		bytes[i * 4 + 0] = uint8_t(words[i] >> 24);
		bytes[i * 4 + 1] = uint8_t(words[i] >> 16);
		bytes[i * 4 + 2] = uint8_t(words[i] >> 8);
		bytes[i * 4 + 3] = uint8_t(words[i]);
	}
}

IPAddress::IPAddress(const String &p_string) {
	// Must come before classification, which would send "*" to the IPv4 parser and fail.
	if (p_string == "*") {
		wildcard = true;
		return;
	}
	switch (classify_text(p_string)) {
		case TextKind::IPV6: {
			valid = parse_ipv6(p_string, bytes);
			CHECK_FAIL_MSG(!valid, "Invalid IPv6 address: " + p_string);
		} break;
		case TextKind::TOO_LONG: {
			ERROR_MSG("Invalid IP address.");
		} break;
		case TextKind::IPV4: {
			bytes[10] = 0xFF;
			bytes[11] = 0xFF;
			valid = parse_ipv4(p_string, 0, &bytes[12]);
			CHECK_FAIL_MSG(!valid, "Invalid IPv4 address: " + p_string);
		} break;
	}
}

bool IPAddress::is_valid_text(const String &p_string) {
	// The parsers need somewhere to write, but the bytes are discarded. No error is reported, and
	// "*" counts as invalid here although the constructor accepts it.
	uint8_t scratch[16] = {};
	switch (classify_text(p_string)) {
		case TextKind::IPV6:
			return parse_ipv6(p_string, scratch);
		case TextKind::TOO_LONG:
			return false;
		case TextKind::IPV4:
			return parse_ipv4(p_string, 0, scratch);
	}
	return false;
}

// Parses from p_start to the end of the text, so parse_ipv6 can use it for an embedded tail.
// Octets are written as they are read, so r_dest may be partly changed when this returns false.
bool IPAddress::parse_ipv4(const String &p_string, int p_start, uint8_t *r_dest) {
	const int length = p_string.length();
	if (p_start < 0 || p_start >= length) {
		return false;
	}
	const char32_t *text = p_string.ptr();
	uint32_t accumulator = 0;
	int octet = 0;
	bool digit_seen = false;
	for (int i = p_start; i < length; i++) {
		const char32_t c = text[i];
		if (c >= '0' && c <= '9') {
			accumulator = accumulator * 10 + uint32_t(c - '0');
			digit_seen = true;
			// Checked after each digit, so the accumulator never exceeds 2559 and cannot overflow
			// however long the run of digits is.
			if (accumulator > 255) {
				return false;
			}
		} else if (c == '.') {
			if (!digit_seen) {
				return false;
			}
			r_dest[octet] = uint8_t(accumulator);
			octet++;
			// A fourth dot is refused here, before a fifth octet could be written past the four
			// bytes of r_dest.
			if (octet > 3) {
				return false;
			}
			accumulator = 0;
			digit_seen = false;
		} else {
			return false;
		}
	}
	if (!digit_seen) {
		return false;
	}
	r_dest[octet] = uint8_t(accumulator);
	// The last octet has no dot behind it and is stored above. "1.2.3" ends with octet == 2 and is
	// refused.
	return octet == 3;
}

bool IPAddress::parse_ipv6(const String &p_string, uint8_t *r_dest) {
	const int length = p_string.length();
	const char32_t *text = p_string.ptr();

	uint16_t groups[IPV6_GROUPS] = {};
	int group_count = 0;
	// Index of the group that follows "::", or -1 while there is none.
	int compression_point = -1;
	uint32_t current = 0;
	int digits = 0;
	int group_start = 0;

	// Stores the group being read; false when that would make a ninth group.
	auto store_group = [&]() -> bool {
		if (group_count >= IPV6_GROUPS) {
			return false;
		}
		groups[group_count++] = uint16_t(current);
		current = 0;
		digits = 0;
		return true;
	};

	int i = 0;
	while (i < length) {
		const char32_t c = text[i];
		const int value = hex_digit_value(c);
		if (value >= 0) {
			if (digits == 0) {
				// Remembered because the digits may turn out to be the first octet of an IPv4
				// tail, which is then read again as decimal from this position.
				group_start = i;
				if (group_count == IPV6_GROUPS) {
					return false; // Text after the eighth group.
				}
			}
			// A group has at most four hex digits, which also keeps current within 16 bits.
			if (digits == 4) {
				return false;
			}
			current = (current << 4) | uint32_t(value);
			digits++;
			i++;
		} else if (c == ':') {
			if (i + 1 < length && text[i + 1] == ':') {
				if (compression_point != -1) {
					return false;
				}
				if (digits > 0) {
					if (!store_group()) {
						return false;
					}
					// The group before "::" is already stored, so this is the index of the next
					// one: 1 for "fe80::1".
					compression_point = group_count;
				} else if (i == 0) {
					// A leading "::" counts one zero group in front of the compression point.
					groups[0] = 0;
					group_count = 1;
					compression_point = 0;
				} else {
					return false;
				}
				if (group_count >= IPV6_GROUPS) {
					return false;
				}
				i += 2;
			} else {
				// A single colon needs digits before it and something after it, which refuses
				// ":1", "1:" and the third colon of "1:::2".
				if (digits == 0 || i + 1 == length) {
					return false;
				}
				if (!store_group() || group_count == IPV6_GROUPS) {
					return false;
				}
				i++;
			}
		} else if (c == '.') {
			// An embedded IPv4 tail is accepted only in the IPv4-mapped form.
			if (digits == 0 || group_count < 1 || groups[group_count - 1] != 0xFFFF) {
				return false;
			}
			// All groups before the 0xFFFF must be zero, as the mapped prefix requires.
			for (int g = 0; g < group_count - 1; g++) {
				if (groups[g] != 0) {
					return false;
				}
			}
			if (compression_point == -1 && group_count != 6) {
				return false;
			}
			uint8_t mapped[16];
			set_mapped_prefix(mapped);
			// Uses the rest of the text, so the function can return at once. The hex value
			// gathered for the first octet is dropped.
			if (!parse_ipv4(p_string, group_start, &mapped[12])) {
				return false;
			}
			std::memcpy(r_dest, mapped, 16);
			return true;
		} else {
			return false;
		}
	}

	if (digits > 0 && !store_group()) {
		return false;
	}

	if (compression_point == -1) {
		if (group_count != IPV6_GROUPS) {
			return false;
		}
	} else {
		if (compression_point > 7) {
			return false;
		}
		if (compression_point != group_count && group_count != IPV6_GROUPS) {
			// Move the groups after "::" to the end and zero the gap.
			const int tail = group_count - compression_point;
			// Copies from the last group backwards, so no group is overwritten before it has been
			// moved. "1::2:3" starts as 1, 2, 3 with a tail of 2: 3 goes to index 7, 2 to index 6,
			// and indices 1 to 5 are then zeroed.
			for (int g = 0; g < tail; g++) {
				groups[IPV6_GROUPS - 1 - g] = groups[group_count - 1 - g];
			}
			for (int g = compression_point; g < IPV6_GROUPS - tail; g++) {
				groups[g] = 0;
			}
		}
	}

	for (int g = 0; g < IPV6_GROUPS; g++) {
		r_dest[g * 2] = uint8_t(groups[g] >> 8);
		r_dest[g * 2 + 1] = uint8_t(groups[g] & 0xFF);
	}
	return true;
}

IPAddress::operator String() const {
	// Tested before valid, since the constructor sets only the wildcard flag for "*".
	if (wildcard) {
		return "*";
	}
	if (!valid) {
		return String();
	}
	String text;
	if (is_ipv4()) {
		for (int i = 12; i < 16; i++) {
			if (i > 12) {
				text += ".";
			}
			text += itos(bytes[i]);
		}
		return text;
	}
	// All eight groups are printed without leading zeros and without shortening to "::", so "::1"
	// comes out as "0:0:0:0:0:0:0:1".
	for (int g = 0; g < IPV6_GROUPS; g++) {
		if (g > 0) {
			text += ":";
		}
		const uint32_t group = (uint32_t(bytes[g * 2]) << 8) | bytes[g * 2 + 1];
		text += String::num_int64(group, 16);
	}
	return text;
}

bool IPAddress::operator==(const IPAddress &p_ip) const {
	// An invalid address equals nothing, not even itself, so comparing with an empty IPAddress is
	// no test for failure.
	if (p_ip.valid != valid || !valid) {
		return false;
	}
	return std::memcmp(bytes, p_ip.bytes, sizeof(bytes)) == 0;
}
