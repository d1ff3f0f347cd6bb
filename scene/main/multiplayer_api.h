// MultiplayerAPI: the interface of high-level multiplayer that the scene tree installs and polls
// (remote calls, per-object configurations, peer ids), and MultiplayerAPIExtension, the form whose
// operations a script or a native extension supplies; without them it does nothing.
#pragma once

#include "core/object/overridable_slot.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"

class MultiplayerAPI : public RefCounted {
	ZCLASS(MultiplayerAPI, RefCounted);

	static StringName default_interface;

protected:
	static void _bind_methods();
	Error _rpc_bind(int p_peer, Object *p_object, const StringName &p_method, const Array &p_args);

public:
	enum RPCMode {
		RPC_MODE_DISABLED,
		RPC_MODE_ANY_PEER,
		RPC_MODE_AUTHORITY,
	};

	static void set_default_interface(const StringName &p_interface);
	static StringName get_default_interface();
	// A new object of the default interface class, or a MultiplayerAPIExtension when none is
	// named; an empty reference when the named class gives no MultiplayerAPI.
	static Ref<MultiplayerAPI> create_default_interface();

	virtual Error poll() = 0;
	virtual int get_unique_id() = 0;
	virtual Vector<int> get_peer_ids() = 0;
	virtual Error rpcp(Object *p_obj, int p_peer_id, const StringName &p_method, const Variant **p_arg, int p_argcount) = 0;
	virtual int get_remote_sender_id() = 0;
	virtual Error object_configuration_add(Object *p_object, Variant p_config) = 0;
	virtual Error object_configuration_remove(Object *p_object, Variant p_config) = 0;

	bool is_server() { return get_unique_id() == 1; }

	// ---- The wire form of remote-call values (multiplayer_api_encoding.cpp). With a null buffer
	// the encoders only measure; with one they write at most p_buffer_size bytes and fail with
	// ERR_OUT_OF_MEMORY when the value no longer fits (it may have grown since it was measured).
	// p_allow_object_decoding sends objects in full, and lets the decoders make them.
	static Error encode_and_compress_variant(const Variant &p_variant, uint8_t *r_buffer, int p_buffer_size, int &r_len, bool p_allow_object_decoding);
	static Error decode_and_decompress_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_object_decoding);
	// A run of values with nothing between them; a lone byte array goes raw when r_raw is given.
	static Error encode_and_compress_variants(const Variant **p_variants, int p_count, uint8_t *p_buffer, int p_buffer_size, int &r_len, bool *r_raw, bool p_allow_object_decoding);
	// Fills every element of r_variants (sized by the caller to the values expected).
	static Error decode_and_decompress_variants(Vector<Variant> &r_variants, const uint8_t *p_buffer, int p_len, int &r_len, bool p_raw, bool p_allow_object_decoding);

	MultiplayerAPI() {}
};

class MultiplayerAPIExtension : public MultiplayerAPI {
	ZCLASS(MultiplayerAPIExtension, MultiplayerAPI);

	ZN_OVERRIDABLE(poll)
	ZN_OVERRIDABLE(get_unique_id)
	ZN_OVERRIDABLE(get_peer_ids)
	ZN_OVERRIDABLE(rpc)
	ZN_OVERRIDABLE(get_remote_sender_id)
	ZN_OVERRIDABLE(object_configuration_add)
	ZN_OVERRIDABLE(object_configuration_remove)

public:
	Error poll() override;
	int get_unique_id() override;
	Vector<int> get_peer_ids() override;
	Error rpcp(Object *p_obj, int p_peer_id, const StringName &p_method, const Variant **p_arg, int p_argcount) override;
	int get_remote_sender_id() override;
	Error object_configuration_add(Object *p_object, Variant p_config) override;
	Error object_configuration_remove(Object *p_object, Variant p_config) override;

	MultiplayerAPIExtension() {}
};
