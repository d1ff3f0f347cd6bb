// PacketPeer: the byte-array and Variant forms over the four packet operations, and the
// forwarding of PacketPeerExtension's operations to a script or a native extension.
#include "core/io/packet_peer.h"

#include "core/errors/error_macros.h"
#include "core/io/marshalls.h"
#include "core/object/overridable_call.h"
#include "core/object/class_db.h"

// ---- PacketPeer

void PacketPeer::set_encode_buffer_max_size(int p_max_size) {
	// Both bounds are powers of two, so the rounding below can't leave the range: 5000 becomes
	// 8192, and 256 MiB stays as it is. A refused size changes nothing.
	CHECK_FAIL_MSG(p_max_size < 1024, "Max encode buffer must be at least 1024 bytes");
	CHECK_FAIL_MSG(p_max_size > 256 * 1024 * 1024, "Max encode buffer cannot exceed 256 MiB");
	// The limit is rounded up, so the getter may report more than the caller asked for. Keeping it
	// a power of two matters to put_var, which rounds its buffer the same way.
	encode_buffer_max_size = int(next_power_of_2(uint64_t(p_max_size)));
	// Dropping the scratch bytes makes the next put_var allocate for its own packet, so a buffer
	// larger than a lowered limit does not linger.
	encode_buffer.clear();
}

Error PacketPeer::get_packet_bytes(Vector<uint8_t> &r_buffer) {
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	// If this fails, r_buffer is left as the caller passed it. On success the bytes are copied,
	// which frees the caller from the rule that they last only until the peer's next operation.
	const Error err = get_packet(&buffer, buffer_size);
	if (err != OK) {
		return err;
	}
	// The size can come from a script or native extension, so a negative one is stopped before it
	// reaches resize and memcpy.
	CHECK_FAIL_V(buffer_size < 0, ERR_INVALID_DATA);
	const Error resize_err = r_buffer.resize(buffer_size);
	CHECK_FAIL_V(resize_err != OK, ERR_OUT_OF_MEMORY);
	// An empty packet is valid and may come with a null address, which memcpy must not be given.
	if (buffer_size > 0) {
		memcpy(r_buffer.ptrw(), buffer, size_t(buffer_size));
	}
	return OK;
}

Error PacketPeer::put_packet_bytes(const Vector<uint8_t> &p_buffer) {
	// An empty array never reaches put_packet: nothing is sent and the call still succeeds.
	if (p_buffer.is_empty()) {
		return OK;
	}
	return put_packet(p_buffer.ptr(), int(p_buffer.size()));
}

Error PacketPeer::get_var(Variant &r_variant, bool p_allow_objects) {
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	const Error err = get_packet(&buffer, buffer_size);
	if (err != OK) {
		return err;
	}
	// Decodes straight from the peer's memory without a copy, so no other operation on the peer
	// may come between get_packet and this line. A packet that fails to decode is not handed back
	// to the peer.
	return decode_variant(r_variant, buffer, buffer_size, nullptr, p_allow_objects);
}

Error PacketPeer::put_var(const Variant &p_packet, bool p_full_objects) {
	int len = 0;
	Error err = encode_variant(p_packet, nullptr, 0, len, p_full_objects); // Measures only.
	if (err != OK) {
		return err;
	}
	if (len == 0) {
		return OK;
	}
	CHECK_FAIL_V_MSG(len > encode_buffer_max_size, ERR_OUT_OF_MEMORY, "Failed to encode variant, encode size is bigger then encode_buffer_max_size. Consider raising it via 'set_encode_buffer_max_size'.");
	// The buffer only grows here. A 5000-byte encoding makes it 8192 bytes, and a later one of
	// 3000 reuses it. Since the limit is itself a power of two, rounding up a length that passed
	// the check cannot exceed it.
	if (encode_buffer.size() < len) {
		// Dropping the old bytes first means the growth copies nothing.
		encode_buffer.clear();
		CHECK_FAIL_V(encode_buffer.resize(int64_t(next_power_of_2(uint64_t(len)))) != OK, ERR_OUT_OF_MEMORY);
	}
	err = encode_variant(p_packet, encode_buffer.ptrw(), int(encode_buffer.size()), len, p_full_objects);
	CHECK_FAIL_V_MSG(err != OK, err, "Error when trying to encode Variant.");
	// Sends len bytes, not the whole buffer, whose tail may hold remains of an earlier packet.
	return put_packet(encode_buffer.ptr(), len);
}

Variant PacketPeer::_bnd_get_var(bool p_allow_objects) {
	Variant value;
	const Error err = get_var(value, p_allow_objects);
	// Scripts get null both for a failure and for a packet that holds null. This path does not
	// touch last_get_error, so get_packet_error says nothing about it.
	CHECK_FAIL_V(err != OK, Variant());
	return value;
}

Vector<uint8_t> PacketPeer::_get_packet_script() {
	Vector<uint8_t> bytes;
	// The error is stored because the script form can return only the bytes. An empty array may be
	// a failure or an empty packet, and get_packet_error tells the two apart.
	last_get_error = get_packet_bytes(bytes);
	if (last_get_error != OK) {
		bytes.clear();
	}
	return bytes;
}

void PacketPeer::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("get_var", &PacketPeer::_bnd_get_var, false);
	ClassDB::bind_method("put_var", &PacketPeer::put_var, false);
	// Scripts reach the wrapper that records the error, not the C++ get_packet with its output
	// pointers.
	ClassDB::bind_method("get_packet", &PacketPeer::_get_packet_script);
	ClassDB::bind_method("put_packet", &PacketPeer::put_packet_bytes);
	ClassDB::bind_method("get_packet_error", &PacketPeer::_get_packet_error);
	ClassDB::bind_method("get_available_packet_count", &PacketPeer::get_available_packet_count);
	ClassDB::bind_method("get_encode_buffer_max_size", &PacketPeer::get_encode_buffer_max_size);
	ClassDB::bind_method("set_encode_buffer_max_size", &PacketPeer::set_encode_buffer_max_size);
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "encode_buffer_max_size"), "set_encode_buffer_max_size", "get_encode_buffer_max_size");
}

// ---- PacketPeerExtension

namespace {
// The pointee names the packet operations' address arguments are described with.
struct ConstBytePointerTag {
	static constexpr const char *name = "const uint8_t *";
};
using BufferAddressAddress = NativeAddress<ConstBytePointerTag>;
} // namespace

// The two queries are flagged as required, while the packet operations are optional and report a
// missing implementation themselves when called.
ZN_OVERRIDABLE_DEFINE(PacketPeerExtension, get_available_packet_count, "core/io/packet_peer.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, int)
ZN_OVERRIDABLE_DEFINE(PacketPeerExtension, get_packet, "core/io/packet_peer.h", METHOD_FLAG_VIRTUAL, Error, BufferAddressAddress, Int32Address)
ZN_OVERRIDABLE_DEFINE(PacketPeerExtension, put_packet, "core/io/packet_peer.h", METHOD_FLAG_VIRTUAL, Error, ConstBytesAddress, int)
ZN_OVERRIDABLE_DEFINE(PacketPeerExtension, get_max_packet_size, "core/io/packet_peer.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, int)

int PacketPeerExtension::get_available_packet_count() const {
	int ret = 0; // Kept when nothing answers.
	ZN_OVERRIDABLE_CALL(get_available_packet_count, &ret);
	return ret;
}

// The implementation writes the packet's address and size through the two addresses it receives.
// Optional: without an answer it warns once and fails.
Error PacketPeerExtension::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	int32_t size = 0;
	const uint8_t *buffer = nullptr;
	Error ret = FAILED;
	// The implementation fills these locals, not the caller's variables, so the caller's outputs
	// stay untouched when nothing answers. If it answers without writing them, the caller receives
	// null and 0.
	if (!ZN_OVERRIDABLE_CALL(get_packet, &ret, BufferAddressAddress(&buffer), Int32Address(&size))) {
		WARN_ONCE_MSG("PacketPeerExtension::_get_packet_native is unimplemented!");
		return FAILED;
	}
	*r_buffer = buffer;
	r_buffer_size = size;
	return ret;
}

Error PacketPeerExtension::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	Error ret = FAILED;
	// Only the address is passed on. When the call comes from put_var, it points into the encode
	// buffer that the next put_var overwrites, so an implementation that needs the bytes later
	// must copy them.
	if (!ZN_OVERRIDABLE_CALL(put_packet, &ret, ConstBytesAddress(p_buffer), p_buffer_size)) {
		WARN_ONCE_MSG("PacketPeerExtension::_put_packet_native is unimplemented!");
		return FAILED;
	}
	return ret;
}

int PacketPeerExtension::get_max_packet_size() const {
	int ret = 0; // Kept when nothing answers.
	ZN_OVERRIDABLE_CALL(get_max_packet_size, &ret);
	return ret;
}

void PacketPeerExtension::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::add_virtual_method(cls, _qzvirtual__get_available_packet_count_method_info(), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__get_packet_method_info(), { "r_buffer", "r_buffer_size" }), true);
	ClassDB::add_virtual_method(cls, overridable_named(_qzvirtual__put_packet_method_info(), { "p_buffer", "p_buffer_size" }), true);
	ClassDB::add_virtual_method(cls, _qzvirtual__get_max_packet_size_method_info(), true);
}
