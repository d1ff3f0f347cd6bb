// The binary value encoding: one Variant as a little-endian byte sequence and back. Files, peers,
// settings, script token streams and packed data containers all store values in this form, so a
// value written by encode_variant must come back from decode_variant byte for byte.
// Objects travel as their 64-bit id (read back as an EncodedObjectAsID placeholder) or, when the
// caller asks for it, in full: class name plus stored properties. A reader that is not allowed to
// make objects instantiates nothing and loads no script, whatever the bytes say.
#pragma once

#include "core/object/ref_counted.h"
#include "core/variant/variant.h"

// What a reader gets for an object that was sent by id: the id alone. It never looks up, keeps
// alive or refers to the object it names.
class EncodedObjectAsID : public RefCounted {
	ZCLASS(EncodedObjectAsID, RefCounted);

	ObjectID id;

protected:
	static void _bind_methods();

public:
	void set_object_id(ObjectID p_id) { id = p_id; }
	ObjectID get_object_id() const { return id; }

	EncodedObjectAsID() {}
};

// The header word of every encoded value: the type code in bits 0-7, flags above it.
constexpr uint32_t ENCODE_TYPE_MASK = 0xFF;
// INT, FLOAT and the real-valued types: the numbers of the payload are 64 bits wide.
constexpr uint32_t ENCODE_FLAG_64 = 1 << 16;
// OBJECT: the payload is the object's id, not its class and properties.
constexpr uint32_t ENCODE_FLAG_OBJECT_AS_ID = 1 << 16;
// ARRAY: bits 16-17 say how the element type is described; DICTIONARY: bits 16-17 the key type,
// bits 18-19 the value type.
constexpr uint32_t ENCODE_CONTAINER_KIND_SHIFT = 16;
constexpr uint32_t ENCODE_CONTAINER_VALUE_KIND_SHIFT = 18;
constexpr uint32_t ENCODE_CONTAINER_KIND_MASK = 0x3;

// How a typed container's element (key, value) type follows the header: nothing, a type code,
// a class name or a script path.
enum ContainerKind : uint32_t {
	CONTAINER_KIND_NONE = 0,
	CONTAINER_KIND_BUILTIN = 1,
	CONTAINER_KIND_CLASS_NAME = 2,
	CONTAINER_KIND_SCRIPT = 3,
};

// NODE_PATH payload flags.
constexpr uint32_t NODE_PATH_FLAG_ABSOLUTE = 1;
// The stream holds one subname more than the subname count says (older writers).
constexpr uint32_t NODE_PATH_FLAG_EXTRA_SUBNAME = 2;

// Measures or writes the encoding of p_variant. With a null r_buffer nothing is written and r_len
// receives the length; with a buffer of p_buffer_size bytes the encoding is written from its start
// and r_len receives the bytes written. A value that does not fit (an object whose properties
// changed since the measuring pass, say) fails with ERR_OUT_OF_MEMORY without writing past the
// buffer; so does a value whose encoding would exceed 2 GiB. p_full_objects writes objects with
// their class and stored properties instead of their id. After an error the buffer's contents and
// r_len mean nothing.
Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int p_buffer_size, int &r_len, bool p_full_objects = false, int p_depth = 0);

// Both passes of encode_variant into r_bytes, sized exactly; r_bytes is empty after an error.
Error encode_variant_to_bytes(const Variant &p_variant, Vector<uint8_t> &r_bytes, bool p_full_objects = false);

// Reads one value from the first p_len bytes of p_buffer. On success the value is stored in
// r_variant and, when r_len is given, the bytes it occupies (its payload fill included, even when
// the input stops before the fill of a trailing byte array) are stored there. On failure the
// error is returned and r_variant is left as it was. Without p_allow_objects an object sent in
// full is refused (ERR_UNAUTHORIZED), no class named by the data is instantiated and no script
// is loaded.
Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len = nullptr, bool p_allow_objects = false, int p_depth = 0);
