// MultiplayerPeer: the id generator and the script surface; MultiplayerPeerExtension: each
// operation forwarded to its overridable, packets adapted between the byte-array form of scripts
// and the address form of native code.
#include "scene/main/multiplayer_peer.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/os/os.h"
#include "core/templates/hashfuncs.h"

// The two enumerations cross as integers filed under their script names.
template <>
struct OverridableType<MultiplayerPeer::TransferMode> : overridable_detail::EnumType<MultiplayerPeer::TransferMode> {
	// Script signatures carry the enumeration's own class info here, so an argument or result of
	// this type is described as that enumeration rather than as a bare integer.
	static PropertyInfo info() { return GetTypeInfo<MultiplayerPeer::TransferMode>::get_class_info(); }
};
template <>
struct OverridableType<MultiplayerPeer::ConnectionStatus> : overridable_detail::EnumType<MultiplayerPeer::ConnectionStatus> {
	static PropertyInfo info() { return GetTypeInfo<MultiplayerPeer::ConnectionStatus>::get_class_info(); }
};
// ---- MultiplayerPeer

uint32_t MultiplayerPeer::mix_unique_id(uint32_t p_ticks, uint32_t p_unix_time, uint32_t p_user_dir_hash, uint32_t p_peer_address, uint32_t p_local_address) {
	// Each step's result seeds the next, so the order of the five inputs is part of the result:
	// exchanging the time and the folder hash, for instance, gives another id.
	uint32_t hash = hash_murmur3_one_32(p_ticks, 0x7F07C65);
	hash = hash_murmur3_one_32(p_unix_time, hash);
	hash = hash_murmur3_one_32(p_user_dir_hash, hash);
	hash = hash_murmur3_one_32(p_peer_address, hash);
	hash = hash_murmur3_one_32(p_local_address, hash);
	// With bit 31 cleared the id stays non-negative when it passes through the int parameters and
	// results used for peer ids. A finalised value of 0x80000001 becomes 1 here, which
	// generate_unique_id then rejects.
	return hash_fmix32(hash) & 0x7FFFFFFF;
}

uint32_t MultiplayerPeer::generate_unique_id() const {
	const OS *os = OS::get_singleton();
	// 0 and 1 are broadcast and the server; each new pass differs in its tick count.
	uint32_t hash = 0;
	// Starting from 0 guarantees at least one pass. A result of 0 or 1 sends the loop round again,
	// and any other value ends it.
	while (hash < 2) {
		// The time goes through int64_t so that narrowing to 32 bits wraps modulo 2^32; converting
		// a floating-point value too large for uint32_t directly would be undefined. The two
		// addresses, this object and a local on the stack, keep their low 32 bits alone on a
		// 64-bit platform.
		hash = mix_unique_id(uint32_t(os->get_ticks_usec()), uint32_t(int64_t(os->get_unix_time())), os->get_user_data_dir().hash(),
				uint32_t(uintptr_t(this)), uint32_t(uintptr_t(&hash)));
	}
	return hash;
}

void MultiplayerPeer::_bind_methods() {
	const StringName cls = get_class_static();
	// Calls through pointers to virtual members dispatch on the object's real type, so these
	// bindings reach the overrides of a derived transport, including those of
	// MultiplayerPeerExtension.
	ClassDB::bind_method("set_transfer_channel", &MultiplayerPeer::set_transfer_channel);
	ClassDB::bind_method("get_transfer_channel", &MultiplayerPeer::get_transfer_channel);
	ClassDB::bind_method("set_transfer_mode", &MultiplayerPeer::set_transfer_mode);
	ClassDB::bind_method("get_transfer_mode", &MultiplayerPeer::get_transfer_mode);
	ClassDB::bind_method("set_target_peer", &MultiplayerPeer::set_target_peer);
	ClassDB::bind_method("get_packet_peer", &MultiplayerPeer::get_packet_peer);
	ClassDB::bind_method("get_packet_channel", &MultiplayerPeer::get_packet_channel);
	ClassDB::bind_method("get_packet_mode", &MultiplayerPeer::get_packet_mode);
	ClassDB::bind_method("poll", &MultiplayerPeer::poll);
	ClassDB::bind_method("close", &MultiplayerPeer::close);
	// The trailing false is the script-side default for p_force and has to match the default in
	// the C++ declaration.
	ClassDB::bind_method("disconnect_peer", &MultiplayerPeer::disconnect_peer, false);
	ClassDB::bind_method("get_connection_status", &MultiplayerPeer::get_connection_status);
	ClassDB::bind_method("get_unique_id", &MultiplayerPeer::get_unique_id);
	ClassDB::bind_method("generate_unique_id", &MultiplayerPeer::generate_unique_id);
	ClassDB::bind_method("set_refuse_new_connections", &MultiplayerPeer::set_refuse_new_connections);
	ClassDB::bind_method("is_refusing_new_connections", &MultiplayerPeer::is_refusing_new_connections);
	ClassDB::bind_method("is_server_relay_supported", &MultiplayerPeer::is_server_relay_supported);

	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "refuse_new_connections"), "set_refuse_new_connections", "is_refusing_new_connections");
	// The hint's labels are listed in the order of the enumeration's values: 0 is Unreliable, 1
	// Unreliable Ordered and 2 Reliable. Reordering either one alone would make an editor store
	// the wrong mode.
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "transfer_mode", PROPERTY_HINT_ENUM, "Unreliable,Unreliable Ordered,Reliable"), "set_transfer_mode", "get_transfer_mode");
	ClassDB::add_property(cls, PropertyInfo(Variant::INT, "transfer_channel", PROPERTY_HINT_RANGE, "0,255,1"), "set_transfer_channel", "get_transfer_channel");

	ClassDB::bind_integer_constant(cls, "ConnectionStatus", "CONNECTION_DISCONNECTED", CONNECTION_DISCONNECTED);
	ClassDB::bind_integer_constant(cls, "ConnectionStatus", "CONNECTION_CONNECTING", CONNECTION_CONNECTING);
	ClassDB::bind_integer_constant(cls, "ConnectionStatus", "CONNECTION_CONNECTED", CONNECTION_CONNECTED);
	// The two target ids are plain integer constants of the class and not members of an
	// enumeration, so they are bound without an enumeration name.
	ClassDB::bind_integer_constant(cls, StringName(), "TARGET_PEER_BROADCAST", TARGET_PEER_BROADCAST);
	ClassDB::bind_integer_constant(cls, StringName(), "TARGET_PEER_SERVER", TARGET_PEER_SERVER);
	ClassDB::bind_integer_constant(cls, "TransferMode", "TRANSFER_MODE_UNRELIABLE", TRANSFER_MODE_UNRELIABLE);
	ClassDB::bind_integer_constant(cls, "TransferMode", "TRANSFER_MODE_UNRELIABLE_ORDERED", TRANSFER_MODE_UNRELIABLE_ORDERED);
	ClassDB::bind_integer_constant(cls, "TransferMode", "TRANSFER_MODE_RELIABLE", TRANSFER_MODE_RELIABLE);

	ClassDB::add_signal(cls, MethodInfo("peer_connected", PropertyInfo(Variant::INT, "id")));
	ClassDB::add_signal(cls, MethodInfo("peer_disconnected", PropertyInfo(Variant::INT, "id")));
}

// ---- MultiplayerPeerExtension

namespace {
// The pointee names the packet operations' address arguments are described with.
struct MultiplayerConstBytePointerTag {
	static constexpr const char *name = "const uint8_t *";
};
using PacketAddressAddress = NativeAddress<MultiplayerConstBytePointerTag>;
constexpr const char *multiplayer_peer_file = "scene/main/multiplayer_peer";
// The flag sets used by the definitions below. The packet operations are optional because each has
// two forms and one is enough; get_packet and put_packet warn for themselves when neither answers.
// The const variants go with the const getters.
constexpr uint32_t required = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED;
constexpr uint32_t required_const = METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED | METHOD_FLAG_CONST;
constexpr uint32_t optional = METHOD_FLAG_VIRTUAL;
constexpr uint32_t optional_const = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
} // namespace

// Each definition gives the name, the flags, the result type and then the argument types, which
// must agree with what the forwarding method below passes. It also yields the record whose
// get_name() the packet methods use to look for a script method.
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_packet, multiplayer_peer_file, optional, Error, PacketAddressAddress, Int32Address)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_packet_script, multiplayer_peer_file, optional, PackedByteArray)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, put_packet, multiplayer_peer_file, optional, Error, ConstBytesAddress, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, put_packet_script, multiplayer_peer_file, optional, Error, PackedByteArray)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_available_packet_count, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_max_packet_size, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, set_refuse_new_connections, multiplayer_peer_file, optional, void, bool)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, is_refusing_new_connections, multiplayer_peer_file, optional_const, bool)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, is_server_relay_supported, multiplayer_peer_file, optional_const, bool)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, set_transfer_channel, multiplayer_peer_file, required, void, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_transfer_channel, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, set_transfer_mode, multiplayer_peer_file, required, void, MultiplayerPeer::TransferMode)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_transfer_mode, multiplayer_peer_file, required_const, MultiplayerPeer::TransferMode)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, set_target_peer, multiplayer_peer_file, required, void, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_packet_peer, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_packet_mode, multiplayer_peer_file, required_const, MultiplayerPeer::TransferMode)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_packet_channel, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, is_server, multiplayer_peer_file, required_const, bool)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, poll, multiplayer_peer_file, required, void)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, close, multiplayer_peer_file, required, void)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, disconnect_peer, multiplayer_peer_file, required, void, int, bool)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_unique_id, multiplayer_peer_file, required_const, int)
ZN_OVERRIDABLE_DEFINE(MultiplayerPeerExtension, get_connection_status, multiplayer_peer_file, required_const, MultiplayerPeer::ConnectionStatus)

Error MultiplayerPeerExtension::get_packet(const uint8_t **r_buffer, int &r_buffer_size) {
	// The address form is native code's alone: a script cannot write through the two addresses it
	// would be handed, so an answer from one would leave the outputs unset. The outputs are preset
	// and copied out only after the extension answered.
	const uint8_t *buffer = nullptr;
	// The size is received in an exact 32-bit local because that is the type whose address is
	// handed out; the caller's int is written afterwards.
	int32_t size = 0;
	Error ret = FAILED;
	// Native code is asked first, and its answer is final even when it is an error: the script
	// form is not tried after it. An extension that returns an error without writing anything
	// leaves the caller with a null buffer and size 0.
	if (ZN_OVERRIDABLE_CALL_EXTENSION(get_packet, &ret, PacketAddressAddress(&buffer), Int32Address(&size))) {
		*r_buffer = buffer;
		r_buffer_size = size;
		return ret;
	}

	PackedByteArray packet;
	if (!ZN_OVERRIDABLE_CALL(get_packet_script, &packet)) {
		// A script that has the method but could not be called fails without the warning.
		ScriptInstance *instance = get_script_instance();
		// The record supplies the name the script would have to define. The warning is for the
		// case where no script is attached or the attached one lacks that method.
		if (instance == nullptr || !instance->has_method(_qzvirtual__get_packet_script_record().get_name())) {
			WARN_ONCE_MSG("MultiplayerPeerExtension::_get_packet_native is unimplemented!");
		}
		// FAILED means that nothing answered, while ERR_UNAVAILABLE below means that a script
		// answered but had no packet. In both cases the caller's outputs are left as they were.
		return FAILED;
	}
	// The bytes must outlive this call, so the array is kept in the member before its address is
	// given out. From here on the address from the previous script packet must not be used, even
	// if the new array turns out to be empty.
	script_buffer = packet;
	// An empty array stands for no packet, so a script has no way to deliver a packet of length
	// zero through this form.
	if (script_buffer.is_empty()) {
		return ERR_UNAVAILABLE;
	}
	*r_buffer = script_buffer.ptr();
	r_buffer_size = int(script_buffer.size());
	return OK;
}

Error MultiplayerPeerExtension::put_packet(const uint8_t *p_buffer, int p_buffer_size) {
	// A negative size must be stopped before the copy below: converted to size_t, -1 would become
	// the largest possible length. Zero is allowed and reaches the override as an empty packet.
	CHECK_FAIL_V(p_buffer_size < 0, ERR_INVALID_PARAMETER);
	Error ret = FAILED;
	if (ZN_OVERRIDABLE_CALL_EXTENSION(put_packet, &ret, ConstBytesAddress(p_buffer), p_buffer_size)) {
		return ret;
	}

	ScriptInstance *instance = get_script_instance();
	// Looked up before the call because it decides two things: whether copying the bytes is
	// worthwhile, and whether a failed call deserves the warning about a missing implementation.
	const bool script_has_form = instance != nullptr && instance->has_method(_qzvirtual__put_packet_script_record().get_name());
	PackedByteArray packet;
	// The copy is made when something could take it: a script with the method, or a native
	// extension that may supply the byte-array form. Otherwise the call below goes out with an
	// empty array, and no memory is spent on a packet nobody receives.
	if (script_has_form || _get_extension() != nullptr) {
		CHECK_FAIL_V(packet.resize(p_buffer_size) != OK, ERR_OUT_OF_MEMORY);
		// memcpy needs valid pointers even for a length of zero, and an empty packet may come with
		// a null address.
		if (p_buffer_size > 0) {
			memcpy(packet.ptrw(), p_buffer, size_t(p_buffer_size));
		}
	}
	// When the call is not answered, the result is FAILED whatever ret holds. As in get_packet, a
	// script that has the method but could not be called gets no warning.
	if (!ZN_OVERRIDABLE_CALL(put_packet_script, &ret, packet)) {
		if (!script_has_form) {
			WARN_ONCE_MSG("MultiplayerPeerExtension::_put_packet_native is unimplemented!");
		}
		return FAILED;
	}
	return ret;
}

// Each remaining operation: the override's answer, or the value given when nothing answers (a
// required virtual has reported its missing override once by then).
int MultiplayerPeerExtension::get_available_packet_count() const {
	// With no answer the count is 0, so a caller that reads packets while the count is positive
	// does not start.
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_available_packet_count, &ret);
	return ret;
}

int MultiplayerPeerExtension::get_max_packet_size() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_max_packet_size, &ret);
	return ret;
}

void MultiplayerPeerExtension::set_refuse_new_connections(bool p_enable) {
	// An override that answers replaces the base setter entirely, so the base field is written
	// only when there is none.
	if (!ZN_OVERRIDABLE_CALL_VOID(set_refuse_new_connections, p_enable)) {
		MultiplayerPeer::set_refuse_new_connections(p_enable);
	}
}

bool MultiplayerPeerExtension::is_refusing_new_connections() const {
	// The base flag is the starting value, which makes the pair work with no overrides at all: the
	// setter stores true in the base and this returns it. If the setter alone is overridden, the
	// base field is not updated by it, so this getter needs an override as well.
	bool ret = MultiplayerPeer::is_refusing_new_connections();
	ZN_OVERRIDABLE_CALL(is_refusing_new_connections, &ret);
	return ret;
}

bool MultiplayerPeerExtension::is_server_relay_supported() const {
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_server_relay_supported, &ret);
	return ret;
}

void MultiplayerPeerExtension::set_transfer_channel(int p_channel) {
	// There is no fallback to the base field. Without overrides, setting channel 3 and reading it
	// back gives 0.
	ZN_OVERRIDABLE_CALL_VOID(set_transfer_channel, p_channel);
}

int MultiplayerPeerExtension::get_transfer_channel() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_transfer_channel, &ret);
	return ret;
}

void MultiplayerPeerExtension::set_transfer_mode(TransferMode p_mode) {
	ZN_OVERRIDABLE_CALL_VOID(set_transfer_mode, p_mode);
}

MultiplayerPeer::TransferMode MultiplayerPeerExtension::get_transfer_mode() const {
	// With no answer the mode is TRANSFER_MODE_UNRELIABLE, the first value of the enumeration. The
	// base field, which starts as reliable, is not consulted.
	TransferMode ret = TRANSFER_MODE_UNRELIABLE;
	ZN_OVERRIDABLE_CALL(get_transfer_mode, &ret);
	return ret;
}

void MultiplayerPeerExtension::set_target_peer(int p_peer_id) {
	ZN_OVERRIDABLE_CALL_VOID(set_target_peer, p_peer_id);
}

int MultiplayerPeerExtension::get_packet_peer() const {
	// 0 is the broadcast id and belongs to no single peer, so a missing answer cannot be taken for
	// a real sender.
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_packet_peer, &ret);
	return ret;
}

MultiplayerPeer::TransferMode MultiplayerPeerExtension::get_packet_mode() const {
	TransferMode ret = TRANSFER_MODE_UNRELIABLE;
	ZN_OVERRIDABLE_CALL(get_packet_mode, &ret);
	return ret;
}

int MultiplayerPeerExtension::get_packet_channel() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_packet_channel, &ret);
	return ret;
}

bool MultiplayerPeerExtension::is_server() const {
	// The role is asked of the override and not worked out from get_unique_id(), so an
	// implementation has to keep the two in agreement: a server has the id 1.
	bool ret = false;
	ZN_OVERRIDABLE_CALL(is_server, &ret);
	return ret;
}

void MultiplayerPeerExtension::poll() {
	ZN_OVERRIDABLE_CALL_VOID(poll);
}

void MultiplayerPeerExtension::close() {
	ZN_OVERRIDABLE_CALL_VOID(close);
}

void MultiplayerPeerExtension::disconnect_peer(int p_peer, bool p_force) {
	// Both arguments are passed on. A C++ caller that leaves out p_force sends false, by the
	// default in the declaration.
	ZN_OVERRIDABLE_CALL_VOID(disconnect_peer, p_peer, p_force);
}

int MultiplayerPeerExtension::get_unique_id() const {
	int ret = 0;
	ZN_OVERRIDABLE_CALL(get_unique_id, &ret);
	return ret;
}

MultiplayerPeer::ConnectionStatus MultiplayerPeerExtension::get_connection_status() const {
	// A transport that gives no answer counts as disconnected, so code waiting for
	// CONNECTION_CONNECTED does not go ahead.
	ConnectionStatus ret = CONNECTION_DISCONNECTED;
	ZN_OVERRIDABLE_CALL(get_connection_status, &ret);
	return ret;
}

void MultiplayerPeerExtension::_bind_methods() {
	// Only the two defaults are recorded: the overridables are found by name alone.
	const StringName cls = get_class_static();
	// These match the starting values of the base fields, reliable (2) and channel 0. The recorded
	// mode differs from what get_transfer_mode returns when no override answers, which is
	// unreliable (0).
	ClassDB::set_default_value(cls, "transfer_mode", int(TRANSFER_MODE_RELIABLE));
	ClassDB::set_default_value(cls, "transfer_channel", 0);
}
