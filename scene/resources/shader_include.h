// ShaderInclude: a shared block of shading-language text that shaders and other includes pull in with
// `#include`. This form keeps the code and the resource path under which it was loaded; the
// preprocessor reads both.
#pragma once

#include "core/io/resource.h"

class ShaderInclude;

// Include references hash by the identity of the object they hold.
template <>
struct HashMapHasherFor<Ref<ShaderInclude>> {
	static uint32_t hash(const Ref<ShaderInclude> &p_ref) { return hash_uint64_to_32(uint64_t(uintptr_t(p_ref.ptr()))); }
};

class ShaderInclude : public Resource {
	ZCLASS(ShaderInclude, Resource);

	String code;

protected:
	static void _bind_methods();

public:
	void set_code(const String &p_code);
	String get_code() const { return code; }
};
