// The binary value encoding: the writer measures or fills a caller's buffer, never past the size it
// was given; the reader tests every fixed-size piece, count and string length against what is
// left before it reads or allocates, so damaged input fails with an error instead of being misread.
#include "core/io/marshalls.h"

#include "core/io/resource_loader.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "core/variant/array.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant_internal.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

// Both accessors are bound under the names that add_property then refers to, so the strings in the
// three calls must stay in step. Exposing the id as an INT property lets generic property code
// read and write it like any other value.
void EncodedObjectAsID::_bind_methods() {
	ClassDB::bind_method("set_object_id", &EncodedObjectAsID::set_object_id);
	ClassDB::bind_method("get_object_id", &EncodedObjectAsID::get_object_id);
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "object_id"), "set_object_id", "get_object_id");
}

// The class given to object-typed containers and to their elements when objects do not travel in
// full.
static const char *const PLACEHOLDER_CLASS = "EncodedObjectAsID";

// Element-count and length tests, written out so that the report shows the failed bound.
#define CHECK_COUNT_SIZE_V(m_count, m_size, m_retval) \
	CHECK_FAIL_V(((int32_t)(m_count)) < 0 || ((int32_t)(m_size)) <= 0 || ((int32_t)(m_count)) > 2147483647 / ((int32_t)(m_size)), m_retval)
// The fill is subtracted from the limit instead of added to the length, so the test itself cannot
// overflow. With a fill of 2, a length of 2147483646 is above 2147483645 and fails.
#define CHECK_LENGTH_SUM_V(m_length, m_fill, m_retval) \
	CHECK_FAIL_V(((int32_t)(m_fill)) < 0 || ((int32_t)(m_length)) < 0 || ((int32_t)(m_length)) > 2147483647 - ((int32_t)(m_fill)), m_retval)

namespace {

// ---- Little-endian fields, byte by byte whatever the host.

uint32_t read_u32(const uint8_t *p_at) {
	// Each byte is widened to unsigned before its shift; a plain uint8_t would promote to signed
	// int, and a top byte of 0x80 or more would shift into the sign bit. Bytes 01 02 00 00 give 1
	// + 2 * 256 = 513.
	return uint32_t(p_at[0]) | (uint32_t(p_at[1]) << 8) | (uint32_t(p_at[2]) << 16) | (uint32_t(p_at[3]) << 24);
}

// The low 32-bit half comes first, matching put_u64. The caller must have checked that 8 bytes are
// left.
uint64_t read_u64(const uint8_t *p_at) {
	return uint64_t(read_u32(p_at)) | (uint64_t(read_u32(p_at + 4)) << 32);
}

// The bits are copied with memcpy because reading a uint32_t through a float pointer would break
// the aliasing rules. The bit pattern, including a NaN payload, is carried over unchanged into the
// value's storage.
float read_f32(const uint8_t *p_at) {
	const uint32_t bits = read_u32(p_at);
	float value;
	memcpy(&value, &bits, sizeof(value));
	return value;
}

// The 64-bit counterpart of read_f32: the integer is assembled first, then its bits are copied
// into a double.
double read_f64(const uint8_t *p_at) {
	const uint64_t bits = read_u64(p_at);
	double value;
	memcpy(&value, &bits, sizeof(value));
	return value;
}

// A double narrowed to a float as IEEE rounding does it; magnitudes past the float range become
// infinities instead of an out-of-range conversion.
float narrow_to_float(double p_value) {
	// Halfway between FLT_MAX and 2^128: from here on, round-to-nearest-even gives infinity.
	constexpr double overflow_limit = 0x1.ffffffp127;
	// The bounds are inclusive because the halfway value itself already rounds to infinity.
	// Doubles between FLT_MAX and this limit fall through and round down to FLT_MAX.
	if (p_value >= overflow_limit) {
		return INFINITY;
	}
	if (p_value <= -overflow_limit) {
		return -INFINITY;
	}
	// NaN fails both comparisons above and arrives here, where the conversion keeps it a NaN.
	return float(p_value);
}

// ---- Writer

// The output cursor. While measuring there is no buffer and only the length grows; while writing
// nothing goes past the capacity: the first piece that does not fit marks the output overflowed.
struct Writer {
	// Null selects the measuring pass. Both passes run the same encoding code, which is what keeps
	// the measured length equal to the written one for an unchanged value.
	uint8_t *buffer = nullptr;
	// Consulted only when there is a buffer, so its zero during measuring does not count as an
	// overflow.
	int64_t capacity = 0;
	// Keeps growing after an overflow too. It is 64-bit so that a result above 2 GiB is counted
	// correctly and can be rejected at the end.
	int64_t length = 0;
	// Once set it stays set. Otherwise a later, smaller piece could still fit and would be written
	// after a gap.
	bool overflowed = false;

	// Every field ends up here, so this is the single place where the capacity is enforced.
	// Callers do not look at the overflow themselves; encode_variant tests the flag once the whole
	// value has been walked.
	void put_bytes(const void *p_data, int64_t p_count) {
		if (buffer) {
			// The room left is computed by subtraction. It cannot be negative here, because the
			// length passes the capacity only after the flag is set, and the flag is tested first.
			if (overflowed || p_count > capacity - length) {
				overflowed = true;
			} else if (p_count > 0) {
				// Reached only for a positive count, so an empty array with a null data pointer is
				// not handed to memcpy.
				memcpy(buffer + length, p_data, size_t(p_count));
			}
		}
		length += p_count;
	}
	// While measuring: p_count bytes that the writing pass will put.
	void count_bytes(int64_t p_count) { length += p_count; }
	// Writes in pieces of up to 4 bytes from a static block. For padding, an output length of 6
	// asks for (4 - 6 % 4) % 4 = 2 bytes, and a length of 8 asks for none thanks to the outer
	// remainder.
	void put_zeros(int64_t p_count) {
		static const uint8_t zeros[4] = {};
		while (p_count > 0) {
			const int64_t chunk = p_count < 4 ? p_count : 4;
			put_bytes(zeros, chunk);
			p_count -= chunk;
		}
	}
	// Zero bytes up to the next multiple of 4 of the whole output.
	void pad_to_4() { put_zeros((4 - length % 4) % 4); }
	// The bytes are split out by shifts, so the output is the same on big-endian hosts. This
	// mirrors read_u32.
	void put_u32(uint32_t p_value) {
		const uint8_t bytes[4] = { uint8_t(p_value), uint8_t(p_value >> 8), uint8_t(p_value >> 16), uint8_t(p_value >> 24) };
		put_bytes(bytes, 4);
	}
	// Low half first, as read_u64 expects. The two halves are separate pieces, so a buffer may run
	// out between them, which the overflow flag then reports.
	void put_u64(uint64_t p_value) {
		put_u32(uint32_t(p_value));
		put_u32(uint32_t(p_value >> 32));
	}
	void put_f32(float p_value) {
		uint32_t bits;
		memcpy(&bits, &p_value, sizeof(bits));
		put_u32(bits);
	}
	void put_f64(double p_value) {
		uint64_t bits;
		memcpy(&bits, &p_value, sizeof(bits));
		put_u64(bits);
	}
	// Reals go out as 32-bit floats whatever the width of real_t. That is why the vector and
	// matrix types below do not set ENCODE_FLAG_64, although the reader accepts the wide form for
	// them.
	void put_reals(const real_t *p_values, int p_count) {
		for (int i = 0; i < p_count; i++) {
			put_f32(float(p_values[i]));
		}
	}
};

// The byte count String::utf8 gives for a text, without making the copy; -1 when a code point
// past U+1FFFFF is met (the conversion reports those, so the caller converts as it writes).
int64_t measured_utf8_length(const String &p_string) {
	const char32_t *chars = p_string.get_data();
	const int length = p_string.length();
	int64_t total = 0;
	for (int i = 0; i < length; i++) {
		const char32_t c = chars[i];
		// The limits are those of UTF-8 sequence lengths: U+0041 takes 1 byte, U+00E9 takes 2,
		// U+20AC takes 3 and U+1F600 takes 4. They must agree with what the conversion writes, or
		// the measured buffer would have the wrong size.
		if (c <= 0x7f) {
			total += 1;
		} else if (c <= 0x7ff) {
			total += 2;
		} else if (c <= 0xffff) {
			total += 3;
		} else if (c <= 0x1fffff) {
			total += 4;
		} else {
			return -1;
		}
	}
	return total;
}

// A 32-bit length, the text's UTF-8 bytes (with a terminating zero byte counted and stored when
// p_with_terminator), zero fill. The measuring pass only counts the bytes.
void put_utf8_text(const String &p_string, Writer &w, bool p_with_terminator) {
	const int64_t terminator = p_with_terminator ? 1 : 0;
	// Measuring avoids allocating a converted copy. The three calls must advance the length
	// exactly as the writing branch below does: 4 bytes, the text with its terminator, then the
	// fill.
	if (!w.buffer) {
		const int64_t length = measured_utf8_length(p_string);
		if (length >= 0) {
			w.put_u32(uint32_t(length + terminator));
			w.count_bytes(length + terminator);
			w.pad_to_4();
			return;
		}
	}
	// Used by the writing pass, and by the measuring pass when the length could not be computed;
	// without a buffer put_bytes only counts.
	const CharString utf8 = p_string.utf8();
	w.put_u32(uint32_t(utf8.length() + terminator));
	// With a terminator the count reaches one byte past the text, which takes in the zero that
	// ends the CharString. "ab" is then stored as the length 3, the bytes a, b, 0 and one fill
	// byte, 8 bytes in total.
	w.put_bytes(utf8.get_data(), utf8.length() + terminator);
	w.pad_to_4();
}

// Length, UTF-8 bytes, zero fill.
void encode_string(const String &p_string, Writer &w) {
	// The stored length excludes the fill: "abcde" takes 4 bytes of length, 5 of text and 3 of
	// fill, 12 in total. An empty string is just the 4 zero bytes of its length.
	put_utf8_text(p_string, w, false);
}

// Chooses the kind that goes into the value's header. Its branches must match those of
// encode_container_type, because the reader uses the kind alone to decide what follows. A script
// type without full objects is announced as a class name, since the placeholder class is what gets
// written.
ContainerKind container_kind(const ContainerElementType &p_type, bool p_full_objects) {
	if (p_type.type == Variant::NIL) {
		return CONTAINER_KIND_NONE;
	}
	// The script is tested before the class name because a scripted type can carry both, as
	// decode_container_type itself sets them; the script is the more specific one.
	if (p_type.script.is_valid()) {
		return p_full_objects ? CONTAINER_KIND_SCRIPT : CONTAINER_KIND_CLASS_NAME;
	}
	if (p_type.class_name != StringName()) {
		return CONTAINER_KIND_CLASS_NAME;
	}
	return CONTAINER_KIND_BUILTIN;
}

// Writes the payload that belongs to the kind from container_kind: nothing for an untyped
// container, a script path, a class name, or the type number. It is called after the header and
// before the element count.
Error encode_container_type(const ContainerElementType &p_type, Writer &w, bool p_full_objects) {
	if (p_type.type == Variant::NIL) {
		return OK;
	}
	if (p_type.script.is_valid()) {
		if (p_full_objects) {
			const String path = p_type.script->get_path();
			CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://"), ERR_UNAVAILABLE, "Failed to encode a path to a custom script for a container type.");
			encode_string(path, w);
		} else {
			encode_string(PLACEHOLDER_CLASS, w);
		}
		return OK;
	}
	if (p_type.class_name != StringName()) {
		encode_string(p_full_objects ? String(p_type.class_name) : String(PLACEHOLDER_CLASS), w);
		return OK;
	}
	// What remains is a type with neither script nor class, so its number says everything.
	w.put_u32(uint32_t(p_type.type));
	return OK;
}

// Declared ahead because containers and objects recurse into it through encode_nested.
Error encode_value(const Variant &p_variant, Writer &w, bool p_full_objects, int p_depth);

// One nested value (element, key, value, property value) at the next depth.
Error encode_nested(const Variant &p_variant, Writer &w, bool p_full_objects, int p_depth) {
	// The span is taken from the length, which grows in both passes, so the alignment test below
	// also works while measuring.
	const int64_t start = w.length;
	const Error err = encode_value(p_variant, w, p_full_objects, p_depth + 1);
	CHECK_FAIL_V(err, err);
	const int64_t len = w.length - start;
	// Every encoded value fills a whole number of 4-byte units. Padding is worked out from the
	// total output length, so a value that broke this would shift the fill of all strings after it
	// and the reader would lose its place.
	CHECK_FAIL_V(len % 4, ERR_BUG);
	return OK;
}

// Writes either a bare 64-bit instance id or the class name, the number of stored properties, and
// name and value pairs. The id form matches the ENCODE_FLAG_OBJECT_AS_ID bit that encode_value has
// already put in the header.
Error encode_object(Object *obj, Writer &w, bool p_full_objects, int p_depth) {
	if (!p_full_objects) {
		w.put_u64(uint64_t(obj->get_instance_id()));
		return OK;
	}
	// The reader has to create the object from its class name, so a class that cannot be
	// instantiated is refused here, before anything of the object is written.
	CHECK_FAIL_V(!ClassDB::can_instantiate(obj->get_class()), ERR_INVALID_PARAMETER);
	encode_string(obj->get_class(), w);

	List<PropertyInfo> properties;
	obj->get_property_list(&properties);
	// The count precedes the properties in the output, so it takes a pass of its own. Both loops
	// must apply the same storage test, or the reader would expect the wrong number of pairs.
	uint32_t stored = 0;
	for (const PropertyInfo &E : properties) {
		if (E.usage & PROPERTY_USAGE_STORAGE) {
			stored++;
		}
	}
	w.put_u32(stored);

	static const StringName script_name("script");
	for (const PropertyInfo &E : properties) {
		if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
			continue;
		}
		encode_string(E.name, w);
		Variant value;
		if (E.name == script_name) {
			// The script travels as the path it is loaded from.
			const Script *script = Object::down_cast<Script>(obj->get_script().get_validated_object());
			// With no script the value stays nil, and the pair is still written because it has
			// been counted.
			if (script) {
				const String path = script->get_path();
				CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://"), ERR_UNAVAILABLE, "Failed to encode a path to a custom script.");
				value = path;
			}
		} else {
			value = obj->get(E.name);
		}
		// Property values are nested values too, so an object that refers back to itself ends at
		// the depth limit instead of recursing without end.
		const Error err = encode_nested(value, w, p_full_objects, p_depth);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

// Encodes one value in two steps: the first switch settles the header with its flags, the second
// writes the payload. An error leaves whatever was already put in the output; encode_variant then
// reports a length of 0.
Error encode_value(const Variant &p_variant, Writer &w, bool p_full_objects, int p_depth) {
	// The depth grows by one for each nested value, which also stops containers that contain
	// themselves.
	CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, ERR_OUT_OF_MEMORY, "Potential infinite recursion detected. Bailing.");

	const Variant::Type type = p_variant.get_type();
	// The type number sits in the low bits; the switch below adds the width, object and container
	// flags above it.
	uint32_t header = uint32_t(type);
	Object *object = nullptr;

	switch (type) {
		case Variant::INT: {
			const int64_t value = p_variant;
			// 2147483647 still goes out in 4 bytes, while 2147483648 sets the flag and takes 8.
			if (value < INT32_MIN || value > INT32_MAX) {
				header |= ENCODE_FLAG_64;
			}
		} break;
		case Variant::FLOAT: {
			const double value = p_variant;
			// Infinities fit in 32 bits; NaN always goes out at full width so its payload survives.
			const bool fits = std::isnan(value) ? false : (std::isinf(value) || (std::fabs(value) <= double(FLT_MAX) && double(float(value)) == value));
			// The range test runs before the narrowing, so an out-of-range double is not
			// converted. 0.5 survives the round trip through float and takes 4 bytes; 0.1 does not
			// and takes 8.
			if (!fits) {
				header |= ENCODE_FLAG_64;
			}
		} break;
		case Variant::OBJECT: {
			object = p_variant.get_validated_object();
			if (!object) {
				// A null or freed object goes out as nil.
				w.put_u32(uint32_t(Variant::NIL));
				return OK;
			}
			if (!p_full_objects) {
				header |= ENCODE_FLAG_OBJECT_AS_ID;
			}
		} break;
		case Variant::ARRAY: {
			const Array array = p_variant;
			// The kind in the header tells the reader how to read the type written after it, so
			// both must be computed with the same p_full_objects.
			header |= uint32_t(container_kind(array.get_typed_info(), p_full_objects)) << ENCODE_CONTAINER_KIND_SHIFT;
		} break;
		case Variant::DICTIONARY: {
			const Dictionary dict = p_variant;
			// Keys and values have separate kind fields, so a dictionary can be typed on one side
			// only.
			header |= uint32_t(container_kind(dict.get_key_type(), p_full_objects)) << ENCODE_CONTAINER_KIND_SHIFT;
			header |= uint32_t(container_kind(dict.get_value_type(), p_full_objects)) << ENCODE_CONTAINER_VALUE_KIND_SHIFT;
		} break;
		default:
			break;
	}

	// The header must be complete by now, since the output cannot be revisited; the payload code
	// below reads the same flags back from it.
	w.put_u32(header);

	switch (type) {
		// The header is the entire encoding. What a callable refers to is not stored, and the
		// reader produces an empty Callable for it.
		case Variant::NIL:
		case Variant::CALLABLE:
			break;
		case Variant::BOOL:
			w.put_u32(p_variant.booleanize() ? 1 : 0);
			break;
		case Variant::INT: {
			const int64_t value = p_variant;
			if (header & ENCODE_FLAG_64) {
				w.put_u64(uint64_t(value));
			} else {
				// Narrowed through int32_t, so -1 becomes FF FF FF FF; the reader extends the sign
				// again.
				w.put_u32(uint32_t(int32_t(value)));
			}
		} break;
		case Variant::FLOAT: {
			const double value = p_variant;
			if (header & ENCODE_FLAG_64) {
				w.put_f64(value);
			} else {
				w.put_f32(float(value));
			}
		} break;
		case Variant::STRING:
			// The held text itself, not a converted copy.
			encode_string(VariantPayload<String>::get(&p_variant), w);
			break;
		case Variant::STRING_NAME:
			encode_string(p_variant, w);
			break;
		case Variant::VECTOR2: {
			const Vector2 v = p_variant;
			const real_t r[2] = { v.x, v.y };
			w.put_reals(r, 2);
		} break;
		case Variant::VECTOR2I: {
			const Vector2i v = p_variant;
			w.put_u32(uint32_t(v.x));
			w.put_u32(uint32_t(v.y));
		} break;
		case Variant::RECT2: {
			const Rect2 v = p_variant;
			const real_t r[4] = { v.position.x, v.position.y, v.size.x, v.size.y };
			w.put_reals(r, 4);
		} break;
		case Variant::RECT2I: {
			const Rect2i v = p_variant;
			const int32_t r[4] = { v.position.x, v.position.y, v.size.x, v.size.y };
			for (int32_t c : r) {
				w.put_u32(uint32_t(c));
			}
		} break;
		case Variant::VECTOR3: {
			const Vector3 v = p_variant;
			const real_t r[3] = { v.x, v.y, v.z };
			w.put_reals(r, 3);
		} break;
		case Variant::VECTOR3I: {
			const Vector3i v = p_variant;
			w.put_u32(uint32_t(v.x));
			w.put_u32(uint32_t(v.y));
			w.put_u32(uint32_t(v.z));
		} break;
		case Variant::TRANSFORM2D: {
			const Transform2D v = p_variant;
			// Column by column, x before y, with the origin column last. The reader rebuilds the
			// columns in the same order.
			const real_t r[6] = { v.columns[0].x, v.columns[0].y, v.columns[1].x, v.columns[1].y, v.columns[2].x, v.columns[2].y };
			w.put_reals(r, 6);
		} break;
		case Variant::VECTOR4: {
			const Vector4 v = p_variant;
			const real_t r[4] = { v.x, v.y, v.z, v.w };
			w.put_reals(r, 4);
		} break;
		case Variant::VECTOR4I: {
			const Vector4i v = p_variant;
			const int32_t r[4] = { v.x, v.y, v.z, v.w };
			for (int32_t c : r) {
				w.put_u32(uint32_t(c));
			}
		} break;
		case Variant::PLANE: {
			const Plane v = p_variant;
			const real_t r[4] = { v.normal.x, v.normal.y, v.normal.z, v.d };
			w.put_reals(r, 4);
		} break;
		case Variant::QUATERNION: {
			const Quaternion v = p_variant;
			const real_t r[4] = { v.x, v.y, v.z, v.w };
			w.put_reals(r, 4);
		} break;
		case Variant::AABB: {
			const ::AABB v = p_variant;
			const real_t r[6] = { v.position.x, v.position.y, v.position.z, v.size.x, v.size.y, v.size.z };
			w.put_reals(r, 6);
		} break;
		case Variant::BASIS:
		case Variant::TRANSFORM3D: {
			// A basis is wrapped in a transform with a zero origin so that both types share the
			// row loop. It then takes 9 floats, and a transform adds its origin for 12.
			const ::Transform3D t = type == Variant::BASIS ? ::Transform3D(::Basis(p_variant), Vector3()) : ::Transform3D(p_variant);
			for (int row = 0; row < 3; row++) {
				const real_t r[3] = { t.basis.rows[row].x, t.basis.rows[row].y, t.basis.rows[row].z };
				w.put_reals(r, 3);
			}
			if (type == Variant::TRANSFORM3D) {
				const real_t r[3] = { t.origin.x, t.origin.y, t.origin.z };
				w.put_reals(r, 3);
			}
		} break;
		case Variant::PROJECTION: {
			const ::Projection v = p_variant;
			// Column by column, unlike the basis above, which goes row by row.
			for (int c = 0; c < 4; c++) {
				const real_t r[4] = { v.columns[c].x, v.columns[c].y, v.columns[c].z, v.columns[c].w };
				w.put_reals(r, 4);
			}
		} break;
		case Variant::COLOR: {
			const Color v = p_variant;
			w.put_f32(v.r);
			w.put_f32(v.g);
			w.put_f32(v.b);
			w.put_f32(v.a);
		} break;
		case Variant::NODE_PATH: {
			const NodePath path = p_variant;
			const int names = path.get_name_count();
			const int subnames = path.get_subname_count();
			// The reader refuses a path whose top bit is clear and masks the bit off to get the
			// count. Three names are written as 0x80000003.
			w.put_u32(uint32_t(names) | 0x80000000u);
			w.put_u32(uint32_t(subnames));
			w.put_u32(path.is_absolute() ? NODE_PATH_FLAG_ABSOLUTE : 0);
			// Names first, then subnames, in one run without a separator; the two counts above are
			// what tell them apart.
			for (int i = 0; i < names; i++) {
				encode_string(path.get_name(i), w);
			}
			for (int i = 0; i < subnames; i++) {
				encode_string(path.get_subname(i), w);
			}
		} break;
		case Variant::RID: {
			const ::RID rid = p_variant;
			w.put_u64(rid.get_id());
		} break;
		case Variant::SIGNAL: {
			const Signal signal = p_variant;
			// The name comes before the object id, and the reader depends on that order.
			encode_string(signal.get_name(), w);
			w.put_u64(uint64_t(signal.get_object_id()));
		} break;
		case Variant::OBJECT: {
			// The object was validated before the header was written; a null one has already
			// returned as nil, so it is not null here.
			const Error err = encode_object(object, w, p_full_objects, p_depth);
			if (err != OK) {
				return err;
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary dict = p_variant;
			// The key type, then the value type, then the entry count. For untyped sides nothing
			// is written, so the count may directly follow the header.
			Error err = encode_container_type(dict.get_key_type(), w, p_full_objects);
			if (err != OK) {
				return err;
			}
			err = encode_container_type(dict.get_value_type(), w, p_full_objects);
			if (err != OK) {
				return err;
			}
			w.put_u32(uint32_t(dict.size()));
			// Entries go out in the dictionary's iteration order, key before value, and the reader
			// inserts them in that order.
			for (Dictionary::ConstIterator E = dict.first_element(); E; ++E) {
				err = encode_nested(E.key(), w, p_full_objects, p_depth);
				if (err != OK) {
					return err;
				}
				err = encode_nested(E.value(), w, p_full_objects, p_depth);
				if (err != OK) {
					return err;
				}
			}
		} break;
		case Variant::ARRAY: {
			const Array array = p_variant;
			const Error err = encode_container_type(array.get_typed_info(), w, p_full_objects);
			if (err != OK) {
				return err;
			}
			const int count = array.size();
			// The count covers elements, not bytes, because nested values differ in size; the
			// reader finds each one's end by decoding it.
			w.put_u32(uint32_t(count));
			for (int i = 0; i < count; i++) {
				const Error element_err = encode_nested(array[i], w, p_full_objects, p_depth);
				if (element_err != OK) {
					return element_err;
				}
			}
		} break;
		case Variant::PACKED_BYTE_ARRAY: {
			const PackedByteArray data = p_variant;
			w.put_u32(uint32_t(data.size()));
			// Bytes are copied in one block, and the fill is needed because their number need not
			// be a multiple of 4. The stored count leaves the fill out.
			w.put_bytes(data.ptr(), data.size());
			w.pad_to_4();
		} break;
		case Variant::PACKED_INT32_ARRAY: {
			const PackedInt32Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (int32_t v : data) {
				w.put_u32(uint32_t(v));
			}
		} break;
		case Variant::PACKED_INT64_ARRAY: {
			// The element width follows from the array's type, so unlike a lone integer these
			// elements do not shrink to 32 bits when they are small.
			const PackedInt64Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (int64_t v : data) {
				w.put_u64(uint64_t(v));
			}
		} break;
		case Variant::PACKED_FLOAT32_ARRAY: {
			const PackedFloat32Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			// The elements are written one by one through put_f32 to keep the byte order fixed on
			// every host.
			for (float v : data) {
				w.put_f32(v);
			}
		} break;
		case Variant::PACKED_FLOAT64_ARRAY: {
			const PackedFloat64Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (double v : data) {
				w.put_f64(v);
			}
		} break;
		case Variant::PACKED_STRING_ARRAY: {
			// Each element counts and stores a terminating zero byte.
			const PackedStringArray data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (const String &s : data) {
				put_utf8_text(s, w, true);
			}
		} break;
		case Variant::PACKED_VECTOR2_ARRAY: {
			const PackedVector2Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (const Vector2 &v : data) {
				const real_t r[2] = { v.x, v.y };
				w.put_reals(r, 2);
			}
		} break;
		case Variant::PACKED_VECTOR3_ARRAY: {
			const PackedVector3Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (const Vector3 &v : data) {
				const real_t r[3] = { v.x, v.y, v.z };
				w.put_reals(r, 3);
			}
		} break;
		case Variant::PACKED_COLOR_ARRAY: {
			const PackedColorArray data = p_variant;
			w.put_u32(uint32_t(data.size()));
			// Four 32-bit floats per colour, 16 bytes. The reader has no wide form for colours.
			for (const Color &v : data) {
				w.put_f32(v.r);
				w.put_f32(v.g);
				w.put_f32(v.b);
				w.put_f32(v.a);
			}
		} break;
		case Variant::PACKED_VECTOR4_ARRAY: {
			const PackedVector4Array data = p_variant;
			w.put_u32(uint32_t(data.size()));
			for (const Vector4 &v : data) {
				const real_t r[4] = { v.x, v.y, v.z, v.w };
				w.put_reals(r, 4);
			}
		} break;
		case Variant::VARIANT_MAX:
			FAIL_V(ERR_BUG);
	}
	return OK;
}

// ---- Reader

// The input cursor: the bytes left (negative once a byte array's missing fill was counted) and
// the bytes used so far.
struct Reader {
	// The next unread byte. It is not owned, so the caller's buffer must outlive the reading.
	const uint8_t *at = nullptr;
	int len = 0;
	// Becomes the length reported to the caller, and may exceed the input when a byte array at its
	// end lacks its fill.
	int64_t used = 0;

	void skip(int64_t p_count) {
		// The pointer never moves past the input even when the count runs over it.
		at += len > 0 ? (p_count < len ? p_count : len) : 0;
		// Computed in 64 bits and held at INT_MIN, so a large count cannot wrap round to a
		// positive number of bytes left. A negative length fails the next length test.
		len = int(int64_t(len) - p_count < INT_MIN ? INT_MIN : int64_t(len) - p_count);
		used += p_count;
	}
};

// Length as a signed number, UTF-8 bytes, zero fill (which must be present).
Error decode_string(Reader &r, String &r_string) {
	// Reads what encode_string wrote. r_string is set only once the bytes have been checked and
	// converted.
	const int len = r.len;
	CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
	const int32_t strlen = int32_t(read_u32(r.at));
	int32_t pad = 0;
	if (strlen % 4) {
		// A length of 5 needs 3 fill bytes. A negative length also passes through here and is then
		// rejected by the sum test below.
		pad = 4 - strlen % 4;
	}
	CHECK_LENGTH_SUM_V(strlen, pad, ERR_FILE_EOF);
	r.skip(4);
	{
		// Taken again after the length field was skipped; the outer value still includes those 4
		// bytes.
		const int len = r.len;
		// The fill has to be present as well. The sum cannot overflow because CHECK_LENGTH_SUM_V
		// has bounded it.
		CHECK_FAIL_V(strlen < 0 || strlen + pad > len, ERR_FILE_EOF);
	}
	const uint8_t *buf = r.at;
	String str;
	CHECK_FAIL_V(str.append_utf8((const char *)buf, strlen) != OK, ERR_INVALID_DATA);
	r_string = str;
	r.skip(int64_t(strlen) + pad);
	return OK;
}

// Reads the type that p_kind announces and moves the cursor past it. Without p_allow_objects the
// payload is still read, so that the position stays right, but every object type becomes the
// placeholder class.
Error decode_container_type(Reader &r, bool p_allow_objects, uint32_t p_kind, ContainerElementType &r_type) {
	switch (p_kind) {
		case CONTAINER_KIND_NONE:
			// r_type keeps its default NIL type, which the callers treat as untyped; no bytes are
			// consumed.
			return OK;
		case CONTAINER_KIND_BUILTIN: {
			const int len = r.len;
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			// Held in 64 bits so that a stored value above INT32_MAX stays a large positive number
			// for the index test.
			const int64_t bt = read_u32(r.at);
			r.skip(4);
			CHECK_INDEX_V(bt, Variant::VARIANT_MAX, ERR_INVALID_DATA);
			r_type.type = Variant::Type(bt);
			// Without objects, elements arrive as EncodedObjectAsID, so the container is given
			// that class to match what will be put into it.
			if (!p_allow_objects && bt == Variant::OBJECT) {
				r_type.class_name = PLACEHOLDER_CLASS;
			}
			return OK;
		}
		case CONTAINER_KIND_CLASS_NAME: {
			String str;
			const Error err = decode_string(r, str);
			if (err != OK) {
				return err;
			}
			r_type.type = Variant::OBJECT;
			r_type.class_name = p_allow_objects ? StringName(str) : StringName(PLACEHOLDER_CLASS);
			return OK;
		}
		case CONTAINER_KIND_SCRIPT: {
			String path;
			const Error err = decode_string(r, path);
			if (err != OK) {
				return err;
			}
			r_type.type = Variant::OBJECT;
			if (!p_allow_objects) {
				// Nothing named by the data is loaded.
				r_type.class_name = PLACEHOLDER_CLASS;
				return OK;
			}
			// The path is checked before the load: it has to lie in the project and be known as a
			// script resource.
			CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://") || !ResourceLoader::exists(path, "Script"), ERR_INVALID_DATA, vformat("Invalid script path \"%s\".", path));
			r_type.script = ResourceLoader::load(path, "Script", ResourceLoader::CACHE_MODE_REUSE);
			CHECK_FAIL_V_MSG(r_type.script.is_null(), ERR_INVALID_DATA, vformat("Can't load script at path \"%s\".", path));
			// The script's native base goes in beside it, so the type carries both class and
			// script.
			r_type.class_name = r_type.script->get_instance_base_type();
			return OK;
		}
		default:
			FAIL_V(ERR_INVALID_DATA);
	}
}

// One nested value at the next depth; the cursor steps past the bytes it reports.
Error decode_nested(Reader &r, Variant &r_value, bool p_allow_objects, int p_depth) {
	// decode_variant counts from its own start, so the length it reports is exactly the distance
	// this cursor must move. The cursor stays put on failure.
	int nested_len = 0;
	const Error err = decode_variant(r_value, r.at, r.len, &nested_len, p_allow_objects, p_depth + 1);
	CHECK_FAIL_V_MSG(err != OK, err, "Error when trying to decode Variant.");
	r.skip(nested_len);
	return OK;
}

// Owns an object made by the reader until the value takes it; frees it on every failure path.
struct NewObject {
	Object *obj = nullptr;
	// Set for reference-counted objects only. It holds a reference while properties are being set,
	// which might otherwise take the count up and back to zero and free the object early.
	Ref<RefCounted> counted;

	~NewObject() {
		// Counted objects are freed by the reference going away, so deleting them here as well
		// would free them twice.
		if (obj && counted.is_null()) {
			memdelete(obj);
		}
	}
	void adopt(Object *p_object) {
		obj = p_object;
		if (p_object->is_ref_counted()) {
			counted = Ref<RefCounted>(static_cast<RefCounted *>(p_object));
		}
	}
	// The value is built before the reference is dropped; in the other order the count would reach
	// zero and the object would be freed. Clearing obj keeps the destructor from deleting a plain
	// object that has been handed over.
	Variant release() {
		Variant value(obj);
		obj = nullptr;
		counted.unref();
		return value;
	}
};

// Reads one of the two object forms, chosen by the header flag. The id form does not depend on
// p_allow_objects, because it creates nothing but a placeholder; the full form does.
Error decode_object(Reader &r, uint32_t header, Variant &r_value, bool p_allow_objects, int p_depth) {
	if (header & ENCODE_FLAG_OBJECT_AS_ID) {
		const int len = r.len;
		CHECK_FAIL_V(len < 8, ERR_INVALID_DATA);
		const ObjectID id(read_u64(r.at));
		r.skip(8);
		// A zero id stands for no object, so it becomes a null object value rather than a
		// placeholder.
		if (id.is_null()) {
			r_value = Variant(static_cast<Object *>(nullptr));
		} else {
			Ref<EncodedObjectAsID> placeholder;
			placeholder.instantiate();
			placeholder->set_object_id(id);
			// The result is the holder of the id, not the object itself; looking the object up is
			// left to the caller.
			r_value = placeholder;
		}
		return OK;
	}

	// Tested before the class name is read, so nothing named by the data is created when full
	// objects are not allowed.
	CHECK_FAIL_V(!p_allow_objects, ERR_UNAUTHORIZED);
	String str;
	Error err = decode_string(r, str);
	if (err != OK) {
		return err;
	}
	if (str.is_empty()) {
		r_value = Variant(static_cast<Object *>(nullptr));
		return OK;
	}
	CHECK_FAIL_V(!ClassDB::can_instantiate(str), ERR_INVALID_DATA);
	// Takes charge of the object at once, so the early returns below release it without any
	// clean-up of their own.
	NewObject made;
	{
		Object *obj = ClassDB::instantiate(str);
		CHECK_NULL_V(obj, ERR_UNAVAILABLE);
		made.adopt(obj);
	}
	Object *obj = made.obj;

	const int len = r.len;
	CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
	const int32_t count = int32_t(read_u32(r.at));
	r.skip(4);

	static const StringName script_name("script");
	// The count is not checked against the input beforehand. Each pair consumes bytes, so a count
	// that is too large ends in a decoding error when the input runs out.
	for (int32_t i = 0; i < count; i++) {
		String name;
		err = decode_string(r, name);
		if (err != OK) {
			return err;
		}
		Variant value;
		int value_len = 0;
		err = decode_variant(value, r.at, r.len, &value_len, p_allow_objects, p_depth + 1);
		if (err != OK) {
			return err;
		}
		r.skip(value_len);

		const StringName property(name);
		// A nil script skips this branch and is set like an ordinary property, matching what
		// encode_object writes for an object without a script.
		if (property == script_name && value.get_type() != Variant::NIL) {
			CHECK_FAIL_V_MSG(value.get_type() != Variant::STRING, ERR_INVALID_DATA, "Invalid value for \"script\" property, expected script path as String.");
			const String path = value;
			CHECK_FAIL_V_MSG(path.is_empty() || !path.begins_with("res://") || !ResourceLoader::exists(path, "Script"), ERR_INVALID_DATA, vformat("Invalid script path \"%s\".", path));
			const Ref<Script> script = ResourceLoader::load(path, "Script", ResourceLoader::CACHE_MODE_REUSE);
			CHECK_FAIL_V_MSG(script.is_null(), ERR_INVALID_DATA, vformat("Can't load script at path \"%s\".", path));
			// The script is attached at its place in the stream; properties that follow are then
			// set on an object that already has it.
			obj->set_script(script);
		} else {
			obj->set(property, value);
		}
	}
	// Handed over only after the last property was read, so a partly filled object does not reach
	// the caller.
	r_value = made.release();
	return OK;
}

// Reads p_count reals, 64-bit ones narrowed; the caller checked the length.
void read_reals(Reader &r, bool p_wide, real_t *r_values, int p_count) {
	for (int i = 0; i < p_count; i++) {
		if (p_wide) {
			// Wide input is brought to float range first, so 1e300 is read as infinity.
			r_values[i] = narrow_to_float(read_f64(r.at));
			r.skip(8);
		} else {
			r_values[i] = read_f32(r.at);
			r.skip(4);
		}
	}
}

} // namespace

// The length tests of the real-valued types, by width.
#define CHECK_REALS_V(m_count)                                                   \
	if (wide) {                                                                  \
		CHECK_FAIL_V((size_t)len < sizeof(double) * m_count, ERR_INVALID_DATA); \
	} else {                                                                     \
		CHECK_FAIL_V((size_t)len < sizeof(float) * m_count, ERR_INVALID_DATA);  \
	}

// Serves both passes: with a null buffer it only reports the size needed, and with a buffer it
// fills at most p_buffer_size bytes. r_len stays 0 on every error, although the buffer may already
// hold part of the output.
Error encode_variant(const Variant &p_variant, uint8_t *r_buffer, int p_buffer_size, int &r_len, bool p_full_objects, int p_depth) {
	r_len = 0;
	Writer w;
	w.buffer = r_buffer;
	// A negative size counts as 0, so the first put marks the overflow and nothing is written.
	w.capacity = r_buffer ? (p_buffer_size > 0 ? p_buffer_size : 0) : 0;
	const Error err = encode_value(p_variant, w, p_full_objects, p_depth);
	if (err != OK) {
		return err;
	}
	// Tested after the walk, because the pieces that did not fit were only counted and
	// encode_value itself still returned OK.
	CHECK_FAIL_V_MSG(w.overflowed, ERR_OUT_OF_MEMORY, vformat("The encoded value does not fit in its buffer of %d bytes (it changed since it was measured).", p_buffer_size));
	CHECK_FAIL_V_MSG(w.length > INT32_MAX, ERR_OUT_OF_MEMORY, "The encoded value would be larger than 2 GiB.");
	r_len = int(w.length);
	return OK;
}

// Measures, allocates, then writes. r_bytes is cleared at the start and assigned at the end, so
// after a failure it is empty rather than partly filled.
Error encode_variant_to_bytes(const Variant &p_variant, Vector<uint8_t> &r_bytes, bool p_full_objects) {
	r_bytes.clear();
	int len = 0;
	Error err = encode_variant(p_variant, nullptr, 0, len, p_full_objects);
	if (err != OK) {
		return err;
	}
	Vector<uint8_t> bytes;
	CHECK_FAIL_V(bytes.resize(len) != OK, ERR_OUT_OF_MEMORY);
	// len goes in twice: as the size it is copied before the call starts, so resetting the output
	// length to 0 inside does not affect the capacity.
	err = encode_variant(p_variant, bytes.ptrw(), len, len, p_full_objects);
	if (err != OK) {
		return err;
	}
	// A value that shrank since it was measured leaves unused bytes at the end.
	if (len < bytes.size()) {
		bytes.resize(len);
	}
	r_bytes = bytes;
	return OK;
}

// Decodes one value from the start of the buffer; trailing bytes are allowed, and r_len tells how
// many were used. r_variant and r_len are left untouched on failure. Nested values come back
// through here with p_depth one higher, so they pass the same tests.
Error decode_variant(Variant &r_variant, const uint8_t *p_buffer, int p_len, int *r_len, bool p_allow_objects, int p_depth) {
	CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, ERR_OUT_OF_MEMORY, "Variant is too deep. Bailing.");
	{
		const int len = p_len;
		CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
	}
	CHECK_NULL_V(p_buffer, ERR_INVALID_PARAMETER);
	Reader r;
	r.at = p_buffer;
	r.len = p_len;
	const uint32_t header = read_u32(r.at);
	// Rejects type numbers that do not exist before the number is turned into the enum and
	// switched on.
	CHECK_FAIL_V((header & 0xFF) >= Variant::VARIANT_MAX, ERR_INVALID_DATA);
	r.skip(4);

	const Variant::Type type = Variant::Type(header & ENCODE_TYPE_MASK);
	const bool wide = (header & ENCODE_FLAG_64) != 0;
	// The bytes left after the header. It is at least 0, which makes the casts to size_t in the
	// tests below valid, and it goes stale as soon as a case moves the cursor; such cases take a
	// fresh one.
	const int len = r.len;
	Variant value;

	switch (type) {
		case Variant::NIL:
			break;
		case Variant::CALLABLE:
			value = Callable();
			break;
		case Variant::BOOL:
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			// Any nonzero number counts as true, though the writer stores just 0 or 1.
			value = read_u32(r.at) != 0;
			r.skip(4);
			break;
		case Variant::INT:
			if (wide) {
				CHECK_FAIL_V(len < 8, ERR_INVALID_DATA);
				value = int64_t(read_u64(r.at));
				r.skip(8);
			} else {
				CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
				// Goes through int32_t to extend the sign: FF FF FF FF is read as -1, not
				// 4294967295.
				value = int64_t(int32_t(read_u32(r.at)));
				r.skip(4);
			}
			break;
		case Variant::FLOAT:
			if (wide) {
				CHECK_FAIL_V((size_t)len < sizeof(double), ERR_INVALID_DATA);
				value = read_f64(r.at);
				r.skip(8);
			} else {
				CHECK_FAIL_V((size_t)len < sizeof(float), ERR_INVALID_DATA);
				value = double(read_f32(r.at));
				r.skip(4);
			}
			break;
		case Variant::STRING:
		case Variant::STRING_NAME: {
			String str;
			// Both text types share one encoding; the type in the header alone decides which value
			// is built.
			const Error err = decode_string(r, str);
			if (err != OK) {
				return err;
			}
			if (type == Variant::STRING) {
				value = str;
			} else {
				value = StringName(str);
			}
		} break;
		case Variant::VECTOR2: {
			// Needs 8 bytes for floats or 16 for doubles. read_reals does no checks of its own, so
			// this test has to come first.
			CHECK_REALS_V(2);
			real_t c[2];
			read_reals(r, wide, c, 2);
			value = Vector2(c[0], c[1]);
		} break;
		case Variant::VECTOR2I:
			CHECK_FAIL_V(len < 4 * 2, ERR_INVALID_DATA);
			// Reads at fixed offsets and skips once afterwards, because the order in which
			// arguments are evaluated is not fixed and a moving cursor could swap the parts.
			value = Vector2i(int32_t(read_u32(r.at)), int32_t(read_u32(r.at + 4)));
			r.skip(8);
			break;
		case Variant::RECT2: {
			CHECK_REALS_V(4);
			real_t c[4];
			read_reals(r, wide, c, 4);
			value = Rect2(c[0], c[1], c[2], c[3]);
		} break;
		case Variant::RECT2I:
			CHECK_FAIL_V(len < 4 * 4, ERR_INVALID_DATA);
			value = Rect2i(int32_t(read_u32(r.at)), int32_t(read_u32(r.at + 4)), int32_t(read_u32(r.at + 8)), int32_t(read_u32(r.at + 12)));
			r.skip(16);
			break;
		case Variant::VECTOR3: {
			CHECK_REALS_V(3);
			real_t c[3];
			read_reals(r, wide, c, 3);
			value = Vector3(c[0], c[1], c[2]);
		} break;
		case Variant::VECTOR3I:
			CHECK_FAIL_V(len < 4 * 3, ERR_INVALID_DATA);
			value = Vector3i(int32_t(read_u32(r.at)), int32_t(read_u32(r.at + 4)), int32_t(read_u32(r.at + 8)));
			r.skip(12);
			break;
		case Variant::TRANSFORM2D: {
			CHECK_REALS_V(6);
			real_t c[6];
			read_reals(r, wide, c, 6);
			Transform2D t;
			t.columns[0] = Vector2(c[0], c[1]);
			t.columns[1] = Vector2(c[2], c[3]);
			t.columns[2] = Vector2(c[4], c[5]);
			value = t;
		} break;
		case Variant::VECTOR4: {
			CHECK_REALS_V(4);
			real_t c[4];
			read_reals(r, wide, c, 4);
			value = Vector4(c[0], c[1], c[2], c[3]);
		} break;
		case Variant::VECTOR4I:
			CHECK_FAIL_V(len < 4 * 4, ERR_INVALID_DATA);
			value = Vector4i(int32_t(read_u32(r.at)), int32_t(read_u32(r.at + 4)), int32_t(read_u32(r.at + 8)), int32_t(read_u32(r.at + 12)));
			r.skip(16);
			break;
		case Variant::PLANE: {
			CHECK_REALS_V(4);
			real_t c[4];
			read_reals(r, wide, c, 4);
			Plane p;
			// The fields are set directly, so the stored numbers are kept as they are.
			p.normal = Vector3(c[0], c[1], c[2]);
			p.d = c[3];
			value = p;
		} break;
		case Variant::QUATERNION: {
			CHECK_REALS_V(4);
			real_t c[4];
			read_reals(r, wide, c, 4);
			Quaternion q;
			q.x = c[0];
			q.y = c[1];
			q.z = c[2];
			q.w = c[3];
			value = q;
		} break;
		case Variant::AABB: {
			CHECK_REALS_V(6);
			real_t c[6];
			read_reals(r, wide, c, 6);
			value = ::AABB(Vector3(c[0], c[1], c[2]), Vector3(c[3], c[4], c[5]));
		} break;
		case Variant::BASIS: {
			CHECK_REALS_V(9);
			real_t c[9];
			read_reals(r, wide, c, 9);
			::Basis b;
			for (int row = 0; row < 3; row++) {
				// Row by row, as written: row 1 takes the numbers 3, 4 and 5.
				b.rows[row] = Vector3(c[row * 3], c[row * 3 + 1], c[row * 3 + 2]);
			}
			value = b;
		} break;
		case Variant::TRANSFORM3D: {
			CHECK_REALS_V(12);
			real_t c[12];
			read_reals(r, wide, c, 12);
			::Transform3D t;
			for (int row = 0; row < 3; row++) {
				t.basis.rows[row] = Vector3(c[row * 3], c[row * 3 + 1], c[row * 3 + 2]);
			}
			// The origin follows the nine basis numbers.
			t.origin = Vector3(c[9], c[10], c[11]);
			value = t;
		} break;
		case Variant::PROJECTION: {
			CHECK_REALS_V(16);
			real_t c[16];
			read_reals(r, wide, c, 16);
			::Projection p;
			for (int col = 0; col < 4; col++) {
				// Column by column, matching the writer: column 2 takes the numbers 8 to 11.
				p.columns[col] = Vector4(c[col * 4], c[col * 4 + 1], c[col * 4 + 2], c[col * 4 + 3]);
			}
			value = p;
		} break;
		case Variant::COLOR:
			CHECK_FAIL_V(len < 4 * 4, ERR_INVALID_DATA);
			value = Color(read_f32(r.at), read_f32(r.at + 4), read_f32(r.at + 8), read_f32(r.at + 12));
			r.skip(16);
			break;
		case Variant::NODE_PATH: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const uint32_t first = read_u32(r.at);
			// The top bit marks the layout with separate name and subname counts; a path without
			// it is refused.
			if (!(first & 0x80000000u)) {
				FAIL_V(ERR_INVALID_DATA);
			}
			CHECK_FAIL_V(len < 12, ERR_INVALID_DATA);
			// 64-bit counts, since the sum can exceed 32 bits: 0x7FFFFFFF names and 0xFFFFFFFF
			// subnames would wrap round in a uint32_t.
			const uint64_t name_count = first & 0x7FFFFFFFu;
			uint64_t subname_count = read_u32(r.at + 4);
			const uint32_t flags = read_u32(r.at + 8);
			r.skip(12);
			// The flag announces one more string than the subname count says. This writer does not
			// set it, but the extra string has to be consumed to stay in step.
			if (flags & NODE_PATH_FLAG_EXTRA_SUBNAME) {
				subname_count++;
			}
			// Every string takes at least 4 bytes, so the loop ends at the input's end.
			Vector<StringName> names;
			Vector<StringName> subnames;
			for (uint64_t i = 0; i < name_count + subname_count; i++) {
				String str;
				const Error err = decode_string(r, str);
				if (err != OK) {
					return err;
				}
				// The names come first, so the index alone decides which list a string belongs to.
				if (i < name_count) {
					names.push_back(StringName(str));
				} else {
					subnames.push_back(StringName(str));
				}
			}
			value = NodePath(names, subnames, (flags & NODE_PATH_FLAG_ABSOLUTE) != 0);
		} break;
		case Variant::RID:
			CHECK_FAIL_V(len < 8, ERR_INVALID_DATA);
			value = ::RID::from_uint64(read_u64(r.at));
			r.skip(8);
			break;
		case Variant::SIGNAL: {
			String name;
			const Error err = decode_string(r, name);
			if (err != OK) {
				return err;
			}
			// Measured anew, because the name in front of the id had a variable length.
			const int len = r.len;
			CHECK_FAIL_V(len < 8, ERR_INVALID_DATA);
			const ObjectID id(read_u64(r.at));
			r.skip(8);
			value = Signal(id, StringName(name));
		} break;
		case Variant::OBJECT: {
			const Error err = decode_object(r, header, value, p_allow_objects, p_depth);
			if (err != OK) {
				return err;
			}
		} break;
		case Variant::DICTIONARY: {
			ContainerElementType key_type;
			ContainerElementType value_type;
			// The types are read in the order they were written, key first. With a kind of none
			// the call consumes nothing.
			Error err = decode_container_type(r, p_allow_objects, (header >> ENCODE_CONTAINER_KIND_SHIFT) & ENCODE_CONTAINER_KIND_MASK, key_type);
			if (err != OK) {
				return err;
			}
			err = decode_container_type(r, p_allow_objects, (header >> ENCODE_CONTAINER_VALUE_KIND_SHIFT) & ENCODE_CONTAINER_KIND_MASK, value_type);
			if (err != OK) {
				return err;
			}
			const int len = r.len;
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			// The top bit is masked off and ignored, so the count is at most 2147483647.
			const uint32_t count = read_u32(r.at) & 0x7FFFFFFFu;
			r.skip(4);
			Dictionary dict;
			// The types are set while the dictionary is still empty, so the entries go into a
			// container that is already typed. One typed side is enough to need this.
			if (key_type.type != Variant::NIL || value_type.type != Variant::NIL) {
				dict.set_typed(key_type, value_type);
			}
			// Entries are made one by one: each takes at least 8 bytes of input.
			for (uint32_t i = 0; i < count; i++) {
				Variant key;
				err = decode_nested(r, key, p_allow_objects, p_depth);
				if (err != OK) {
					return err;
				}
				Variant entry;
				err = decode_nested(r, entry, p_allow_objects, p_depth);
				if (err != OK) {
					return err;
				}
				// Inserted after both halves were decoded, so an entry cut off between key and
				// value fails without being added.
				dict.set(key, entry);
			}
			value = dict;
		} break;
		case Variant::ARRAY: {
			ContainerElementType element_type;
			Error err = decode_container_type(r, p_allow_objects, (header >> ENCODE_CONTAINER_KIND_SHIFT) & ENCODE_CONTAINER_KIND_MASK, element_type);
			if (err != OK) {
				return err;
			}
			const int len = r.len;
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const uint32_t count = read_u32(r.at) & 0x7FFFFFFFu;
			r.skip(4);
			Array array;
			// As with dictionaries, the type is set before the first element is added.
			if (element_type.type != Variant::NIL) {
				array.set_typed(element_type);
			}
			// Elements are appended one by one: each takes at least 4 bytes of input.
			for (uint32_t i = 0; i < count; i++) {
				Variant element;
				err = decode_nested(r, element, p_allow_objects, p_depth);
				if (err != OK) {
					return err;
				}
				array.push_back(element);
			}
			value = array;
		} break;
		case Variant::PACKED_BYTE_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			{
				const int len = r.len;
				// Tested before allocating, so a damaged count cannot ask for more memory than the
				// input justifies. The fill is left out of the test: 5 bytes with nothing behind
				// them are accepted.
				CHECK_FAIL_V(count < 0 || count > len, ERR_INVALID_DATA);
			}
			PackedByteArray data;
			// An empty array skips both the allocation and the copy.
			if (count > 0) {
				CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				memcpy(data.ptrw(), r.at, size_t(count));
			}
			// The fill is counted whether or not the input holds it.
			r.skip(int64_t(count) + (4 - count % 4) % 4);
			value = data;
		} break;
		case Variant::PACKED_INT32_ARRAY:
		case Variant::PACKED_FLOAT32_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			// Has to precede the multiplication below. The limit is 2147483647 / 4 = 536870911;
			// one more would make count * 4 overflow an int.
			CHECK_COUNT_SIZE_V(count, 4, ERR_INVALID_DATA);
			{
				const int len = r.len;
				CHECK_FAIL_V(count < 0 || count * 4 > len, ERR_INVALID_DATA);
			}
			if (type == Variant::PACKED_INT32_ARRAY) {
				PackedInt32Array data;
				CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				for (int32_t i = 0; i < count; i++) {
					// Elements are read at offsets from a cursor that stands still; the whole
					// block is skipped once after the loop.
					data.write[i] = int32_t(read_u32(r.at + i * 4));
				}
				value = data;
			} else {
				PackedFloat32Array data;
				CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				for (int32_t i = 0; i < count; i++) {
					data.write[i] = read_f32(r.at + i * 4);
				}
				value = data;
			}
			r.skip(int64_t(count) * 4);
		} break;
		case Variant::PACKED_INT64_ARRAY:
		case Variant::PACKED_FLOAT64_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			// With 8-byte elements the largest count that passes is 268435455.
			CHECK_COUNT_SIZE_V(count, 8, ERR_INVALID_DATA);
			{
				const int len = r.len;
				CHECK_FAIL_V(count < 0 || count * 8 > len, ERR_INVALID_DATA);
			}
			if (type == Variant::PACKED_INT64_ARRAY) {
				PackedInt64Array data;
				CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				for (int32_t i = 0; i < count; i++) {
					data.write[i] = int64_t(read_u64(r.at + i * 8));
				}
				value = data;
			} else {
				PackedFloat64Array data;
				CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
				for (int32_t i = 0; i < count; i++) {
					data.write[i] = read_f64(r.at + i * 8);
				}
				value = data;
			}
			r.skip(int64_t(count) * 8);
		} break;
		case Variant::PACKED_STRING_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			// No size test is possible up front because strings differ in length. A count that is
			// too large fails in decode_string when the input ends.
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			// Grown string by string: every element takes at least 4 bytes of input.
			PackedStringArray data;
			for (int32_t i = 0; i < count; i++) {
				String str;
				const Error err = decode_string(r, str);
				if (err != OK) {
					return err;
				}
				data.push_back(str);
			}
			value = data;
		} break;
		case Variant::PACKED_VECTOR2_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			const int len = r.len;
			if (wide) {
				// The multiplication limit is checked first, then the bytes present: 16 per
				// element when wide, 8 otherwise. Both come before the array is resized.
				CHECK_COUNT_SIZE_V(count, sizeof(double) * 2, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(double) * 2 > (size_t)len, ERR_INVALID_DATA);
			} else {
				CHECK_COUNT_SIZE_V(count, sizeof(float) * 2, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(float) * 2 > (size_t)len, ERR_INVALID_DATA);
			}
			PackedVector2Array data;
			CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
			for (int32_t i = 0; i < count; i++) {
				real_t c[2];
				// read_reals advances the cursor by one element, so no skip follows the loop,
				// unlike the integer and colour arrays.
				read_reals(r, wide, c, 2);
				data.write[i] = Vector2(c[0], c[1]);
			}
			value = data;
		} break;
		case Variant::PACKED_VECTOR3_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			const int len = r.len;
			if (wide) {
				CHECK_COUNT_SIZE_V(count, sizeof(double) * 3, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(double) * 3 > (size_t)len, ERR_INVALID_DATA);
			} else {
				// Three floats make 12 bytes per element, three doubles 24.
				CHECK_COUNT_SIZE_V(count, sizeof(float) * 3, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(float) * 3 > (size_t)len, ERR_INVALID_DATA);
			}
			PackedVector3Array data;
			CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
			for (int32_t i = 0; i < count; i++) {
				real_t c[3];
				read_reals(r, wide, c, 3);
				data.write[i] = Vector3(c[0], c[1], c[2]);
			}
			value = data;
		} break;
		case Variant::PACKED_COLOR_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			// The element size is fixed at 16 bytes whatever the width flag says, as for a single
			// colour.
			CHECK_COUNT_SIZE_V(count, 4 * 4, ERR_INVALID_DATA);
			{
				const int len = r.len;
				CHECK_FAIL_V(count < 0 || count * 4 * 4 > len, ERR_INVALID_DATA);
			}
			PackedColorArray data;
			CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
			for (int32_t i = 0; i < count; i++) {
				const uint8_t *at = r.at + i * 16;
				data.write[i] = Color(read_f32(at), read_f32(at + 4), read_f32(at + 8), read_f32(at + 12));
			}
			r.skip(int64_t(count) * 16);
			value = data;
		} break;
		case Variant::PACKED_VECTOR4_ARRAY: {
			CHECK_FAIL_V(len < 4, ERR_INVALID_DATA);
			const int32_t count = int32_t(read_u32(r.at));
			r.skip(4);
			const int len = r.len;
			if (wide) {
				CHECK_COUNT_SIZE_V(count, sizeof(double) * 4, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(double) * 4 > (size_t)len, ERR_INVALID_DATA);
			} else {
				// Four floats make 16 bytes per element, four doubles 32.
				CHECK_COUNT_SIZE_V(count, sizeof(float) * 4, ERR_INVALID_DATA);
				CHECK_FAIL_V(count < 0 || count * sizeof(float) * 4 > (size_t)len, ERR_INVALID_DATA);
			}
			PackedVector4Array data;
			CHECK_FAIL_V(data.resize(count) != OK, ERR_OUT_OF_MEMORY);
			for (int32_t i = 0; i < count; i++) {
				real_t c[4];
				read_reals(r, wide, c, 4);
				data.write[i] = Vector4(c[0], c[1], c[2], c[3]);
			}
			value = data;
		} break;
		case Variant::VARIANT_MAX:
			FAIL_V(ERR_INVALID_DATA);
	}

	// The count can pass the input's own length by a missing byte-array fill, so it is tested
	// before being narrowed to int.
	CHECK_FAIL_V_MSG(r.used > INT32_MAX, ERR_INVALID_DATA, "Encoded value is longer than 2 GiB.");
	// The outputs are assigned last, so no error path above can leave a half-decoded value with
	// the caller.
	r_variant = value;
	if (r_len) {
		*r_len = int(r.used);
	}
	return OK;
}
