// StreamPeer typed values: least significant byte first unless big_endian, built on the five
// byte-moving operations of the concrete stream; its script forms; StreamPeerBuffer and the
// forwarding of StreamPeerExtension.
#include "core/io/stream_peer.h"

#include "core/errors/error_macros.h"
#include "core/io/half_float.h"
#include "core/io/marshalls.h"
#include "core/object/overridable_call.h"
#include "core/object/class_db.h"
#include "core/variant/array.h"

#include <cstring>

// Turns typed values into bytes and back over whatever transport a derived class supplies. Numbers
// pass through _put_bytes and _get_bytes, which alone apply big_endian, so both ends must use the
// same setting. Strings and variants travel as a 32-bit length followed by the payload, and their
// readers fetch it through _get_announced. The underscored wrappers reshape the pointer-based
// calls into arrays for scripts. StreamPeerBuffer implements the transport on a growable array
// with one shared read and write position, and StreamPeerExtension passes it on to overrides.
void StreamPeer::_put_bytes(uint64_t p_bits, int p_width) {
	uint8_t buf[8];
	for (int i = 0; i < p_width; i++) {
		const int index = big_endian ? p_width - 1 - i : i;
		buf[index] = uint8_t(p_bits >> (8 * i));
	}
	put_data(buf, p_width);
}

uint64_t StreamPeer::_get_bytes(int p_width) {
	// Zeroed so that bytes a failed get_data leaves untouched read as 0; the typed getters return
	// only the value and carry no status.
	uint8_t buf[8] = {};
	get_data(buf, p_width);
	uint64_t bits = 0;
	for (int i = 0; i < p_width; i++) {
		// Mirrors _put_bytes: i counts from the least significant byte and index says where that
		// byte sits. For the two bytes 01 02 the result is 0x0102 with big_endian and 0x0201
		// without.
		const int index = big_endian ? p_width - 1 - i : i;
		bits |= uint64_t(buf[index]) << (8 * i);
	}
	return bits;
}

// Signed values pass through the unsigned type of their own width, which keeps the
// two's-complement pattern and leaves the upper bits zero: -2 is sent as FE.
void StreamPeer::put_8(int8_t p_val) { _put_bytes(uint8_t(p_val), 1); }
void StreamPeer::put_u8(uint8_t p_val) { _put_bytes(p_val, 1); }
void StreamPeer::put_16(int16_t p_val) { _put_bytes(uint16_t(p_val), 2); }
void StreamPeer::put_u16(uint16_t p_val) { _put_bytes(p_val, 2); }
void StreamPeer::put_32(int32_t p_val) { _put_bytes(uint32_t(p_val), 4); }
void StreamPeer::put_u32(uint32_t p_val) { _put_bytes(p_val, 4); }
void StreamPeer::put_64(int64_t p_val) { _put_bytes(uint64_t(p_val), 8); }
void StreamPeer::put_u64(uint64_t p_val) { _put_bytes(p_val, 8); }

void StreamPeer::put_half(float p_val) {
	// The value is narrowed to 16 bits first, so its two bytes follow big_endian just like those
	// of put_u16.
	_put_bytes(float_to_half_bits(p_val), 2);
}

void StreamPeer::put_float(float p_val) {
	uint32_t bits;
	// Copying the bit pattern avoids both a numeric conversion and an aliasing violation. 1.0f
	// becomes 0x3F800000 and goes out as 00 00 80 3F when big_endian is off.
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
	// The length goes first because get_string, called with a negative count, reads it to learn
	// how much follows.
	put_u32(uint32_t(cs.length()));
	put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), int(cs.length()));
}

void StreamPeer::put_utf8_string(const String &p_string) {
	// Encoded before counting, since the prefix is in bytes and not characters: "é" is one
	// character but announces 2.
	const CharString cs = p_string.utf8();
	put_u32(uint32_t(cs.length()));
	put_data(reinterpret_cast<const uint8_t *>(cs.get_data()), int(cs.length()));
}

uint8_t StreamPeer::get_u8() { return uint8_t(_get_bytes(1)); }
// The narrowing cast restores the sign: FE arrives as 254 and becomes -2.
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
	// The reverse of put_float: the integer is put in host order by _get_bytes, then reinterpreted
	// as a float.
	memcpy(&f, &bits, 4);
	return f;
}

double StreamPeer::get_double() {
	const uint64_t bits = _get_bytes(8);
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

Error StreamPeer::_get_announced(int64_t p_bytes, Vector<uint8_t> &r_buf) {
	// A chunk at a time: a peer that announces 2 GiB and sends four bytes costs one chunk.
	const int64_t CHUNK = 64 * 1024;
	// For 150000 bytes the rounds ask for 65536, 65536 and 18928. A count of zero runs no round
	// and succeeds with r_buf untouched. After an error r_buf may hold part of the data, so
	// callers drop it.
	int64_t done = 0;
	while (done < p_bytes) {
		const int64_t n = MIN(CHUNK, p_bytes - done);
		if (r_buf.resize(done + n) != OK) {
			return ERR_OUT_OF_MEMORY;
		}
		// ptrw() is asked again in each round because the resize above may have moved the storage.
		const Error err = get_data(r_buf.ptrw() + done, int(n));
		if (err != OK) {
			return err;
		}
		done += n;
	}
	return OK;
}

String StreamPeer::get_string(int p_bytes) {
	// A negative count means that the length comes from the stream, as put_string wrote it.
	if (p_bytes < 0) {
		p_bytes = get_32();
	}
	// Checked after the prefix is read, so it also catches a negative announced length: FF FF FF
	// FF reads as -1 and returns an empty string.
	CHECK_FAIL_V(p_bytes < 0, String());
	Vector<uint8_t> buf;
	const Error err = _get_announced(p_bytes, buf);
	CHECK_FAIL_V(err != OK, String());
	// One character per byte (Latin-1), up to the first zero byte; all bytes are consumed.
	String out;
	// The bound is tested before the byte, so a text without a zero byte, or an empty one, never
	// reads past buf.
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
	const Error err = _get_announced(p_bytes, buf);
	CHECK_FAIL_V(err != OK, String());
	// The length is passed explicitly because buf holds just the received bytes, with no
	// terminator added.
	return String::parse_utf8(reinterpret_cast<const char *>(buf.ptr()), p_bytes);
}

void StreamPeer::put_var(const Variant &p_variant, bool p_full_objects) {
	int len = 0;
	// A first pass without a buffer only measures the encoding. The second pass must get the same
	// variant and the same p_full_objects, or the announced length would not match.
	encode_variant(p_variant, nullptr, 0, len, p_full_objects);
	Vector<uint8_t> buf;
	if (buf.resize(len) != OK) {
		return;
	}
	// A byte that the encoder leaves unwritten goes out as 0.
	buf.fill(0);
	// Sent only once the buffer exists, so a failed allocation cannot leave a length in the stream
	// with no payload behind it.
	put_32(len);
	encode_variant(p_variant, buf.ptrw(), len, len, p_full_objects);
	put_data(buf.ptr(), len);
}

Variant StreamPeer::get_var(bool p_allow_objects) {
	const int len = get_32();
	Vector<uint8_t> buf;
	// A negative length is refused before any payload is requested.
	Error err = len < 0 ? ERR_INVALID_PARAMETER : _get_announced(len, buf);
	CHECK_FAIL_V(err != OK, Variant());
	Variant ret;
	err = decode_variant(ret, buf.ptr(), len, nullptr, p_allow_objects);
	CHECK_FAIL_V_MSG(err != OK, Variant(), "Error when trying to decode Variant.");
	return ret;
}

Error StreamPeer::_put_data(const Vector<uint8_t> &p_data) {
	if (p_data.is_empty()) {
		return OK;
	}
	return put_data(p_data.ptr(), int(p_data.size()));
}

Array StreamPeer::_put_partial_data(const Vector<uint8_t> &p_data) {
	Array ret;
	if (p_data.is_empty()) {
		ret.push_back(OK);
		ret.push_back(0);
		return ret;
	}
	int sent = 0;
	const Error err = put_partial_data(p_data.ptr(), int(p_data.size()), sent);
	// Scripts get [error, count], and after an error the count is 0 whatever the transport
	// reported. Empty input answers [OK, 0] without touching the transport.
	if (err != OK) {
		sent = 0;
	}
	ret.push_back(err);
	ret.push_back(sent);
	return ret;
}

Array StreamPeer::_get_data(int p_bytes) {
	Array ret;
	Vector<uint8_t> data;
	if (p_bytes < 0 || data.resize(p_bytes) != OK) {
		ret.push_back(ERR_OUT_OF_MEMORY);
		ret.push_back(Vector<uint8_t>());
		return ret;
	}
	data.fill(0);
	// The array is returned next to the error even on failure and keeps the full requested length;
	// places that were not filled hold 0. _get_partial_data instead returns an empty array on
	// error.
	const Error err = get_data(data.ptrw(), p_bytes);
	ret.push_back(err);
	ret.push_back(data);
	return ret;
}

Array StreamPeer::_get_partial_data(int p_bytes) {
	Array ret;
	Vector<uint8_t> data;
	if (p_bytes < 0 || data.resize(p_bytes) != OK) {
		ret.push_back(ERR_OUT_OF_MEMORY);
		ret.push_back(Vector<uint8_t>());
		return ret;
	}
	data.fill(0);
	int received = 0;
	const Error err = get_partial_data(data.ptrw(), p_bytes, received);
	if (err != OK) {
		ret.push_back(err);
		ret.push_back(Vector<uint8_t>());
		return ret;
	}
	// Trimmed so that the array's size tells the script how much arrived: asking for 10 bytes and
	// getting 4 returns 4.
	if (received != p_bytes) {
		data.resize(received);
	}
	ret.push_back(OK);
	ret.push_back(data);
	return ret;
}

void StreamPeer::_bind_methods() {
	const StringName cls = get_class_static();
	// The script names go to the underscored wrappers, because raw pointers and output references
	// have no script form.
	ClassDB::bind_method("put_data", &StreamPeer::_put_data);
	ClassDB::bind_method("put_partial_data", &StreamPeer::_put_partial_data);
	ClassDB::bind_method("get_data", &StreamPeer::_get_data);
	ClassDB::bind_method("get_partial_data", &StreamPeer::_get_partial_data);
	ClassDB::bind_method("get_available_bytes", &StreamPeer::get_available_bytes);
	ClassDB::bind_method("set_big_endian", &StreamPeer::set_big_endian);
	ClassDB::bind_method("is_big_endian_enabled", &StreamPeer::is_big_endian_enabled);
	ClassDB::bind_method("put_8", &StreamPeer::put_8);
	ClassDB::bind_method("put_u8", &StreamPeer::put_u8);
	ClassDB::bind_method("put_16", &StreamPeer::put_16);
	ClassDB::bind_method("put_u16", &StreamPeer::put_u16);
	ClassDB::bind_method("put_32", &StreamPeer::put_32);
	ClassDB::bind_method("put_u32", &StreamPeer::put_u32);
	ClassDB::bind_method("put_64", &StreamPeer::put_64);
	ClassDB::bind_method("put_u64", &StreamPeer::put_u64);
	ClassDB::bind_method("put_half", &StreamPeer::put_half);
	ClassDB::bind_method("put_float", &StreamPeer::put_float);
	ClassDB::bind_method("put_double", &StreamPeer::put_double);
	ClassDB::bind_method("put_string", &StreamPeer::put_string);
	ClassDB::bind_method("put_utf8_string", &StreamPeer::put_utf8_string);
	ClassDB::bind_method("put_var", &StreamPeer::put_var, false);
	ClassDB::bind_method("get_8", &StreamPeer::get_8);
	ClassDB::bind_method("get_u8", &StreamPeer::get_u8);
	ClassDB::bind_method("get_16", &StreamPeer::get_16);
	ClassDB::bind_method("get_u16", &StreamPeer::get_u16);
	ClassDB::bind_method("get_32", &StreamPeer::get_32);
	ClassDB::bind_method("get_u32", &StreamPeer::get_u32);
	ClassDB::bind_method("get_64", &StreamPeer::get_64);
	ClassDB::bind_method("get_u64", &StreamPeer::get_u64);
	ClassDB::bind_method("get_half", &StreamPeer::get_half);
	ClassDB::bind_method("get_float", &StreamPeer::get_float);
	ClassDB::bind_method("get_double", &StreamPeer::get_double);
	// The default of -1 makes a script call without arguments read the length prefix.
	ClassDB::bind_method("get_string", &StreamPeer::get_string, -1);
	ClassDB::bind_method("get_utf8_string", &StreamPeer::get_utf8_string, -1);
	ClassDB::bind_method("get_var", &StreamPeer::get_var, false);
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "big_endian"), "set_big_endian", "is_big_endian_enabled");
}

// ---- StreamPeerBuffer

Error StreamPeerBuffer::put_data(const uint8_t *p_data, int p_bytes) {
	if (p_bytes <= 0 || !p_data) {
		return OK;
	}
	// Summed in 64 bits so that the check below sees the true end: 2147483000 + 1000 would
	// overflow an int.
	const int64_t end = int64_t(pointer) + p_bytes;
	// The position stays a 32-bit value: a write that would carry it past that writes nothing.
	CHECK_FAIL_V(end > INT32_MAX, ERR_OUT_OF_MEMORY);
	// The array grows only when the write passes its end. With 10 bytes and the position at 4,
	// writing 3 bytes replaces those at 4 to 6 and the size stays 10.
	if (end > data.size()) {
		CHECK_FAIL_V(data.resize(end) != OK, ERR_OUT_OF_MEMORY);
	}
	memcpy(data.ptrw() + pointer, p_data, size_t(p_bytes));
	pointer += p_bytes;
	return OK;
}

Error StreamPeerBuffer::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	// A write to memory is all or nothing, so after a positive request the count is either p_bytes
	// or 0.
	r_sent = p_bytes;
	const Error err = put_data(p_data, p_bytes);
	if (err != OK) {
		r_sent = 0;
	}
	return err;
}

Error StreamPeerBuffer::get_data(uint8_t *p_buffer, int p_bytes) {
	int received = 0;
	get_partial_data(p_buffer, p_bytes, received);
	// A short read is an error here, yet the bytes that were available have already been copied
	// and the position has moved past them.
	if (received != p_bytes) {
		return ERR_INVALID_PARAMETER;
	}
	return OK;
}

Error StreamPeerBuffer::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	if (p_bytes <= 0) {
		r_received = 0;
		return OK;
	}
	// Near the end the request is cut to what is left: with 10 bytes, the position at 8 and 5
	// requested, 2 are copied and the result is OK. At the end it is OK with a count of 0, so
	// callers must look at r_received.
	if (int64_t(pointer) + p_bytes > data.size()) {
		r_received = int(data.size()) - pointer;
		// The difference can be negative when resize has shrunk the array below the position; that
		// counts as nothing left.
		if (r_received <= 0) {
			r_received = 0;
			return OK;
		}
	} else {
		r_received = p_bytes;
	}
	memcpy(p_buffer, data.ptr() + pointer, size_t(r_received));
	pointer += r_received;
	return OK;
}

int StreamPeerBuffer::get_available_bytes() const {
	return int(data.size()) - pointer;
}

void StreamPeerBuffer::seek(int p_pos) {
	CHECK_FAIL(p_pos < 0);
	// A position equal to the size is allowed: it is where the next write appends.
	CHECK_FAIL(p_pos > data.size());
	pointer = p_pos;
}

void StreamPeerBuffer::resize(int p_size) {
	// The position is left alone, even when the array becomes shorter than it.
	data.resize(p_size);
}

void StreamPeerBuffer::set_data_array(const Vector<uint8_t> &p_data) {
	data = p_data;
	// Replacing the content rewinds, so reading starts at the first new byte.
	pointer = 0;
}

void StreamPeerBuffer::clear() {
	data.clear();
	pointer = 0;
}

Ref<StreamPeerBuffer> StreamPeerBuffer::duplicate() const {
	Ref<StreamPeerBuffer> spb;
	spb.instantiate();
	// Just the bytes are carried over; the position and big_endian of this buffer are not.
	spb->data = data;
	return spb;
}

void StreamPeerBuffer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("seek", &StreamPeerBuffer::seek);
	ClassDB::bind_method("get_size", &StreamPeerBuffer::get_size);
	ClassDB::bind_method("get_position", &StreamPeerBuffer::get_position);
	ClassDB::bind_method("resize", &StreamPeerBuffer::resize);
	ClassDB::bind_method("set_data_array", &StreamPeerBuffer::set_data_array);
	ClassDB::bind_method("get_data_array", &StreamPeerBuffer::get_data_array);
	ClassDB::bind_method("clear", &StreamPeerBuffer::clear);
	ClassDB::bind_method("duplicate", &StreamPeerBuffer::duplicate);
	ClassDB::add_property(cls, PropertyInfo(Variant::PACKED_BYTE_ARRAY, "data_array"), "set_data_array", "get_data_array");
}

// ---- StreamPeerExtension

ZN_OVERRIDABLE_DEFINE(StreamPeerExtension, put_data, "core/io/stream_peer.h", METHOD_FLAG_VIRTUAL, Error, ConstBytesAddress, int, Int32Address)
ZN_OVERRIDABLE_DEFINE(StreamPeerExtension, put_partial_data, "core/io/stream_peer.h", METHOD_FLAG_VIRTUAL, Error, ConstBytesAddress, int, Int32Address)
ZN_OVERRIDABLE_DEFINE(StreamPeerExtension, get_data, "core/io/stream_peer.h", METHOD_FLAG_VIRTUAL, Error, BytesAddress, int, Int32Address)
ZN_OVERRIDABLE_DEFINE(StreamPeerExtension, get_partial_data, "core/io/stream_peer.h", METHOD_FLAG_VIRTUAL, Error, BytesAddress, int, Int32Address)
ZN_OVERRIDABLE_DEFINE(StreamPeerExtension, get_available_bytes, "core/io/stream_peer.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, int)

// Each transfer hands over the data address, the count and the address of the count moved. The
// transfers are optional: without an answer they warn once and fail.
Error StreamPeerExtension::put_data(const uint8_t *p_data, int p_bytes) {
	// The override has a third parameter for the count moved, but this call has no way to return
	// one, so it goes to a local that is dropped.
	int32_t ignored = 0;
	Error ret = FAILED;
	if (!ZN_OVERRIDABLE_CALL(put_data, &ret, ConstBytesAddress(p_data), p_bytes, Int32Address(&ignored))) {
		WARN_ONCE_MSG("StreamPeerExtension::_put_data is unimplemented!");
		return FAILED;
	}
	return ret;
}

Error StreamPeerExtension::put_partial_data(const uint8_t *p_data, int p_bytes, int &r_sent) {
	// The override writes through a 32-bit address, so a local stands in for r_sent and is copied
	// back afterwards. Without an answer it still holds the caller's value.
	int32_t sent = r_sent;
	Error ret = FAILED;
	if (!ZN_OVERRIDABLE_CALL(put_partial_data, &ret, ConstBytesAddress(p_data), p_bytes, Int32Address(&sent))) {
		WARN_ONCE_MSG("StreamPeerExtension::_put_partial_data is unimplemented!");
		ret = FAILED;
	}
	r_sent = sent;
	return ret;
}

Error StreamPeerExtension::get_data(uint8_t *p_buffer, int p_bytes) {
	int32_t ignored = 0;
	Error ret = FAILED;
	// FAILED is set in advance, so it remains the result if an override answers without storing a
	// status.
	if (!ZN_OVERRIDABLE_CALL(get_data, &ret, BytesAddress(p_buffer), p_bytes, Int32Address(&ignored))) {
		WARN_ONCE_MSG("StreamPeerExtension::_get_data is unimplemented!");
		return FAILED;
	}
	return ret;
}

Error StreamPeerExtension::get_partial_data(uint8_t *p_buffer, int p_bytes, int &r_received) {
	int32_t received = r_received;
	Error ret = FAILED;
	if (!ZN_OVERRIDABLE_CALL(get_partial_data, &ret, BytesAddress(p_buffer), p_bytes, Int32Address(&received))) {
		WARN_ONCE_MSG("StreamPeerExtension::_get_partial_data is unimplemented!");
		ret = FAILED;
	}
	// Copied back on failure as well, so r_received reflects what the override stored even when it
	// returned an error.
	r_received = received;
	return ret;
}

int StreamPeerExtension::get_available_bytes() const {
	int ret = 0; // Kept when nothing answers.
	ZN_OVERRIDABLE_CALL(get_available_bytes, &ret);
	return ret;
}

void StreamPeerExtension::_bind_methods() {
	const StringName cls = get_class_static();
	// The names are matched to the parameters by position, so their order must follow the
	// signature defined above. get_available_bytes takes no arguments and needs none.
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__put_data_method_info(), { "p_data", "p_bytes", "r_sent" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__put_partial_data_method_info(), { "p_data", "p_bytes", "r_sent" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_data_method_info(), { "p_data", "p_bytes", "r_received" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_partial_data_method_info(), { "p_data", "p_bytes", "r_received" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_available_bytes_method_info(), true);
}
