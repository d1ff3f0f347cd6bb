// PacketPeer: the byte-array and Variant forms over the four packet operations, and the
// forwarding of PacketPeerExtension's operations to a script or a native extension.
#include "core/io/packet_peer.h"

#include "core/errors/error_macros.h"
#include "core/io/marshalls.h"
#include "core/io/peer_overrides.h"
#include "core/object/class_db.h"

// ---- PacketPeer

void PacketPeer::set_encode_buffer_max_size(int p_max_size) {
	CHECK_FAIL_MSG(p_max_size < 1024, "Max encode buffer must be at least 1024 bytes");
	CHECK_FAIL_MSG(p_max_size > 256 * 1024 * 1024, "Max encode buffer cannot exceed 256 MiB");
	encode_buffer_max_size = int(next_power_of_2(uint64_t(p_max_size)));
	encode_buffer.clear();
}

Error PacketPeer::get_packet_bytes(Vector<uint8_t> &r_buffer) {
	const uint8_t *buffer = nullptr;
	int buffer_size = 0;
	const Error err = get_packet(&buffer, buffer_size);
	if (err != OK) {
		return err;
	}
	CHECK_FAIL_V(buffer_size < 0, ERR_INVALID_DATA);
	const Error resize_err = r_buffer.resize(buffer_size);
	CHECK_FAIL_V(resize_err != OK, ERR_OUT_OF_MEMORY);
	if (buffer_size > 0) {
		memcpy(r_buffer.ptrw(), buffer, size_t(buffer_size));
	}
	return OK;
}

Error PacketPeer::put_packet_bytes(const Vector<uint8_t> &p_buffer) {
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
	if (encode_buffer.size() < len) {
		// Dropping the old bytes first means the growth copies nothing.
		encode_buffer.clear();
		CHECK_FAIL_V(encode_buffer.resize(int64_t(next_power_of_2(uint64_t(len)))) != OK, ERR_OUT_OF_MEMORY);
	}
	err = encode_variant(p_packet, encode_buffer.ptrw(), int(encode_buffer.size()), len, p_full_objects);
	CHECK_FAIL_V_MSG(err != OK, err, "Error when trying to encode Variant.");
	return put_packet(encode_buffer.ptr(), len);
}

Variant PacketPeer::_bnd_get_var(bool p_allow_objects) {
	Variant value;
	const Error err = get_var(value, p_allow_objects);
	CHECK_FAIL_V(err != OK, Variant());
	return value;
}

Vector<uint8_t> PacketPeer::_get_packet_script() {
	Vector<uint8_t> bytes;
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

const PeerOverride &override_available() {
	static const PeerOverride o("_get_available_packet_count", MethodInfo(Variant::INT, String()), nullptr);
	return o;
}
const PeerOverride &override_get_packet() {
	static const PeerOverride o("_get_packet", MethodInfo(PeerOverride::error_result(), "", PeerOverride::pointer_arg("r_buffer", "const uint8_t *"), PeerOverride::pointer_arg("r_buffer_size", "int32_t")), "PacketPeerExtension::_get_packet_native is unimplemented!");
	return o;
}
const PeerOverride &override_put_packet() {
	static const PeerOverride o("_put_packet", MethodInfo(PeerOverride::error_result(), "", PeerOverride::pointer_arg("p_buffer", "const uint8_t"), PropertyInfo(Variant::INT, "p_buffer_size")), "PacketPeerExtension::_put_packet_native is unimplemented!");
	return o;
}
const PeerOverride &override_max_size() {
	static const PeerOverride o("_get_max_packet_size", MethodInfo(Variant::INT, String()), nullptr);
	return o;
}

} // namespace

int PacketPeerExtension::get_available_packet_count() const {
	int64_t ret = 0;
	if (override_available().call(this, get_available_packet_count_impl, nullptr, nullptr, 0, ret)) {
		return int(ret);
	}
	override_available().report_missing(this);
	return 0;
}

Error PacketPeerExtension::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	int32_t size = 0;
	const uint8_t *buffer = nullptr;
	const uint8_t **buffer_address = &buffer;
	int32_t *size_address = &size;
	const Variant a0 = int64_t(uintptr_t(buffer_address));
	const Variant a1 = int64_t(uintptr_t(size_address));
	const Variant *args[2] = { &a0, &a1 };
	const void *raw[2] = { &buffer_address, &size_address };
	int64_t ret = 0;
	if (override_get_packet().call(this, get_packet_impl, args, raw, 2, ret)) {
		*r_buffer = buffer;
		r_buffer_size = size;
		return Error(ret);
	}
	override_get_packet().report_missing(this);
	return FAILED;
}

Error PacketPeerExtension::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	const int64_t size = p_buffer_size;
	const Variant a0 = int64_t(uintptr_t(p_buffer));
	const Variant a1 = size;
	const Variant *args[2] = { &a0, &a1 };
	const void *raw[2] = { &p_buffer, &size };
	int64_t ret = 0;
	if (override_put_packet().call(this, put_packet_impl, args, raw, 2, ret)) {
		return Error(ret);
	}
	override_put_packet().report_missing(this);
	return FAILED;
}

int PacketPeerExtension::get_max_packet_size() const {
	int64_t ret = 0;
	if (override_max_size().call(this, get_max_packet_size_impl, nullptr, nullptr, 0, ret)) {
		return int(ret);
	}
	override_max_size().report_missing(this);
	return 0;
}

void PacketPeerExtension::_bind_methods() {
	const StringName cls = get_class_static();
	for (const PeerOverride *o : { &override_available(), &override_get_packet(), &override_put_packet(), &override_max_size() }) {
		ClassDB::add_virtual_method(cls, o->info, true);
	}
}
