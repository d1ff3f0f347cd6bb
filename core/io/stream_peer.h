// StreamPeer: the abstract base of every byte stream (sockets, the gzip filter, buffers). It
// declares five byte-moving operations and builds typed readers and writers on them, with a
// per-object byte-order switch. Length-prefixed values join when the value encoder does.
#pragma once

#include "core/object/ref_counted.h"
#include "core/string/ustring.h"

class StreamPeer : public RefCounted {
	ZCLASS(StreamPeer, RefCounted);

	bool big_endian = false;

public:
	// Sends all the bytes or fails.
	virtual Error put_data(const uint8_t *p_data, int p_bytes) = 0;
	// Sends what can be sent now; r_sent tells how much.
	virtual Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) = 0;
	// Receives exactly p_bytes or fails.
	virtual Error get_data(uint8_t *p_buffer, int p_bytes) = 0;
	// Receives what is available now; r_received tells how much.
	virtual Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) = 0;
	virtual int get_available_bytes() const = 0;

	void set_big_endian(bool p_big_endian) { big_endian = p_big_endian; }
	bool is_big_endian_enabled() const { return big_endian; }

	// Writers store the low bits of the value; failures of put_data are not reported.
	void put_8(int8_t p_val);
	void put_u8(uint8_t p_val);
	void put_16(int16_t p_val);
	void put_u16(uint16_t p_val);
	void put_32(int32_t p_val);
	void put_u32(uint32_t p_val);
	void put_64(int64_t p_val);
	void put_u64(uint64_t p_val);
	void put_half(float p_val);
	void put_float(float p_val);
	void put_double(double p_val);
	// 32-bit length, then the 8-bit (ASCII) or UTF-8 bytes; no terminator.
	void put_string(const String &p_string);
	void put_utf8_string(const String &p_string);

	// Readers form the value from the bytes delivered and zeros for the rest.
	uint8_t get_u8();
	int8_t get_8();
	uint16_t get_u16();
	int16_t get_16();
	uint32_t get_u32();
	int32_t get_32();
	uint64_t get_u64();
	int64_t get_64();
	float get_half();
	float get_float();
	double get_double();
	// p_bytes < 0: a 32-bit length comes first. Empty on failure.
	String get_string(int p_bytes = -1);
	String get_utf8_string(int p_bytes = -1);

	StreamPeer() {}

private:
	void _put_bytes(uint64_t p_bits, int p_width);
	uint64_t _get_bytes(int p_width);
};
