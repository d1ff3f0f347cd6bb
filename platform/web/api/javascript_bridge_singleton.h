// The web host classes as scripts name them. Off the web they are inert: every call answers nil,
// null, false or empty, and pwa_update ERR_UNAVAILABLE.
#pragma once

#include "core/object/ref_counted.h"

class JavaScriptObject : public RefCounted {
	ZCLASS(JavaScriptObject, RefCounted);
};

class JavaScriptBridge : public Object {
	ZCLASS(JavaScriptBridge, Object);

	static JavaScriptBridge *singleton;

protected:
	static void _bind_methods();

public:
	static JavaScriptBridge *get_singleton() { return singleton; }

	Variant eval(const String &p_code, bool p_use_global_exec_context = false);
	Ref<JavaScriptObject> get_interface(const String &p_interface);
	Ref<JavaScriptObject> create_callback(const Callable &p_callable);
	bool is_js_buffer(Ref<JavaScriptObject> p_js_obj);
	PackedByteArray js_buffer_to_packed_byte_array(Ref<JavaScriptObject> p_js_obj);
	// "object" (a String or StringName) and the constructor's arguments; an empty object value.
	Variant _create_object_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	void download_buffer(const Vector<uint8_t> &p_arr, const String &p_name, const String &p_mime = "application/octet-stream");
	bool pwa_needs_update() const { return false; }
	Error pwa_update() { return ERR_UNAVAILABLE; }
	void force_fs_sync() {}

	JavaScriptBridge();
	~JavaScriptBridge() override;
};
