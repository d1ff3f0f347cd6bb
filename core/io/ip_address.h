// IPAddress: one IPv4 or IPv6 address, or the wildcard "*" that stands for any local address.
// Both families share one 16-byte big-endian form: an IPv4 address is kept IPv4-mapped
// (::ffff:a.b.c.d), so only the socket layer ever needs to tell the families apart.
#pragma once

#include "core/typedefs.h"

#include <cstdint>

class String;

class IPAddress {
	// Network byte order; groups and words are read out of these bytes big-endian.
	uint8_t bytes[16] = {};
	bool valid = false;
	// Never set together with valid: the wildcard carries no address.
	bool wildcard = false;

public:
	IPAddress() = default;
	// "*" gives the wildcard; any other text must be a whole IPv4 or IPv6 address, else the value
	// stays invalid and one error is reported.
	IPAddress(const String &p_string);
	// IPv4 from four octets (each taken modulo 256), or with p_is_v6 the four big-endian 32-bit words.
	IPAddress(uint32_t p_a, uint32_t p_b, uint32_t p_c, uint32_t p_d, bool p_is_v6 = false);

	void clear();

	// Copies 4 octets into the IPv4-mapped form.
	void set_ipv4(const uint8_t *p_ip);
	// Copies 16 bytes; an IPv4-mapped block stays an IPv4 address.
	void set_ipv6(const uint8_t *p_buf);
	// Bytes 12-15, reported (but still returned) when the address is not IPv4.
	const uint8_t *get_ipv4() const;
	const uint8_t *get_ipv6() const { return bytes; }

	bool is_valid() const { return valid; }
	bool is_wildcard() const { return wildcard; }
	// Bytes 0-9 zero and bytes 10-11 0xFF; does not look at the valid flag.
	bool is_ipv4() const;

	// "*", "" for an invalid address, dotted decimal for IPv4, otherwise the eight groups in
	// lower-case hexadecimal without "::" compression.
	operator String() const;

	// Only two valid addresses with the same bytes are equal; the wildcard equals nothing.
	bool operator==(const IPAddress &p_ip) const;
	bool operator!=(const IPAddress &p_ip) const { return !(*this == p_ip); }

	// The text constructor's decision, without storing or reporting anything. "*" is not valid.
	static bool is_valid_text(const String &p_string);

	// Parsers of the two textual forms; each returns false at the first fault. parse_ipv4 reads
	// from p_start to the end and writes 4 octets; parse_ipv6 writes 16 bytes on success.
	static bool parse_ipv4(const String &p_string, int p_start, uint8_t *r_dest);
	static bool parse_ipv6(const String &p_string, uint8_t *r_dest);
};
