// StreamPeer typed values: least significant byte first unless big_endian, built on the five
// byte-moving operations of the concrete stream.
#include "core/io/stream_peer.h"

#include "core/errors/error_macros.h"
#include "core/io/half_float.h"

#include <cstring>

void StreamPeer::_put_bytes(uint64_t p_bits, int p_width) {
	uint8_t buf[8];
	for (int i = 0; i < p_width; i++) {
		const int index = big_endian ? p_width - 1 - i : i;
		buf[index] = uint8_t(p_bits >> (8 * i));
	}
	put_data(buf, p_width);
}

uint64_t StreamPeer::_get_bytes(int p_width) {
	uint8_t buf[8] = {};
	get_data(buf, p_width);
	uint64_t bits = 0;
	for (int i = 0; i < p_width; i++) {
		const int index = big_endian ? p_width - 1 - i : i;
		bits |= uint64_t(buf[index]) << (8 * i);
	}
	return bits;
}

void StreamPeer::put_8(int8_t p_val) { _put_bytes(uint8_t(p_val), 1); }
void StreamPeer::put_u8(uint8_t p_val) { _put_bytes(p_val, 1); }
void StreamPeer::put_16(int16_t p_val) { _put_bytes(uint16_t(p_val), 2); }
void StreamPeer::put_u16(uint16_t p_val) { _put_bytes(p_val, 2); }
void StreamPeer::put_32(int32_t p_val) { _put_bytes(uint32_t(p_val), 4); }
void StreamPeer::put_u32(uint32_t p_val) { _put_bytes(p_val, 4); }
void StreamPeer::put_64(int64_t p_val) { _put_bytes(uint64_t(p_val), 8); }
void StreamPeer::put_u64(uint64_t p_val) { _put_bytes(p_val, 8); }

void StreamPeer::put_half(float p_val) {
	_put_bytes(float_to_half_bits(p_val), 2);
}

void StreamPeer::put_float(float p_val) {
	uint32_t bits;
	memcpy(&bits, &p_val, 4);
	_put_bytes(bits, 4);
}

void StreamPeer::put_double(double p_val) {
	uint64_t bits;
	memcpy(&bits, &p_val, 8);
	_put_bytes(bits, 8);
}

void StreamPeer::put_string(const String &p_string) {
	const CharString cs = p_string.ascii();
	put_u32(uint32_t(cs.length()));
	put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), int(cs.length()));
}

void StreamPeer::put_utf8_string(const String &p_string) {
	const CharString cs = p_string.utf8();
	put_u32(uint32_t(cs.length()));
	put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), int(cs.length()));
}

uint8_t StreamPeer::get_u8() { return uint8_t(_get_bytes(1)); }
int8_t StreamPeer::get_8() { return int8_t(_get_bytes(1)); }
uint16_t StreamPeer::get_u16() { return uint16_t(_get_bytes(2)); }
int16_t StreamPeer::get_16() { return int16_t(_get_bytes(2)); }
uint32_t StreamPeer::get_u32() { return uint32_t(_get_bytes(4)); }
int32_t StreamPeer::get_32() { return int32_t(_get_bytes(4)); }
uint64_t StreamPeer::get_u64() { return _get_bytes(8); }
int64_t StreamPeer::get_64() { return int64_t(_get_bytes(8)); }

float StreamPeer::get_half() {
	return half_bits_to_float(uint16_t(_get_bytes(2)));
}

float StreamPeer::get_float() {
	const uint32_t bits = uint32_t(_get_bytes(4));
	float f;
	memcpy(&f, &bits, 4);
	return f;
}

double StreamPeer::get_double() {
	const uint64_t bits = _get_bytes(8);
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

String StreamPeer::get_string(int p_bytes) {
	if (p_bytes < 0) {
		p_bytes = get_32();
	}
	CHECK_FAIL_V(p_bytes < 0, String());
	Vector<uint8_t> buf;
	Error err = buf.resize(int64_t(p_bytes) + 1);
	CHECK_FAIL_V(err != OK, String());
	err = get_data(buf.ptrw(), p_bytes);
	CHECK_FAIL_V(err != OK, String());
	buf.ptrw()[p_bytes] = 0;
	// One character per byte (Latin-1), up to the first zero byte.
	String out;
	for (int i = 0; i < p_bytes && buf[i] != 0; i++) {
		out += char32_t(buf[i]);
	}
	return out;
}

String StreamPeer::get_utf8_string(int p_bytes) {
	if (p_bytes < 0) {
		p_bytes = get_32();
	}
	CHECK_FAIL_V(p_bytes < 0, String());
	Vector<uint8_t> buf;
	Error err = buf.resize(int64_t(p_bytes) + 1);
	CHECK_FAIL_V(err != OK, String());
	err = get_data(buf.ptrw(), p_bytes);
	CHECK_FAIL_V(err != OK, String());
	return String::parse_utf8(reinterpret_cast<const char *>(buf.ptr()), p_bytes);
}
