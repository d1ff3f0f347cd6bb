// IPAddress: parsing of both text forms, the printed form, equality and the error reports of
// bad texts.

#include "core/io/ip_address.h"

#include "core/string/ustring.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The std::string copies the characters before the temporary UTF-8 buffer dies at the end of the
// return statement, so callers may keep the result.
std::string text_of(const IPAddress &p_ip) {
	return String(p_ip).utf8().get_data();
}

struct ParseCase {
	const char *text;
	bool valid;
	const char *printed; // Meaningful when valid.
};

// Texts accepted or refused by both the constructor and is_valid_text.
const ParseCase parse_cases[] = {
	{ "192.168.1.1", true, "192.168.1.1" },
	{ "0.0.0.0", true, "0.0.0.0" },
	{ "255.255.255.255", true, "255.255.255.255" },
	{ "001.02.3.4", true, "1.2.3.4" },
	{ "256.1.1.1", false, "" },
	{ "1.2.3", false, "" },
	{ "1.2.3.4.", false, "" },
	{ "1..2.3", false, "" },
	{ " 1.2.3.4", false, "" },
	{ "1.2.3.x", false, "" },
	{ "1.2.3.4.5", false, "" },
	{ "-1.2.3.4", false, "" },
	{ "::", true, "0:0:0:0:0:0:0:0" },
	{ "::1", true, "0:0:0:0:0:0:0:1" },
	{ "1::", true, "1:0:0:0:0:0:0:0" },
	{ "1::2", true, "1:0:0:0:0:0:0:2" },
	{ "FFFF::", true, "ffff:0:0:0:0:0:0:0" },
	{ "fe80::1:2", true, "fe80:0:0:0:0:0:1:2" },
	{ "1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8" },
	{ "0001:abcd:EF01:0:0:0:0:0", true, "1:abcd:ef01:0:0:0:0:0" },
	{ "1:2:3:4::5:6:7:8", true, "1:2:3:4:5:6:7:8" },
	{ "::2:3:4:5:6:7:8", true, "0:2:3:4:5:6:7:8" },
	{ "1:2:3:4:5:6:7::", true, "1:2:3:4:5:6:7:0" },
	{ "1:2:3:4:5:6:7", false, "" },
	{ "1:2:3:4:5:6:7:8:9", false, "" },
	{ "1:2:3:4:5:6:7:8::", false, "" },
	{ "1::2::3", false, "" },
	{ ":1:2:3:4:5:6:7", false, "" },
	{ "1:2:3:4:5:6:7:", false, "" },
	{ "12345::", false, "" },
	{ "1:::2", false, "" },
	{ ":::", false, "" },
	{ "1:g::", false, "" },
	{ "::ffff:1.2.3.4", true, "1.2.3.4" },
	{ "0:0:0:0:0:ffff:1.2.3.4", true, "1.2.3.4" },
	{ "::ffff:256.2.3.4", false, "" },
	{ "::1.2.3.4", false, "" },
	{ "1::ffff:1.2.3.4", false, "" },
	{ "0:0:0:0:ffff:1.2.3.4", false, "" },
	{ "ffff:1.2.3.4", false, "" },
	{ "*", false, "" },
};

} // namespace

// Runs each row through is_valid_text and, apart from "*", through the constructor, so the two
// cannot disagree unnoticed. A row like "1:2:3:4::5:6:7:8" is accepted although its "::" stands
// for no group at all, since eight groups are already written.
TEST(IPAddress, ParsesAndPrintsTable) {
	for (const ParseCase &c : parse_cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(IPAddress::is_valid_text(c.text), c.valid);
		// The wildcard has to leave here: is_valid_text refuses it, yet the constructor takes it,
		// so the checks below for a refused text would fail.
		if (std::string(c.text) == "*") {
			continue;
		}
		// Opened anew for each row and after is_valid_text, so the error count belongs to this one
		// constructor call.
		ErrorCapture capture;
		IPAddress ip{ String(c.text) };
		EXPECT_EQ(ip.is_valid(), c.valid);
		EXPECT_FALSE(ip.is_wildcard());
		if (c.valid) {
			EXPECT_EQ(text_of(ip), c.printed);
			EXPECT_TRUE(capture.errors.empty());
			// Printing and parsing again gives the same 16 bytes.
			IPAddress again{ String(ip) };
			// Invalid addresses never compare equal here, so this also shows that the printed text
			// was accepted again.
			EXPECT_TRUE(again == ip);
		} else {
			EXPECT_EQ(text_of(ip), "");
			EXPECT_EQ(capture.errors.size(), 1u);
		}
	}
}

// An address that is not valid can be either unset or the wildcard. is_valid is false for both, so
// only is_wildcard or the printed text tells them apart.
TEST(IPAddress, DefaultAndWildcard) {
	IPAddress none;
	EXPECT_FALSE(none.is_valid());
	EXPECT_FALSE(none.is_wildcard());
	EXPECT_FALSE(none.is_ipv4());
	EXPECT_EQ(text_of(none), "");
	// The bytes of an unset address may be read and are zero, the same bytes as the valid address
	// "::". Validity therefore cannot be judged from the bytes.
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(none.get_ipv6()[i], 0);
	}

	IPAddress any{ String("*") };
	EXPECT_TRUE(any.is_wildcard());
	EXPECT_FALSE(any.is_valid());
	EXPECT_EQ(text_of(any), "*");
	// A wildcard does not even equal itself, so code looking for one must ask is_wildcard.
	EXPECT_FALSE(any == any);

	any.clear();
	EXPECT_FALSE(any.is_wildcard());
	EXPECT_EQ(text_of(any), "");
}

// An IPv4 address fills the same 16 bytes as IPv6: ten zero bytes, two of 0xFF, then the four
// octets at indexes 12 to 15.
TEST(IPAddress, IPv4IsStoredMapped) {
	IPAddress ip{ String("10.0.0.1") };
	const uint8_t expected[16] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 1 };
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(ip.get_ipv6()[i], expected[i]) << i;
	}
	EXPECT_TRUE(ip.is_ipv4());
	EXPECT_EQ(ip.get_ipv4()[0], 10);
	EXPECT_EQ(ip.get_ipv4()[3], 1);

	IPAddress mapped{ String("::ffff:10.0.0.1") };
	EXPECT_TRUE(mapped.is_ipv4());
	EXPECT_TRUE(mapped == ip);
}

TEST(IPAddress, NumberConstructors) {
	EXPECT_EQ(text_of(IPAddress(192, 168, 0, 1)), "192.168.0.1");
	// Octets are taken modulo 256.
	EXPECT_EQ(text_of(IPAddress(256 + 1, 2, 3, 4)), "1.2.3.4");

	// With the last argument true, each number supplies four bytes, highest first: 0x20010db8
	// becomes 20 01 0d b8 and prints as the groups 2001:db8.
	IPAddress v6(0x20010db8, 0, 0, 1, true);
	EXPECT_TRUE(v6.is_valid());
	EXPECT_FALSE(v6.is_ipv4());
	EXPECT_EQ(text_of(v6), "2001:db8:0:0:0:0:0:1");
	EXPECT_EQ(v6.get_ipv6()[0], 0x20);
	EXPECT_EQ(v6.get_ipv6()[3], 0xb8);

	const uint8_t octets[4] = { 127, 0, 0, 1 };
	IPAddress from_octets;
	from_octets.set_ipv4(octets);
	EXPECT_TRUE(from_octets.is_valid());
	EXPECT_EQ(text_of(from_octets), "127.0.0.1");

	// Only raw bytes are handed over, yet the copy knows it is IPv4, because the family is read
	// from the mapped prefix.
	IPAddress copy;
	copy.set_ipv6(from_octets.get_ipv6());
	EXPECT_TRUE(copy.is_ipv4());
	EXPECT_TRUE(copy == from_octets);
}

TEST(IPAddress, Equality) {
	EXPECT_TRUE(IPAddress(String("1.2.3.4")) == IPAddress(1, 2, 3, 4));
	EXPECT_TRUE(IPAddress(String("1.2.3.4")) != IPAddress(1, 2, 3, 5));
	// Equality needs a valid address on both sides, so two unset addresses differ as well.
	EXPECT_FALSE(IPAddress() == IPAddress());
	EXPECT_FALSE(IPAddress(String("*")) == IPAddress(String("*")));
	EXPECT_FALSE(IPAddress(1, 2, 3, 4) == IPAddress());
	EXPECT_TRUE(IPAddress(String("::1")) == IPAddress(0, 0, 0, 1, true));
}

TEST(IPAddress, ErrorReports) {
	struct ReportCase {
		const char *text;
		const char *error;
		const char *message;
	};
	// The first three texts are quoted in the message of a failed condition, while the last two
	// get a general error with an empty message.
	const ReportCase cases[] = {
		{ "", "Condition \"!valid\" is true.", "Invalid IPv4 address: " },
		{ "1.2.3", "Condition \"!valid\" is true.", "Invalid IPv4 address: 1.2.3" },
		{ "1::2::3", "Condition \"!valid\" is true.", "Invalid IPv6 address: 1::2::3" },
		{ "1111.2222.3333.4", "Invalid IP address.", "" },
		{ "1111:2222:3333:4444:5555:6666:7777:8888:9", "Invalid IP address.", "" },
	};
	for (const ReportCase &c : cases) {
		SCOPED_TRACE(c.text);
		ErrorCapture capture;
		IPAddress ip{ String(c.text) };
		EXPECT_FALSE(ip.is_valid());
		// This must stop the test, because the next lines read the first report.
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "IPAddress::IPAddress");
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].message, c.message);
	}

	// is_valid_text decides the same without a report.
	ErrorCapture capture;
	EXPECT_FALSE(IPAddress::is_valid_text(""));
	EXPECT_FALSE(IPAddress::is_valid_text("1111.2222.3333.4"));
	EXPECT_TRUE(capture.errors.empty());
}

TEST(IPAddress, Ipv4OfIpv6Reports) {
	IPAddress v6{ String("1:2:3:4:5:6:7:8") };
	ErrorCapture capture;
	// Asking an IPv6 address for its IPv4 part reports an error but still returns a pointer. The
	// groups 7 and 8 are the bytes 00 07 00 08, hence 7 at index 1 and 8 at index 3.
	const uint8_t *tail = v6.get_ipv4();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "IPAddress::get_ipv4");
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_ipv4()\" is true. Returning: octets");
	EXPECT_EQ(capture.errors[0].message, "IPv4 requested, but current IP is IPv6.");
	// The last four bytes are still handed out.
	EXPECT_EQ(tail[0], 0);
	EXPECT_EQ(tail[1], 7);
	EXPECT_EQ(tail[3], 8);
}

TEST(IPAddress, DirectParsers) {
	uint8_t octets[4] = {};
	EXPECT_TRUE(IPAddress::parse_ipv4("x=10.1.2.3", 2, octets));
	EXPECT_EQ(octets[0], 10);
	EXPECT_EQ(octets[3], 3);
	EXPECT_FALSE(IPAddress::parse_ipv4("1.2.3.4", 7, octets));
	EXPECT_FALSE(IPAddress::parse_ipv4("", 0, octets));

	uint8_t bytes[16] = {};
	EXPECT_FALSE(IPAddress::parse_ipv6("", bytes));
	EXPECT_TRUE(IPAddress::parse_ipv6("::ffff:1.2.3.4", bytes));
	EXPECT_EQ(bytes[10], 0xFF);
	EXPECT_EQ(bytes[12], 1);
	EXPECT_EQ(bytes[15], 4);
}
