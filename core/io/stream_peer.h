// StreamPeer: the abstract base of every byte stream (sockets, TLS, the gzip filter, buffers). It
// declares five byte-moving operations and builds typed readers and writers on them, with a
// per-object byte-order switch. StreamPeerBuffer: a stream over an in-memory byte array with a
// seekable position. StreamPeerExtension: a stream whose operations a script or extension supplies.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/string/ustring.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class StreamPeer : public RefCounted {
	ZCLASS(StreamPeer, RefCounted);

	bool big_endian = false;

	// Script forms of the byte operations.
	Error _put_data(const Vector<uint8_t> &p_data);
	Array _put_partial_data(const Vector<uint8_t> &p_data);
	Array _get_data(int p_bytes);
	Array _get_partial_data(int p_bytes);
	// Reads p_bytes into r_buf, growing it as the bytes arrive so that a length announced by the
	// peer costs memory only for what really came.
	Error _get_announced(int64_t p_bytes, Vector<uint8_t> &r_buf);

protected:
	static void _bind_methods();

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
	// 32-bit length, then the value's binary encoding.
	void put_var(const Variant &p_variant, bool p_full_objects = false);
	Variant get_var(bool p_allow_objects = false);

	StreamPeer() {}

private:
	void _put_bytes(uint64_t p_bits, int p_width);
	uint64_t _get_bytes(int p_width);
};

class StreamPeerBuffer : public StreamPeer {
	ZCLASS(StreamPeerBuffer, StreamPeer);

	Vector<uint8_t> data;
	int pointer = 0; // Next byte read or written; resize may leave it past the end.

protected:
	static void _bind_methods();

public:
	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	// A short read copies and consumes what there is and returns ERR_INVALID_PARAMETER.
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;

	void seek(int p_pos);
	int get_size() const { return int(data.size()); }
	int get_position() const { return pointer; }
	void resize(int p_size);
	void set_data_array(const Vector<uint8_t> &p_data);
	Vector<uint8_t> get_data_array() const { return data; }
	void clear();
	// Shares the bytes (copy on write); position 0, little-endian.
	Ref<StreamPeerBuffer> duplicate() const;
};

class StreamPeerExtension : public StreamPeer {
	ZCLASS(StreamPeerExtension, StreamPeer);

	ZN_OVERRIDABLE(put_data)
	ZN_OVERRIDABLE(put_partial_data)
	ZN_OVERRIDABLE(get_data)
	ZN_OVERRIDABLE(get_partial_data)
	ZN_OVERRIDABLE(get_available_bytes)

protected:
	static void _bind_methods();

public:
	Error put_data(const uint8_t *p_data, int p_bytes) override;
	Error put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) override;
	Error get_data(uint8_t *p_buffer, int p_bytes) override;
	Error get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) override;
	int get_available_bytes() const override;
};
