// CoreBind::Marshalls: values, raw bytes and text to base64 text and back, for scripts. Values go
// through the engine's binary value encoding; base64 through the crypto core (standard alphabet,
// "=" padding). No state: every call works on its own buffers, on any thread.
#pragma once

#include "core/object/object.h"

namespace CoreBind {

class Marshalls : public Object {
	ZCLASS(Marshalls, Object);

	static Marshalls *singleton;

protected:
	static void _bind_methods();

public:
	static Marshalls *get_singleton() { return singleton; }

	// p_full_objects writes objects whole (class and stored properties) instead of as their id.
	String variant_to_base64(const Variant &p_var, bool p_full_objects = false);
	// Objects written whole come back only with p_allow_objects; ids always come back.
	Variant base64_to_variant(const String &p_str, bool p_allow_objects = false);

	String raw_to_base64(const Vector<uint8_t> &p_arr);
	Vector<uint8_t> base64_to_raw(const String &p_str);

	String utf8_to_base64(const String &p_str);
	// The decoded bytes up to the first zero byte, read as UTF-8.
	String base64_to_utf8(const String &p_str);

	Marshalls();
	~Marshalls() override;
};

} // namespace CoreBind
