// Reader and writer of the binary resource format. Every count, length and offset read from a file
// is checked against the bytes left before it is used, and values nest to a bounded depth, so a
// damaged or hostile file fails with ERR_FILE_CORRUPT instead of allocating or reading past its end.
#include "core/io/resource_format_binary.h"

#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/io/file_access_compressed.h"
#include "core/io/missing_resource.h"
#include "core/io/resource_file_replace.h"
#include "core/variant/dictionary.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "scene/property_utils.h"

#include <cstring>

namespace {

// Type tags that precede each value. _parse_variant() and write_variant() must agree on both the
// number and the payload that follows it, and the numbers are stored in files, so an existing one
// can't be reassigned. The gaps have no case in the reader, so a tag such as 6 fails with
// ERR_FILE_CORRUPT.
enum : uint32_t {
	BIN_TAG_NIL = 1,
	BIN_TAG_BOOL = 2,
	BIN_TAG_INT = 3,
	BIN_TAG_FLOAT = 4,
	BIN_TAG_STRING = 5,
	BIN_TAG_VECTOR2 = 10,
	BIN_TAG_RECT2 = 11,
	BIN_TAG_VECTOR3 = 12,
	BIN_TAG_PLANE = 13,
	BIN_TAG_QUATERNION = 14,
	BIN_TAG_AABB = 15,
	BIN_TAG_BASIS = 16,
	BIN_TAG_TRANSFORM3D = 17,
	BIN_TAG_TRANSFORM2D = 18,
	BIN_TAG_COLOR = 20,
	BIN_TAG_NODE_PATH = 22,
	BIN_TAG_RID = 23,
	BIN_TAG_OBJECT = 24,
	BIN_TAG_DICTIONARY = 26,
	BIN_TAG_ARRAY = 30,
	BIN_TAG_PACKED_BYTE_ARRAY = 31,
	BIN_TAG_PACKED_INT32_ARRAY = 32,
	BIN_TAG_PACKED_FLOAT32_ARRAY = 33,
	BIN_TAG_PACKED_STRING_ARRAY = 34,
	BIN_TAG_PACKED_VECTOR3_ARRAY = 35,
	BIN_TAG_PACKED_COLOR_ARRAY = 36,
	BIN_TAG_PACKED_VECTOR2_ARRAY = 37,
	BIN_TAG_INT64 = 40,
	BIN_TAG_FLOAT64 = 41,
	BIN_TAG_CALLABLE = 42,
	BIN_TAG_SIGNAL = 43,
	BIN_TAG_STRING_NAME = 44,
	BIN_TAG_VECTOR2I = 45,
	BIN_TAG_RECT2I = 46,
	BIN_TAG_VECTOR3I = 47,
	BIN_TAG_PACKED_INT64_ARRAY = 48,
	BIN_TAG_PACKED_FLOAT64_ARRAY = 49,
	BIN_TAG_VECTOR4 = 50,
	BIN_TAG_VECTOR4I = 51,
	BIN_TAG_PROJECTION = 52,
	BIN_TAG_PACKED_VECTOR4_ARRAY = 53,
};

// Second word of an object value, telling how the resource is found. BIN_REF_INTERNAL and
// BIN_REF_EXTERNAL are followed by an index into the file's own tables, BIN_REF_EXTERNAL_BY_PATH
// by a type string and a path string. The writer below emits the none, internal and external
// forms; the by-path form is still read.
enum : uint32_t {
	BIN_REF_NONE = 0,
	BIN_REF_EXTERNAL_BY_PATH = 1,
	BIN_REF_INTERNAL = 2,
	BIN_REF_EXTERNAL = 3,
};

// Counts of strings and containers stay below 2^31 (they are signed 32-bit counts in readers).
constexpr uint32_t BINARY_MAX_COUNT = 0x7FFFFFFF;

String binary_local_path(const String &p_path) {
	return ResourceLoader::_to_local_path(p_path);
}

bool binary_is_file_path(const String &p_path) {
	return !p_path.is_empty() && !p_path.contains("::") && !p_path.begins_with("local://");
}

String binary_unsupported_message(const String &p_path, uint32_t p_format, uint32_t p_major, uint32_t p_minor) {
	return vformat("File '%s' can't be loaded, as it uses a format version (%d) or engine version (%d.%d) which are not supported by your engine version (%s).", p_path, int64_t(p_format), int64_t(p_major), int64_t(p_minor), ResourceBinaryFormat::ENGINE_VERSION_TEXT);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reader

bool ResourceLoaderBinary::_bytes_left(uint64_t p_bytes) const {
	// The position is tested before the subtraction because both values are unsigned: past the
	// end, file_length - pos would wrap to a huge number and pass. Comparing the remainder with
	// p_bytes also avoids pos + p_bytes, which could overflow for a hostile count.
	const uint64_t pos = file->get_position();
	return pos <= file_length && file_length - pos >= p_bytes;
}

// Reads p_len bytes whose length word has already been consumed. The length counts the terminating
// zero that save_unicode_string() writes, so "abc" arrives as length 4. On a bad length nothing is
// read and r_ok becomes false.
String ResourceLoaderBinary::_read_string_body(uint32_t p_len, bool &r_ok) {
	r_ok = true;
	if (p_len == 0) {
		return String();
	}
	if (p_len > BINARY_MAX_COUNT || !_bytes_left(p_len)) {
		r_ok = false;
		return String();
	}
	// The scratch buffer only grows and is shared by all string reads of this loader, which spares
	// an allocation per string. The extra byte holds the terminator set below, so a string stored
	// without one still ends inside the buffer.
	if (scratch.size() < int64_t(p_len) + 1) {
		scratch.resize(int64_t(p_len) + 1);
	}
	char *buf = scratch.ptrw();
	file->get_buffer(reinterpret_cast<uint8_t *>(buf), p_len);
	buf[p_len] = 0;
	// The length passed on stops at the first zero byte, so the stored terminator, or anything
	// after an embedded zero, does not become part of the text.
	return String::parse_utf8(buf, int(strnlen(buf, p_len)));
}

// r_ok may be null when the caller accepts an empty string for a failure. With r_ok given, a
// damaged string can be told from one that is really empty.
String ResourceLoaderBinary::read_string(bool *r_ok) {
	bool ok = _bytes_left(4);
	String s;
	if (ok) {
		s = _read_string_body(file->get_32(), ok);
	}
	if (r_ok) {
		*r_ok = ok;
	}
	return s;
}

// Reads a name stored in one of two ways, told apart by the top bit of the first word. With the
// bit clear the word is an index into string_table; with it set, the low 31 bits are the length of
// a string that follows inline. For example 0x00000002 is the third table entry, while 0x80000004
// introduces 4 bytes such as "abc" and its zero.
StringName ResourceLoaderBinary::read_string_ref(bool *r_ok) {
	bool ok = _bytes_left(4);
	StringName result;
	if (ok) {
		const uint32_t id = file->get_32();
		if (id & 0x80000000) {
			result = StringName(_read_string_body(id & 0x7FFFFFFF, ok));
		} else if (id < uint32_t(string_table.size())) {
			result = string_table[id];
		} else {
			ok = false;
		}
	}
	if (r_ok) {
		*r_ok = ok;
	}
	return result;
}

// Returns ERR_FILE_CORRUPT from the enclosing method with the file's name in the message. It
// refers to local_path, so it works just inside members of the loader, and it is undefined again
// at the end of the file.
#define BIN_FAIL_CORRUPT()                                                    \
	do {                                                                      \
		FAIL_V_MSG(ERR_FILE_CORRUPT, vformat("'%s': Corrupt value.", local_path)); \
	} while (0)

// Reads one tagged value at the current position and leaves the position right after it;
// containers call back with p_depth + 1. Values carry no overall length, so a misread one can't be
// skipped: an error has to end the load. Each payload must be consumed exactly as write_variant()
// lays it out. r_v stays as passed in for a null reference, so callers pass a fresh Variant.
Error ResourceLoaderBinary::_parse_variant(Variant &r_v, int p_depth) {
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		FAIL_V_MSG(ERR_FILE_CORRUPT, "Max recursion depth reached while reading a value.");
	}
	if (!_bytes_left(4)) {
		BIN_FAIL_CORRUPT();
	}
	const uint32_t type = file->get_32();
	// Fixed-size payloads: checked once here; packed arrays check their element bytes below.
	auto need = [&](uint64_t p_bytes) { return _bytes_left(p_bytes); };
	// Width of one real component, chosen by the header flag that open() copied to the file.
	// get_real() uses the same setting, so the size checks below and the reads stay in step: a
	// Vector3 needs 12 bytes with 4-byte reals and 24 with 8-byte ones.
	const uint64_t real_size = file->real_is_double ? 8 : 4;

	switch (type) {
		case BIN_TAG_NIL:
			r_v = Variant();
			break;
		case BIN_TAG_BOOL:
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			r_v = bool(file->get_32());
			break;
		case BIN_TAG_INT:
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			// The cast through int32_t restores the sign before widening. 0xFFFFFFFF becomes -1,
			// where a direct conversion from the unsigned word would give 4294967295.
			r_v = int64_t(int32_t(file->get_32()));
			break;
		case BIN_TAG_INT64:
			if (!need(8)) {
				BIN_FAIL_CORRUPT();
			}
			r_v = int64_t(file->get_64());
			break;
		case BIN_TAG_FLOAT:
			if (!need(real_size)) {
				BIN_FAIL_CORRUPT();
			}
			r_v = double(file->get_real());
			break;
		case BIN_TAG_FLOAT64:
			if (!need(8)) {
				BIN_FAIL_CORRUPT();
			}
			r_v = file->get_double();
			break;
		case BIN_TAG_STRING: {
			bool ok;
			const String s = read_string(&ok);
			if (!ok) {
				BIN_FAIL_CORRUPT();
			}
			r_v = s;
		} break;
		case BIN_TAG_STRING_NAME: {
			bool ok;
			// The name is stored as a full string here, not as a table reference, so read_string()
			// is the matching call. Using read_string_ref() would take the length for a table
			// index.
			const String s = read_string(&ok);
			if (!ok) {
				BIN_FAIL_CORRUPT();
			}
			r_v = StringName(s);
		} break;
		case BIN_TAG_VECTOR2: {
			if (!need(2 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Vector2 v;
			v.x = file->get_real();
			v.y = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_VECTOR2I: {
			if (!need(8)) {
				BIN_FAIL_CORRUPT();
			}
			Vector2i v;
			v.x = int32_t(file->get_32());
			v.y = int32_t(file->get_32());
			r_v = v;
		} break;
		case BIN_TAG_RECT2: {
			if (!need(4 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Rect2 v;
			v.position.x = file->get_real();
			v.position.y = file->get_real();
			v.size.x = file->get_real();
			v.size.y = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_RECT2I: {
			if (!need(16)) {
				BIN_FAIL_CORRUPT();
			}
			Rect2i v;
			v.position.x = int32_t(file->get_32());
			v.position.y = int32_t(file->get_32());
			v.size.x = int32_t(file->get_32());
			v.size.y = int32_t(file->get_32());
			r_v = v;
		} break;
		case BIN_TAG_VECTOR3: {
			if (!need(3 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Vector3 v;
			v.x = file->get_real();
			v.y = file->get_real();
			v.z = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_VECTOR3I: {
			if (!need(12)) {
				BIN_FAIL_CORRUPT();
			}
			Vector3i v;
			v.x = int32_t(file->get_32());
			v.y = int32_t(file->get_32());
			v.z = int32_t(file->get_32());
			r_v = v;
		} break;
		case BIN_TAG_VECTOR4: {
			if (!need(4 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Vector4 v;
			v.x = file->get_real();
			v.y = file->get_real();
			v.z = file->get_real();
			v.w = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_VECTOR4I: {
			if (!need(16)) {
				BIN_FAIL_CORRUPT();
			}
			Vector4i v;
			v.x = int32_t(file->get_32());
			v.y = int32_t(file->get_32());
			v.z = int32_t(file->get_32());
			v.w = int32_t(file->get_32());
			r_v = v;
		} break;
		case BIN_TAG_PLANE: {
			if (!need(4 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Plane v;
			v.normal.x = file->get_real();
			v.normal.y = file->get_real();
			v.normal.z = file->get_real();
			v.d = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_QUATERNION: {
			if (!need(4 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Quaternion v;
			v.x = file->get_real();
			v.y = file->get_real();
			v.z = file->get_real();
			v.w = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_AABB: {
			if (!need(6 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			AABB v;
			v.position.x = file->get_real();
			v.position.y = file->get_real();
			v.position.z = file->get_real();
			v.size.x = file->get_real();
			v.size.y = file->get_real();
			v.size.z = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_TRANSFORM2D: {
			if (!need(6 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Transform2D v;
			for (int i = 0; i < 3; i++) {
				v.columns[i].x = file->get_real();
				v.columns[i].y = file->get_real();
			}
			r_v = v;
		} break;
		case BIN_TAG_BASIS: {
			if (!need(9 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Basis v;
			for (int i = 0; i < 3; i++) {
				v.rows[i].x = file->get_real();
				v.rows[i].y = file->get_real();
				v.rows[i].z = file->get_real();
			}
			r_v = v;
		} break;
		case BIN_TAG_TRANSFORM3D: {
			if (!need(12 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Transform3D v;
			for (int i = 0; i < 3; i++) {
				v.basis.rows[i].x = file->get_real();
				v.basis.rows[i].y = file->get_real();
				v.basis.rows[i].z = file->get_real();
			}
			v.origin.x = file->get_real();
			v.origin.y = file->get_real();
			v.origin.z = file->get_real();
			r_v = v;
		} break;
		case BIN_TAG_PROJECTION: {
			if (!need(16 * real_size)) {
				BIN_FAIL_CORRUPT();
			}
			Projection v;
			for (int i = 0; i < 4; i++) {
				v.columns[i].x = file->get_real();
				v.columns[i].y = file->get_real();
				v.columns[i].z = file->get_real();
				v.columns[i].w = file->get_real();
			}
			r_v = v;
		} break;
		case BIN_TAG_COLOR: {
			// Colour components are 4-byte floats whatever the real width is, so this size is the
			// fixed 16 and the reads use get_float() instead of get_real().
			if (!need(16)) {
				BIN_FAIL_CORRUPT();
			}
			Color v;
			v.r = file->get_float();
			v.g = file->get_float();
			v.b = file->get_float();
			v.a = file->get_float();
			r_v = v;
		} break;
		case BIN_TAG_NODE_PATH: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			Vector<StringName> names;
			Vector<StringName> subnames;
			// Two 16-bit counts share the 4 bytes checked above. The top bit of the second marks
			// an absolute path and the low 15 bits are the number of sub-names: 0x8002 means
			// absolute with two sub-names.
			const int name_count = file->get_16();
			uint32_t subname_count = file->get_16();
			const bool absolute = subname_count & 0x8000;
			subname_count &= 0x7FFF;
			// In formats below 3 one more sub-name reference follows than the count says, so a
			// stored 0 still means one reference to read. Leaving it unread would shift every
			// value after it.
			if (format_version < 3) {
				subname_count++;
			}
			// Each reference is at least 4 bytes.
			if (!need(uint64_t(name_count + subname_count) * 4)) {
				BIN_FAIL_CORRUPT();
			}
			for (int i = 0; i < name_count; i++) {
				bool ok;
				names.push_back(read_string_ref(&ok));
				if (!ok) {
					BIN_FAIL_CORRUPT();
				}
			}
			for (uint32_t i = 0; i < subname_count; i++) {
				bool ok;
				subnames.push_back(read_string_ref(&ok));
				if (!ok) {
					BIN_FAIL_CORRUPT();
				}
			}
			r_v = NodePath(names, subnames, absolute);
		} break;
		case BIN_TAG_RID:
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			// The value comes back as a plain integer, not as an RID. The word still has to be
			// consumed to keep the position right.
			r_v = int64_t(file->get_32());
			break;
		case BIN_TAG_OBJECT: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			const uint32_t kind = file->get_32();
			switch (kind) {
				case BIN_REF_NONE:
					// A null reference has no further payload. r_v keeps the nil it was passed in
					// with.
					break;
				case BIN_REF_INTERNAL: {
					if (!need(4)) {
						BIN_FAIL_CORRUPT();
					}
					// Internal references resolve through made_by_path, which load() fills in
					// table order, so the target must stand before the resource that refers to it,
					// or be that same resource if it isn't the main one. The saver arranges this
					// by listing a resource after those found in its properties. A target not made
					// yet gives a warning and nil, not a failed load.
					const uint32_t index = file->get_32();
					String path;
					if (named_ids) {
						CHECK_INDEX_V(int64_t(index), int64_t(internal_resources.size()), ERR_PARSE_ERROR);
						path = internal_resources[index].path;
					} else {
						path = naming_path + "::" + itos(index);
					}
					const Ref<Resource> *made = made_by_path.getptr(path);
					if (made) {
						r_v = *made;
					} else {
						WARN_MSG(vformat("Couldn't load resource (no cache): %s.", path));
						r_v = Variant();
					}
				} break;
				case BIN_REF_EXTERNAL: {
					if (!need(4)) {
						BIN_FAIL_CORRUPT();
					}
					const uint32_t index = file->get_32();
					// A bad index into the external table costs just this reference: the payload
					// has been read in full, so the stream is still in step and the load can go on
					// with nil.
					if (index >= uint32_t(external_table.size())) {
						WARN_MSG("Broken external resource! (index out of size)");
						r_v = Variant();
						break;
					}
					ExtResource &ext = external_table.write[index];
					// No token means that load() could not start this dependency and has already
					// reported it, so the value stays nil without a second message.
					if (ext.load_token.is_null()) {
						break;
					}
					Error err = OK;
					// Completes the load that load() started for this table entry. The token stays
					// in the table, so several values may refer to the same entry.
					const Ref<Resource> res = ResourceLoader::_load_complete(*ext.load_token.ptr(), &err);
					if (res.is_valid()) {
						r_v = res;
					} else if (!ResourceLoader::is_clearing_tasks()) {
						if (ResourceLoader::get_abort_on_missing_resources()) {
							error = ERR_FILE_MISSING_DEPENDENCIES;
							FAIL_V_MSG(error, vformat("Can't load dependency: '%s'.", ext.path));
						}
						ResourceLoader::notify_dependency_error(local_path, ext.path, ext.type);
						r_v = Variant();
					}
				} break;
				case BIN_REF_EXTERNAL_BY_PATH: {
					bool ok1, ok2;
					const String type_hint = read_string(&ok1);
					String path = read_string(&ok2);
					if (!ok1 || !ok2) {
						BIN_FAIL_CORRUPT();
					}
					if (!path.contains("://") && path.is_relative_path()) {
						path = binary_local_path(naming_path.get_base_dir().path_join(path));
					}
					// Replacements are looked up once the path is absolute, so a key for this form
					// of reference has to be the full path.
					if (path_replacements.has(path)) {
						path = path_replacements[path];
					}
					const Ref<Resource> res = ResourceLoader::load(path, type_hint, dependency_cache_mode);
					if (res.is_null()) {
						WARN_MSG(vformat("Couldn't load resource: %s.", path));
					}
					r_v = res;
				} break;
				default:
					FAIL_V(ERR_FILE_CORRUPT);
			}
		} break;
		case BIN_TAG_CALLABLE:
			r_v = Callable();
			break;
		case BIN_TAG_SIGNAL:
			r_v = Signal();
			break;
		case BIN_TAG_DICTIONARY: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			// The top bit of the stored count is dropped, so it has no effect on the number of
			// entries. The same holds for arrays below.
			const uint32_t count = file->get_32() & 0x7FFFFFFF;
			// Each key and value takes at least its 4-byte tag.
			if (!need(uint64_t(count) * 8)) {
				BIN_FAIL_CORRUPT();
			}
			// Filled one pair at a time, with the size check above bounding the loop. If a key
			// occurs twice, the later value replaces the earlier one.
			Dictionary d;
			for (uint32_t i = 0; i < count; i++) {
				Variant key, value;
				Error err = _parse_variant(key, p_depth + 1);
				CHECK_FAIL_V_MSG(err != OK, ERR_FILE_CORRUPT, "Error when trying to parse Variant.");
				err = _parse_variant(value, p_depth + 1);
				CHECK_FAIL_V_MSG(err != OK, ERR_FILE_CORRUPT, "Error when trying to parse Variant.");
				d[key] = value;
			}
			r_v = d;
		} break;
		case BIN_TAG_ARRAY: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			const uint32_t count = file->get_32() & 0x7FFFFFFF;
			if (!need(uint64_t(count) * 4)) {
				BIN_FAIL_CORRUPT();
			}
			Array a;
			// The array is sized at once, which is acceptable because the check above ties the
			// count to the bytes left: a file with 400 bytes remaining can ask for at most 100
			// elements.
			a.resize(count);
			for (uint32_t i = 0; i < count; i++) {
				Variant value;
				const Error err = _parse_variant(value, p_depth + 1);
				CHECK_FAIL_V_MSG(err != OK, ERR_FILE_CORRUPT, "Error when trying to parse Variant.");
				a[i] = value;
			}
			r_v = a;
		} break;
		case BIN_TAG_PACKED_BYTE_ARRAY: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			const uint32_t count = file->get_32();
			// Byte arrays are padded to a multiple of 4, as _pad_buffer() writes them: 5 bytes
			// take 8 and 8 bytes take 8. The sum is done in 64 bits so that a count near 2^32
			// can't wrap to a small size and pass the check.
			const uint64_t padded = (uint64_t(count) + 3) & ~uint64_t(3);
			if (count > BINARY_MAX_COUNT || !need(padded)) {
				BIN_FAIL_CORRUPT();
			}
			Vector<uint8_t> data;
			data.resize(count);
			if (count) {
				file->get_buffer(data.ptrw(), count);
			}
			// Steps over the padding, 3 bytes for a count of 5. Without it the next tag would be
			// read from the middle of a word.
			file->seek(file->get_position() + (padded - count));
			r_v = data;
		} break;
// Generates the case for a packed array of fixed-size elements. m_bytes is the stored size of one
// element and must equal what m_read consumes for w[i], since the check made with it is the only
// one before the loop. m_read may hold several statements, because semicolons don't separate macro
// arguments.
#define READ_PACKED(m_tag, m_type, m_bytes, m_read)                  \
	case m_tag: {                                                    \
		if (!need(4)) {                                              \
			BIN_FAIL_CORRUPT();                                      \
		}                                                            \
		const uint32_t count = file->get_32();                       \
		if (count > BINARY_MAX_COUNT || !need(uint64_t(count) * (m_bytes))) { \
			BIN_FAIL_CORRUPT();                                      \
		}                                                            \
		Vector<m_type> data;                                         \
		data.resize(count);                                          \
		m_type *w = data.ptrw();                                     \
		for (uint32_t i = 0; i < count; i++) {                       \
			m_read;                                                  \
		}                                                            \
		r_v = data;                                                  \
	} break;
			// The vector arrays scale with the real width, while the integer, float and colour
			// arrays have a fixed element size.
			READ_PACKED(BIN_TAG_PACKED_INT32_ARRAY, int32_t, 4, w[i] = int32_t(file->get_32()))
			READ_PACKED(BIN_TAG_PACKED_INT64_ARRAY, int64_t, 8, w[i] = int64_t(file->get_64()))
			READ_PACKED(BIN_TAG_PACKED_FLOAT32_ARRAY, float, 4, w[i] = file->get_float())
			READ_PACKED(BIN_TAG_PACKED_FLOAT64_ARRAY, double, 8, w[i] = file->get_double())
			READ_PACKED(BIN_TAG_PACKED_VECTOR2_ARRAY, Vector2, 2 * real_size, w[i].x = file->get_real(); w[i].y = file->get_real())
			READ_PACKED(BIN_TAG_PACKED_VECTOR3_ARRAY, Vector3, 3 * real_size, w[i].x = file->get_real(); w[i].y = file->get_real(); w[i].z = file->get_real())
			READ_PACKED(BIN_TAG_PACKED_VECTOR4_ARRAY, Vector4, 4 * real_size, w[i].x = file->get_real(); w[i].y = file->get_real(); w[i].z = file->get_real(); w[i].w = file->get_real())
			READ_PACKED(BIN_TAG_PACKED_COLOR_ARRAY, Color, 16, w[i].r = file->get_float(); w[i].g = file->get_float(); w[i].b = file->get_float(); w[i].a = file->get_float())
#undef READ_PACKED
		case BIN_TAG_PACKED_STRING_ARRAY: {
			if (!need(4)) {
				BIN_FAIL_CORRUPT();
			}
			const uint32_t count = file->get_32();
			// Each string has at least its 4-byte length word, which bounds the resize. The text
			// itself is checked string by string in read_string().
			if (count > BINARY_MAX_COUNT || !need(uint64_t(count) * 4)) {
				BIN_FAIL_CORRUPT();
			}
			Vector<String> data;
			data.resize(count);
			for (uint32_t i = 0; i < count; i++) {
				bool ok;
				data.write[i] = read_string(&ok);
				if (!ok) {
					BIN_FAIL_CORRUPT();
				}
			}
			r_v = data;
		} break;
		default:
			FAIL_V(ERR_FILE_CORRUPT);
	}
	return OK;
}

// Reads the magic and the five words after it, and sets up file, file_length and format_version
// for all later reads. On failure file is released. A version that is too new is told apart from
// damage: error stays OK and r_unsupported is set, which load() turns into ERR_FILE_EOF.
bool ResourceLoaderBinary::_read_header(Ref<FileAccess> p_file, bool &r_unsupported) {
	r_unsupported = false;
	file = p_file;
	uint8_t header[4] = {};
	file->get_buffer(header, 4);
	if (header[0] == 'R' && header[1] == 'S' && header[2] == 'C' && header[3] == 'C') {
		// A compressed file starts with RSCC and holds the same stream without the RSRC magic.
		// From here on file is the decompressing reader, so the rest of the loader, including its
		// seeks to stored offsets, needs no second path.
		Ref<FileAccessCompressed> fac;
		fac.instantiate();
		error = fac->open_after_magic(file);
		if (error != OK) {
			file.unref();
			FAIL_V_MSG(false, vformat("Failed to open binary resource file: '%s'.", local_path));
		}
		file = fac;
	} else if (!(header[0] == 'R' && header[1] == 'S' && header[2] == 'R' && header[3] == 'C')) {
		error = ERR_FILE_UNRECOGNIZED;
		file.unref();
		FAIL_V_MSG(false, vformat("Unrecognized binary resource file: '%s'.", local_path));
	}
	// Taken after a possible switch to the compressed reader, since positions and offsets are
	// compared against the length of the stream that is really read.
	file_length = file->get_length();
	if (!_bytes_left(20)) {
		error = ERR_FILE_CORRUPT;
		file.unref();
		FAIL_V_MSG(false, vformat("Premature end of file (EOF): '%s'.", local_path));
	}
	// Read before the byte order is known, which works because it is tested for non-zero: a 1 in
	// the other order reads as 0x01000000. The order set two lines below applies to the version
	// words and everything after them.
	const bool big = file->get_32() != 0;
	file->get_32(); // real-is-64-bit word: the real width comes from the flags
	file->set_big_endian(big);
	const uint32_t major = file->get_32();
	const uint32_t minor = file->get_32();
	format_version = file->get_32();
	// The minor version is not compared; it appears in the message alone. A file from a later
	// minor version loads as long as its format version is known.
	if (format_version > ResourceBinaryFormat::FORMAT_VERSION || major > ResourceBinaryFormat::ENGINE_MAJOR) {
		file.unref();
		r_unsupported = true;
		FAIL_V_MSG(false, binary_unsupported_message(local_path, format_version, major, minor));
	}
	return true;
}

// Reads the header and, unless p_no_resources is set, the three tables: names, external resources
// and internal resources. No resource is made here. Failures are left in error with file released,
// so load() can be called without a check in between. The tables are appended to, so one loader
// object serves one file.
void ResourceLoaderBinary::open(Ref<FileAccess> p_file, bool p_no_resources, bool p_keep_uuid_paths) {
	error = OK;
	bool unsupported;
	if (!_read_header(p_file, unsupported)) {
		return;
	}
	bool ok = true;
	resource_type = read_string(&ok);
	// 12 bytes are the 64-bit metadata offset and the 32-bit flags. The flags decide how the rest
	// is laid out, so they come before anything that depends on them.
	if (ok && _bytes_left(12)) {
		import_metadata_offset = file->get_64();
		const uint32_t flags = file->get_32();
		named_ids = flags & ResourceBinaryFormat::HEADER_NAMED_IDS;
		has_uids = flags & ResourceBinaryFormat::HEADER_UIDS;
		// Has to be set before the first value is parsed, because get_real() takes its width from
		// it. A wrong width would shift everything after the first real number.
		file->real_is_double = (flags & ResourceBinaryFormat::HEADER_REAL_DOUBLE) != 0;
		if (_bytes_left(8)) {
			// The UID word is present whatever the flags say and must be consumed. Without the
			// flag its content is ignored and the file counts as having no UID.
			const ResourceUID::ID uid = ResourceUID::ID(file->get_64());
			file_uid = has_uids ? uid : ResourceUID::INVALID_ID;
		} else {
			ok = false;
		}
		if (ok && (flags & ResourceBinaryFormat::HEADER_SCRIPT_CLASS)) {
			script_class_name = read_string(&ok);
		}
		if (ok && _bytes_left(ResourceBinaryFormat::RESERVED_FIELDS * 4)) {
			// The reserved words are skipped unread. Missing them would make the string count come
			// from the wrong place.
			file->seek(file->get_position() + ResourceBinaryFormat::RESERVED_FIELDS * 4);
		} else {
			ok = false;
		}
	} else {
		ok = false;
	}
	if (!ok) {
		error = ERR_FILE_CORRUPT;
		file.unref();
		FAIL_MSG(vformat("Premature end of file (EOF): '%s'.", local_path));
	}
	// The file stays open here, which get_resource_uid() relies on to tell a readable header from
	// an unsupported version.
	if (p_no_resources) {
		return;
	}

	// Tables: each entry takes at least 4 bytes, so a count above what is left is corrupt.
	auto read_count = [&](uint32_t &r_count) {
		if (!_bytes_left(4)) {
			return false;
		}
		r_count = file->get_32();
		return r_count <= BINARY_MAX_COUNT && _bytes_left(uint64_t(r_count) * 4);
	};
	uint32_t count = 0;
	ok = read_count(count);
	for (uint32_t i = 0; ok && i < count; i++) {
		string_table.push_back(StringName(read_string(&ok)));
	}
	ok = ok && read_count(count);
	for (uint32_t i = 0; ok && i < count; i++) {
		ExtResource er;
		er.type = read_string(&ok);
		if (ok) {
			er.path = read_string(&ok);
		}
		// The UID word of an entry exists only when the header flag says so. Reading it from a
		// file without UIDs would swallow the start of the next entry.
		if (ok && has_uids) {
			ok = _bytes_left(8);
			if (ok) {
				er.uid = ResourceUID::ID(file->get_64());
			}
		}
		if (!ok) {
			break;
		}
		// A known UID overrides the stored path, so a dependency that was moved is still found; an
		// unknown one falls back to the text path with a warning. get_dependencies() and
		// get_classes_used() ask to keep the path as it is written in the file.
		if (!p_keep_uuid_paths && er.uid != ResourceUID::INVALID_ID) {
			ResourceUID *uids = ResourceUID::get_singleton();
			if (uids && uids->has_id(er.uid)) {
				er.path = uids->get_id_path(er.uid);
			} else {
				WARN_MSG(vformat("'%s': In external resource #%d, invalid UID: '%s' - using text path instead: '%s'.", naming_path, int64_t(i), uids ? uids->id_to_text(er.uid) : String(), er.path));
			}
		}
		external_table.push_back(er);
	}
	ok = ok && read_count(count);
	// Entries pair a path with the absolute offset of the resource's record. The last entry is the
	// main resource, which load() relies on.
	for (uint32_t i = 0; ok && i < count; i++) {
		IntResource ir;
		ir.path = read_string(&ok);
		if (ok) {
			ok = _bytes_left(8);
			if (ok) {
				ir.offset = file->get_64();
			}
		}
		if (ok) {
			internal_resources.push_back(ir);
		}
	}
	if (!ok || file->eof_reached()) {
		error = ERR_FILE_CORRUPT;
		file.unref();
		FAIL_MSG(vformat("Premature end of file (EOF): '%s'.", local_path));
	}
}

// Starts all external dependencies, then makes the internal resources in table order, ending with
// the main one. open() must have run first. Values find their targets through external_table and
// made_by_path, so both the order of the two loops and the order within the second matter.
Error ResourceLoaderBinary::load() {
	if (error != OK) {
		return error;
	}
	if (file.is_null()) {
		// The header named a version this reader does not know.
		return ERR_FILE_EOF;
	}
	// Every dependency is started before any value is read, so with sub_task_loads they can
	// proceed while this file is parsed. _parse_variant() collects the results through the tokens
	// stored here.
	for (int i = 0; i < external_table.size(); i++) {
		String path = external_table[i].path;
		// The replacement is looked up with the path as the table holds it, before a relative path
		// is joined to the directory.
		if (path_replacements.has(path)) {
			path = path_replacements[path];
		}
		if (!path.contains("://") && path.is_relative_path()) {
			path = binary_local_path(naming_path.get_base_dir().path_join(path));
		}
		external_table.write[i].path = path;
		external_table.write[i].load_token = ResourceLoader::_load_start(path, external_table[i].type, sub_task_loads ? ResourceLoader::THREAD_MODE_POOL_SUB_TASKS : ResourceLoader::THREAD_MODE_CALLER, dependency_cache_mode);
		if (external_table[i].load_token.is_null()) {
			if (ResourceLoader::get_abort_on_missing_resources()) {
				error = ERR_FILE_MISSING_DEPENDENCIES;
				FAIL_V_MSG(error, vformat("Can't load dependency: '%s'.", path));
			}
			ResourceLoader::notify_dependency_error(local_path, path, external_table[i].type);
		}
	}

	for (int i = 0; i < internal_resources.size(); i++) {
		// The position in the table, not a flag in the file, makes a resource the main one.
		const bool main = i == internal_resources.size() - 1;
		String path;
		String id;
		if (!main) {
			path = internal_resources[i].path;
			if (path.begins_with("local://")) {
				id = path.replace_first("local://", "");
				path = naming_path + "::" + id;
				internal_resources.write[i].path = path;
			}
			// In reuse mode a sub-resource that is already cached is shared and its record is not
			// read. Skipping is possible because each record is reached by its own offset, not by
			// reading on from the one before.
			if (cache_mode == ResourceFormatLoader::CACHE_MODE_REUSE) {
				const Ref<Resource> cached = ResourceCache::lookup(path);
				if (cached.is_valid()) {
					error = OK;
					made_by_path[path] = cached;
					continue;
				}
			}
		} else if (cache_mode != ResourceFormatLoader::CACHE_MODE_IGNORE && !ResourceCache::contains(naming_path)) {
			// The main resource takes its path just when caching is on and the path is free.
			// Otherwise path stays empty and the naming step below leaves the resource's path
			// alone.
			path = naming_path;
		}

		// Offsets come from the file, so they are checked before the seek. The first thing at the
		// offset is the class name, which read_string() checks against the remaining bytes.
		if (internal_resources[i].offset >= file_length) {
			error = ERR_FILE_CORRUPT;
			FAIL_V_MSG(error, vformat("Premature end of file (EOF): '%s'.", local_path));
		}
		file->seek(internal_resources[i].offset);
		bool ok;
		const String t = read_string(&ok);
		if (!ok) {
			error = ERR_FILE_CORRUPT;
			FAIL_V_MSG(error, vformat("Premature end of file (EOF): '%s'.", local_path));
		}

		Ref<Resource> res;
		MissingResource *missing = nullptr;
		if (main) {
			// A resource an enclosing load registered for this path is filled in place.
			res = ResourceLoader::get_resource_ref_override(local_path);
		}
		bool skip_naming = false;
		// In replace mode a cached resource of the same class is reset and filled again, so those
		// who already hold it see the new content. One of another class can't be reused; a new
		// resource is made and takes over the path. A reused one has its path already and skips
		// the naming.
		if (res.is_null() && cache_mode == ResourceFormatLoader::CACHE_MODE_REPLACE && ResourceCache::contains(path)) {
			const Ref<Resource> cached = ResourceCache::lookup(path);
			if (cached.is_valid() && cached->get_class() == t) {
				cached->reset_state();
				res = cached;
				skip_naming = true;
			}
		}
		if (res.is_null()) {
			Object *obj = ClassDB::instantiate(t);
			if (!obj) {
				// An unknown class fails the load unless placeholders are enabled. The placeholder
				// keeps the original class name and records the properties set on it, so the data
				// is not lost.
				if (ResourceLoader::create_missing_resources) {
					missing = memnew(MissingResource);
					missing->set_original_class(t);
					missing->set_recording_properties(true);
					obj = missing;
				} else {
					error = ERR_FILE_CORRUPT;
					FAIL_V_MSG(error, vformat("'%s': Resource of unrecognized type in file: '%s'.", local_path, t));
				}
			}
			Resource *r = Object::down_cast<Resource>(obj);
			if (!r) {
				// The class name is fetched before the object is deleted, as the message needs it.
				// The object is freed by hand because no Ref owns it yet.
				const String obj_class = obj->get_class();
				error = ERR_FILE_CORRUPT;
				memdelete(obj);
				FAIL_V_MSG(error, vformat("'%s': Resource type in resource field not a resource, type is: %s.", local_path, obj_class));
			}
			res = Ref<Resource>(r);
		}
		if (!skip_naming) {
			if (!path.is_empty()) {
				if (cache_mode == ResourceFormatLoader::CACHE_MODE_IGNORE) {
					// In ignore mode the resource gets the path by set_path_cache() instead of
					// set_path(). The second argument of the other call asks to take the path
					// over, which is wanted in replace mode alone.
					res->set_path_cache(path);
				} else {
					res->set_path(path, cache_mode == ResourceFormatLoader::CACHE_MODE_REPLACE);
				}
			}
			res->set_scene_unique_id(id);
		}
		// Registered before its properties are read, so a value inside this resource that refers
		// back to it finds it. The main resource is not registered.
		if (!main) {
			made_by_path[path] = res;
		}

		if (!_bytes_left(4)) {
			error = ERR_FILE_CORRUPT;
			FAIL_V_MSG(error, vformat("Premature end of file (EOF): '%s'.", local_path));
		}
		const uint32_t pc = file->get_32();
		// Each property is a name reference and a value tag.
		if (!_bytes_left(uint64_t(pc) * 8)) {
			error = ERR_FILE_CORRUPT;
			FAIL_V_MSG(error, vformat("Premature end of file (EOF): '%s'.", local_path));
		}
		Dictionary missing_resource_properties;
		for (uint32_t j = 0; j < pc; j++) {
			const StringName name = read_string_ref(&ok);
			// An empty name can't belong to a property, so it counts as damage, like a reference
			// outside the string table.
			if (!ok || name == StringName()) {
				error = ERR_FILE_CORRUPT;
				FAIL_V(ERR_FILE_CORRUPT);
			}
			Variant value;
			error = parse_variant(value);
			if (error != OK) {
				return error;
			}
			bool set_valid = true;
			// A placeholder can't be assigned to a property of a real resource, which may expect
			// the original class. It is set aside by name and kept as metadata below, from where
			// save() writes it back. A placeholder as owner records the value directly.
			if (value.get_type() == Variant::OBJECT && missing == nullptr && ResourceLoader::create_missing_resources) {
				if (Object::down_cast<MissingResource>(value.get_validated_object())) {
					missing_resource_properties[String(name)] = value;
					set_valid = false;
				}
			}
			// Files hold arrays without their element type. If the property already holds an array
			// typed differently, the value is rebuilt with that type before it is set. The current
			// value is read first for this reason.
			if (value.get_type() == Variant::ARRAY) {
				bool valid;
				const Variant current = res->get(name, &valid);
				if (valid && current.get_type() == Variant::ARRAY) {
					const Array cur = current;
					const Array arr = value;
					if (!cur.is_same_typed(arr)) {
						value = Array(arr, cur.get_typed_builtin(), cur.get_typed_class_name(), cur.get_typed_script());
					}
				}
			}
			// The same for dictionaries, where key and value types are both taken from the
			// dictionary the property holds at present.
			if (value.get_type() == Variant::DICTIONARY) {
				bool valid;
				const Variant current = res->get(name, &valid);
				if (valid && current.get_type() == Variant::DICTIONARY) {
					const Dictionary cur = current;
					const Dictionary dict = value;
					if (!cur.is_same_typed(dict)) {
						value = Dictionary(dict, cur.get_typed_key_builtin(), cur.get_typed_key_class_name(), cur.get_typed_key_script(), cur.get_typed_value_builtin(), cur.get_typed_value_class_name(), cur.get_typed_value_script());
					}
				}
			}
			if (set_valid) {
				res->set(name, value);
			}
		}
		// Recording ends once the file's properties are in, so sets made later are no longer
		// recorded.
		if (missing) {
			missing->set_recording_properties(false);
		}
		if (!missing_resource_properties.is_empty()) {
			res->set_meta("_missing_resources", missing_resource_properties);
		}
		// Fraction of table entries done: after the second of four it is 0.5. Entries taken from
		// the cache skip this line, so the value can jump.
		if (progress_out) {
			*progress_out = float(i + 1) / float(internal_resources.size());
		}
		made_resources.push_back(res);
		// The file is released and main_resource set once the last record is complete. A failure
		// before this point leaves main_resource unset.
		if (main) {
			file.unref();
			main_resource = res;
			error = OK;
			return OK;
		}
	}
	// Reached when the table of internal resources is empty, since the last entry returns from
	// within the loop.
	return ERR_FILE_EOF;
}

// Lists the external table without loading anything. With a UID an entry reads "uid::Type::path",
// or "uid::::path" when types aren't wanted, the empty middle field keeping the path in third
// place. Without a UID it is "path" or "path::Type". An unsupported version leaves the table empty
// and adds nothing.
void ResourceLoaderBinary::get_dependencies(Ref<FileAccess> p_file, List<String> *p_dependencies, bool p_add_types) {
	open(p_file, false, true);
	if (error != OK) {
		return;
	}
	ResourceUID *uids = ResourceUID::get_singleton();
	for (int i = 0; i < external_table.size(); i++) {
		const ExtResource &e = external_table[i];
		String dep;
		if (e.uid != ResourceUID::INVALID_ID && uids) {
			dep = uids->id_to_text(e.uid);
			if (p_add_types && !e.type.is_empty()) {
				dep += "::" + e.type;
			} else if (!p_add_types) {
				dep += "::";
			}
			dep += "::" + e.path;
		} else {
			dep = e.path;
			if (p_add_types && !e.type.is_empty()) {
				dep += "::" + e.type;
			}
		}
		p_dependencies->push_back(dep);
	}
}

// Collects the class name at the start of each internal record; the properties are not read. Bad
// offsets and names that ClassDB does not know are passed over, so a partly damaged file still
// gives what can be read.
void ResourceLoaderBinary::get_classes_used(Ref<FileAccess> p_file, HashSet<StringName> *p_classes) {
	open(p_file, false, true);
	if (error != OK || file.is_null()) {
		return;
	}
	for (int i = 0; i < internal_resources.size(); i++) {
		if (internal_resources[i].offset >= file_length) {
			continue;
		}
		file->seek(internal_resources[i].offset);
		bool ok;
		const String t = read_string(&ok);
		if (ok && file->get_error() == OK && !t.is_empty() && ClassDB::class_exists(t)) {
			p_classes->insert(t);
		}
	}
}

namespace {
// Whether the file begins with a binary resource's magic; the read position is left as it was.
// The type queries ask every file whatever its format, so any other file is simply not one.
bool has_binary_resource_magic(const Ref<FileAccess> &p_file) {
	const uint64_t position = p_file->get_position();
	uint8_t header[4] = {};
	const uint64_t read = p_file->get_buffer(header, 4);
	// The position is put back because _read_header() reads the same four bytes again.
	p_file->seek(position);
	return read == 4 && header[0] == 'R' && header[1] == 'S' && (header[2] == 'R' || header[2] == 'C') && header[3] == 'C';
}
} // namespace

// Reads no further than the first string after the header, so asking for the type costs neither
// tables nor dependencies. The name is returned as stored; get_resource_type() resolves aliases.
String ResourceLoaderBinary::read_type_only(Ref<FileAccess> p_file) {
	error = OK;
	if (!has_binary_resource_magic(p_file)) {
		error = ERR_FILE_UNRECOGNIZED;
		return String();
	}
	bool unsupported;
	if (!_read_header(p_file, unsupported)) {
		return String();
	}
	return read_string();
}

String ResourceLoaderBinary::read_script_class_only(Ref<FileAccess> p_file) {
	error = OK;
	if (!has_binary_resource_magic(p_file)) {
		error = ERR_FILE_UNRECOGNIZED;
		return String();
	}
	bool unsupported;
	if (!_read_header(p_file, unsupported)) {
		return String();
	}
	bool ok;
	read_string(&ok);
	// 20 bytes are the metadata offset (8), the flags (4) and the UID (8). They are read past in
	// order to reach the script class, which follows only when its flag is set.
	if (!ok || !_bytes_left(20)) {
		return String();
	}
	file->get_64();
	const uint32_t flags = file->get_32();
	file->get_64();
	if (flags & ResourceBinaryFormat::HEADER_SCRIPT_CLASS) {
		return read_string();
	}
	return String();
}

// ---------------------------------------------------------------------------------------------
// Format loader

Ref<Resource> ResourceFormatLoaderBinary::load(const String &p_path, const String &p_original_path, Error *r_error, bool p_use_sub_threads, std::atomic<float> *r_progress, CacheMode p_cache_mode) {
	// Set at the start so that the early return for a file that can't be opened already reports
	// the right code. Later it is overwritten with the result of the load.
	if (r_error) {
		*r_error = ERR_FILE_CANT_OPEN;
	}
	Error err;
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ, &err);
	CHECK_FAIL_V_MSG(err != OK || f.is_null(), Ref<Resource>(), vformat("Cannot open file '%s'.", p_path));

	ResourceLoaderBinary loader;
	// Splits the requested mode in two. The plain modes apply to this file while its dependencies
	// are reused from the cache. The deep modes act on this file like their plain form and are
	// handed on unchanged, so that each dependency splits them again in the same way.
	switch (p_cache_mode) {
		case CACHE_MODE_IGNORE:
		case CACHE_MODE_REUSE:
		case CACHE_MODE_REPLACE:
			loader.cache_mode = p_cache_mode;
			loader.dependency_cache_mode = CACHE_MODE_REUSE;
			break;
		case CACHE_MODE_IGNORE_DEEP:
			loader.cache_mode = CACHE_MODE_IGNORE;
			loader.dependency_cache_mode = p_cache_mode;
			break;
		case CACHE_MODE_REPLACE_DEEP:
			loader.cache_mode = CACHE_MODE_REPLACE;
			loader.dependency_cache_mode = p_cache_mode;
			break;
	}
	loader.sub_task_loads = p_use_sub_threads;
	loader.progress_out = r_progress;
	// The resource is named by the original path when there is one, even though the bytes come
	// from p_path. Sub-resource paths and relative dependencies are built from this name, so they
	// don't depend on where the bytes were read.
	loader.local_path = binary_local_path(p_original_path.is_empty() ? p_path : p_original_path);
	loader.naming_path = loader.local_path;
	loader.open(f);
	// open() reports failures through loader.error, which load() returns first, so one check
	// covers both calls.
	err = loader.load();
	if (r_error) {
		*r_error = err;
	}
	return err == OK ? loader.main_resource : Ref<Resource>();
}

// Extensions are lowered and made unique before sorting, since several classes may share one. The
// result does not depend on the order in which ClassDB lists them.
void ResourceFormatLoaderBinary::get_recognized_extensions(List<String> *p_extensions) const {
	List<String> extensions;
	ClassDB::get_resource_extension_list(&extensions);
	Vector<String> sorted;
	for (const String &E : extensions) {
		if (!sorted.has(E.to_lower())) {
			sorted.push_back(E.to_lower());
		}
	}
	sorted.sort();
	for (const String &E : sorted) {
		p_extensions->push_back(E);
	}
}

void ResourceFormatLoaderBinary::get_recognized_extensions_for_type(const String &p_type, List<String> *p_extensions) const {
	if (p_type.is_empty()) {
		get_recognized_extensions(p_extensions);
		return;
	}
	// This class gets no extensions from here, so the list is left as the caller passed it.
	if (p_type == "QZExtension") {
		return;
	}
	List<String> extensions;
	ClassDB::get_resource_extensions_for_class(p_type, &extensions);
	Vector<String> sorted;
	for (const String &E : extensions) {
		if (!sorted.has(E.to_lower())) {
			sorted.push_back(E.to_lower());
		}
	}
	sorted.sort();
	for (const String &E : sorted) {
		p_extensions->push_back(E);
	}
}

void ResourceFormatLoaderBinary::get_dependencies(const String &p_path, List<String> *p_dependencies, bool p_add_types) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_MSG(f.is_null(), vformat("Cannot open file '%s'.", p_path));
	ResourceLoaderBinary loader;
	loader.local_path = binary_local_path(p_path);
	loader.naming_path = loader.local_path;
	loader.get_dependencies(f, p_dependencies, p_add_types);
}

void ResourceFormatLoaderBinary::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_MSG(f.is_null(), vformat("Cannot open file '%s'.", p_path));
	ResourceLoaderBinary loader;
	loader.local_path = binary_local_path(p_path);
	loader.naming_path = loader.local_path;
	loader.get_classes_used(f, r_classes);
	// Scene files add the classes of their nodes once packed scenes exist.
}

String ResourceFormatLoaderBinary::get_resource_type(const String &p_path) const {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return String();
	}
	ResourceLoaderBinary loader;
	loader.local_path = binary_local_path(p_path);
	loader.naming_path = loader.local_path;
	const String type = loader.read_type_only(f);
	// An empty type stays empty, meaning the file is no readable binary resource. Otherwise a
	// class stored under an older name is reported under the one it resolves to.
	return type.is_empty() ? type : String(ClassDB::resolve_class_alias(type));
}

String ResourceFormatLoaderBinary::get_resource_script_class(const String &p_path) const {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return String();
	}
	ResourceLoaderBinary loader;
	loader.local_path = binary_local_path(p_path);
	loader.naming_path = loader.local_path;
	return loader.read_script_class_only(f);
}

ResourceUID::ID ResourceFormatLoaderBinary::get_resource_uid(const String &p_path) const {
	// Tested before opening, so a file whose extension belongs to no resource class is not
	// touched.
	if (!ClassDB::has_resource_extension(p_path.get_extension().to_lower())) {
		return ResourceUID::INVALID_ID;
	}
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		return ResourceUID::INVALID_ID;
	}
	ResourceLoaderBinary loader;
	loader.local_path = binary_local_path(p_path);
	loader.naming_path = loader.local_path;
	loader.open(f, true);
	// Both tests are needed: damage sets error, while an unsupported version leaves error at OK
	// and just releases the file.
	if (loader.error != OK || loader.file.is_null()) {
		return ResourceUID::INVALID_ID;
	}
	return loader.file_uid;
}

namespace {

// Opens the source of a rewrite and the copy beside it, both in the source's form (plain or
// compressed, same byte order). r_error is the code to return when this fails.
bool binary_open_rewrite(const String &p_path, const String &p_suffix, Ref<FileAccess> &r_in, Ref<FileAccess> &r_out, Error &r_error, bool p_unknown_silent) {
	Ref<FileAccess> f = FileAccess::open(p_path, FileAccess::READ);
	if (f.is_null()) {
		r_error = ERR_CANT_OPEN;
		FAIL_V_MSG(false, vformat("Cannot open file '%s'.", p_path));
	}
	uint8_t header[4] = {};
	f->get_buffer(header, 4);
	// On success both files stand right after the magic, and the caller goes on with the
	// byte-order word. Setting the byte order is left to the caller, because it is stored in that
	// word.
	if (header[0] == 'R' && header[1] == 'S' && header[2] == 'C' && header[3] == 'C') {
		Ref<FileAccessCompressed> fac;
		fac.instantiate();
		r_error = fac->open_after_magic(f);
		if (r_error != OK) {
			FAIL_V_MSG(false, vformat("Cannot open file '%s'.", p_path));
		}
		r_in = fac;
		Ref<FileAccessCompressed> facw;
		facw.instantiate();
		// The compressed writer is given its magic here and writes it itself, while the plain
		// branch copies the four bytes by hand.
		facw->configure("RSCC", Compression::MODE_ZSTD, 4096);
		if (facw->open_internal(p_path + p_suffix, FileAccess::WRITE) != OK) {
			r_error = ERR_FILE_CORRUPT;
			FAIL_V_MSG(false, vformat("Cannot create file '%s%s'.", p_path, p_suffix));
		}
		r_out = facw;
	} else if (header[0] == 'R' && header[1] == 'S' && header[2] == 'R' && header[3] == 'C') {
		r_in = f;
		r_out = FileAccess::open(p_path + p_suffix, FileAccess::WRITE);
		if (r_out.is_null()) {
			r_error = ERR_CANT_CREATE;
			FAIL_V_MSG(false, vformat("Cannot create file '%s%s'.", p_path, p_suffix));
		}
		r_out->store_buffer(header, 4);
	} else {
		r_error = ERR_FILE_UNRECOGNIZED;
		// Lets a caller probe files of other formats without an error message; r_error still says
		// that the file was not recognized. set_uid() uses this, rename_dependencies() does not.
		if (p_unknown_silent) {
			return false;
		}
		FAIL_V_MSG(false, vformat("Unrecognized binary resource file '%s'.", p_path));
	}
	return true;
}

// Copies one length-prefixed string; false when the input runs short.
bool binary_copy_string(Ref<FileAccess> p_in, Ref<FileAccess> p_out) {
	const uint64_t left = p_in->get_length() - p_in->get_position();
	if (left < 4) {
		return false;
	}
	const uint32_t len = p_in->get_32();
	// left is at least 4 here, so the subtraction can't wrap. Nothing has been written yet when
	// this fails.
	if (len > left - 4) {
		return false;
	}
	p_out->store_32(len);
	if (len) {
		// The bytes are copied undecoded, terminator included, so the copy takes exactly as much
		// room as the source. The offset arithmetic in rename_dependencies() builds on that.
		const Vector<uint8_t> bytes = p_in->get_buffer(len);
		p_out->store_buffer(bytes);
	}
	return true;
}

// Like the loader's read_string(), but on a bare file, since a rewrite has no loader object. r_ok
// becomes true only once the length has been proven to fit, and an empty string is a success.
String binary_read_plain_string(Ref<FileAccess> p_in, bool &r_ok) {
	const uint64_t left = p_in->get_length() - p_in->get_position();
	r_ok = false;
	if (left < 4) {
		return String();
	}
	const uint32_t len = p_in->get_32();
	if (len > left - 4) {
		return String();
	}
	r_ok = true;
	if (len == 0) {
		return String();
	}
	const Vector<uint8_t> bytes = p_in->get_buffer(len);
	const char *c = reinterpret_cast<const char *>(bytes.ptr());
	return String::parse_utf8(c, int(strnlen(c, len)));
}

} // namespace

// Rewrites just the paths in the external table and copies everything else. Paths may change
// length, which moves the records, so the offsets that follow are shifted by the difference. p_map
// goes from old full paths to new ones.
Error ResourceFormatLoaderBinary::rename_dependencies(const String &p_path, const HashMap<String, String> &p_map) {
	Ref<FileAccess> f;
	Ref<FileAccess> fw;
	Error err = OK;
	if (!binary_open_rewrite(p_path, ".depren", f, fw, err, false)) {
		return err;
	}
	const String local_path = p_path.get_base_dir();

	const bool big = f->get_32() != 0;
	const bool real64 = f->get_32() != 0;
	// The two words before this are read and written in the initial byte order, as save() writes
	// them. Both files switch at the same point, or the copy would be unreadable.
	f->set_big_endian(big);
	fw->store_32(big ? 1 : 0);
	fw->store_32(real64 ? 1 : 0);
	fw->set_big_endian(big);
	const uint32_t major = f->get_32();
	const uint32_t minor = f->get_32();
	const uint32_t ver_format = f->get_32();

	// Format 0 is not patched in place. The copy is dropped, the resource is loaded with the map
	// as its path replacements and then saved anew in the current format.
	if (ver_format == 0) {
		fw.unref();
		resource_file_discard(p_path + ".depren");
		WARN_MSG(vformat("This file is old, so it can't refactor dependencies, opening and resaving '%s'.", p_path));
		Ref<FileAccess> fr = FileAccess::open(p_path, FileAccess::READ);
		CHECK_FAIL_V_MSG(fr.is_null(), ERR_FILE_CANT_OPEN, vformat("Cannot open file '%s'.", p_path));
		ResourceLoaderBinary loader;
		loader.local_path = binary_local_path(p_path);
		loader.naming_path = loader.local_path;
		loader.path_replacements = p_map;
		loader.open(fr);
		if (loader.load() != OK) {
			return ERR_FILE_CORRUPT;
		}
		ResourceFormatSaverBinaryInstance saver;
		return saver.save(p_path, loader.main_resource, 0);
	}
	// Later layouts are unknown here, and copying them by these rules could corrupt them. The
	// output is closed before it is removed.
	if (ver_format > ResourceBinaryFormat::FORMAT_VERSION || major > ResourceBinaryFormat::ENGINE_MAJOR) {
		fw.unref();
		resource_file_discard(p_path + ".depren");
		FAIL_V_MSG(ERR_FILE_UNRECOGNIZED, binary_unsupported_message(p_path, ver_format, major, minor));
	}
	fw->store_32(major);
	fw->store_32(minor);
	fw->store_32(ver_format);

	bool ok = binary_copy_string(f, fw);
	// The place of the metadata offset is remembered and zero written for now, because the shift
	// is not known until the external table has been rewritten.
	const uint64_t md_at = fw->get_position();
	const uint64_t importmd_ofs = f->get_64();
	fw->store_64(0);
	const uint32_t flags = f->get_32();
	fw->store_32(flags);
	fw->store_64(f->get_64());
	if (ok && (flags & ResourceBinaryFormat::HEADER_SCRIPT_CLASS)) {
		ok = binary_copy_string(f, fw);
	}
	for (int i = 0; i < ResourceBinaryFormat::RESERVED_FIELDS; i++) {
		fw->store_32(0);
		f->get_32();
	}
	uint32_t string_count = f->get_32();
	fw->store_32(string_count);
	for (uint32_t i = 0; ok && i < string_count; i++) {
		ok = binary_copy_string(f, fw);
	}
	// After a failure the count becomes 0, so the loops are passed over and the single check after
	// the tables cleans up.
	const uint32_t ext_count = ok ? f->get_32() : 0;
	fw->store_32(ext_count);
	for (uint32_t i = 0; ok && i < ext_count; i++) {
		String type = binary_read_plain_string(f, ok);
		String path = ok ? binary_read_plain_string(f, ok) : String();
		ResourceUID::ID uid = ResourceUID::INVALID_ID;
		if (flags & ResourceBinaryFormat::HEADER_UIDS) {
			uid = ResourceUID::ID(f->get_64());
			// A known UID says where the dependency is now, so its path replaces the stored text
			// before the map is consulted. Otherwise a stale path could miss its key in the map.
			if (uid != ResourceUID::INVALID_ID && ResourceUID::get_singleton() && ResourceUID::get_singleton()->has_id(uid)) {
				path = ResourceUID::get_singleton()->get_id_path(uid);
			}
		}
		bool relative = false;
		// Only a relative path is joined to the directory (as loading does); other absolute
		// forms stay as they are.
		if (!path.begins_with("res://") && path.is_relative_path()) {
			path = local_path.path_join(path).simplify_path();
			relative = true;
		}
		if (p_map.has(path)) {
			path = p_map[path];
		}
		// The absolute form is kept because the UID lookup needs it, while the file gets a
		// relative path again if it had one.
		const String full = path;
		if (relative) {
			path = local_path.relative_path_to_file(path);
		}
		ResourceFormatSaverBinaryInstance::save_unicode_string(fw, type);
		ResourceFormatSaverBinaryInstance::save_unicode_string(fw, path);
		if (flags & ResourceBinaryFormat::HEADER_UIDS) {
			// The UID is looked up again for the path now stored. Keeping the old word would send
			// open() back to the old file, as a known UID overrides the text path.
			fw->store_64(uint64_t(ResourceSaver::get_resource_id_for_path(full, false)));
		}
	}
	const int64_t size_diff = int64_t(fw->get_position()) - int64_t(f->get_position());
	const uint32_t int_count = ok ? f->get_32() : 0;
	fw->store_32(int_count);
	for (uint32_t i = 0; ok && i < int_count; i++) {
		ok = binary_copy_string(f, fw);
		const uint64_t offset = f->get_64();
		fw->store_64(uint64_t(int64_t(offset) + size_diff));
	}
	// One check for all reads above, made before the records are copied, so a truncated source is
	// dropped and the file itself stays untouched.
	if (!ok || f->eof_reached()) {
		fw.unref();
		resource_file_discard(p_path + ".depren");
		FAIL_V_MSG(ERR_FILE_CORRUPT, vformat("Premature end of file (EOF): '%s'.", p_path));
	}
	// The records and the end magic, as they are.
	uint8_t buffer[4096];
	while (true) {
		const uint64_t got = f->get_buffer(buffer, sizeof(buffer));
		if (got == 0) {
			break;
		}
		fw->store_buffer(buffer, got);
	}
	f.unref();
	const bool write_failed = fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF;
	fw->seek(md_at);
	// A stored 0 means that there is no metadata and must stay 0; shifting it would point into the
	// file.
	fw->store_64(importmd_ofs ? uint64_t(int64_t(importmd_ofs) + size_diff) : 0);
	if (write_failed) {
		return ERR_CANT_CREATE;
	}
	fw->close();
	// Tested again after closing, since buffered data may be written only then. The copy may
	// replace the source only if this succeeded too.
	const bool close_failed = fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF;
	fw.unref();
	if (close_failed) {
		resource_file_discard(p_path + ".depren");
		return ERR_CANT_CREATE;
	}
	return resource_file_replace(p_path + ".depren", p_path);
}

// ---------------------------------------------------------------------------------------------
// Writer

ResourceFormatSaverBinary *ResourceFormatSaverBinary::singleton = nullptr;

// Writes zeros up to the next multiple of 4: three after 5 bytes, none after 8, where extra comes
// out as 4. The reader skips the same number after a byte array.
void ResourceFormatSaverBinaryInstance::_pad_buffer(Ref<FileAccess> f, int p_bytes) {
	const int extra = 4 - (p_bytes % 4);
	if (extra < 4) {
		for (int i = 0; i < extra; i++) {
			f->store_8(0);
		}
	}
}

// Writes the length, the UTF-8 bytes and a terminating zero that the length includes. "abc" takes
// a length of 4 and 4 bytes; an empty string takes a length of 1 and a single zero. p_bit_on_len
// marks an inline name where a table index could stand, which read_string_ref() tells apart by the
// top bit.
void ResourceFormatSaverBinaryInstance::save_unicode_string(Ref<FileAccess> p_f, const String &p_string, bool p_bit_on_len) {
	const CharString utf8 = p_string.utf8();
	if (p_bit_on_len) {
		p_f->store_32(uint32_t(utf8.length() + 1) | 0x80000000);
	} else {
		p_f->store_32(uint32_t(utf8.length() + 1));
	}
	p_f->store_buffer(reinterpret_cast<const uint8_t *>(utf8.get_data()), utf8.length() + 1);
}

// Writes a tag and then the payload that _parse_variant() expects for it; a change to one needs
// the same change in the other. The maps must be complete before the first call: objects are
// written as table indexes, and names missing from the string map are written inline. Containers
// call this again for each element.
void ResourceFormatSaverBinaryInstance::write_variant(Ref<FileAccess> f, const Variant &p_property, ResourceIndexMap &p_resource_map, ResourceIndexMap &p_external_resources, HashMap<StringName, int> &p_string_map, const PropertyInfo &p_hint) {
	switch (p_property.get_type()) {
		case Variant::NIL:
			f->store_32(BIN_TAG_NIL);
			break;
		case Variant::BOOL:
			f->store_32(BIN_TAG_BOOL);
			f->store_32(bool(p_property) ? 1 : 0);
			break;
		case Variant::INT: {
			const int64_t val = p_property;
			// Values outside the signed 32-bit range take the 8-byte form: 3000000000 is stored as
			// INT64, while 2147483647 and -2147483648 still fit the short one. Both load as the
			// same integer type.
			if (val > 0x7FFFFFFF || val < -int64_t(0x80000000)) {
				f->store_32(BIN_TAG_INT64);
				f->store_64(uint64_t(val));
			} else {
				f->store_32(BIN_TAG_INT);
				f->store_32(uint32_t(int32_t(val)));
			}
		} break;
		case Variant::FLOAT: {
			const double d = p_property;
			const float fl = float(d);
			// The short form is used only if the value survives the trip through float: 0.5 does,
			// 0.1 does not and is stored as a double. NaN differs from itself and so takes the
			// double form too.
			if (double(fl) != d) {
				f->store_32(BIN_TAG_FLOAT64);
				f->store_double(d);
			} else {
				f->store_32(BIN_TAG_FLOAT);
				f->store_float(fl);
			}
		} break;
		case Variant::STRING:
			f->store_32(BIN_TAG_STRING);
			save_unicode_string(f, p_property);
			break;
		case Variant::STRING_NAME:
			f->store_32(BIN_TAG_STRING_NAME);
			save_unicode_string(f, String(p_property));
			break;
		case Variant::VECTOR2: {
			f->store_32(BIN_TAG_VECTOR2);
			const Vector2 v = p_property;
			// Real components are narrowed to 4 bytes, here and in the types below, because save()
			// doesn't set the header flag for double reals. Writing a double would break the
			// reader's size.
			f->store_float(float(v.x));
			f->store_float(float(v.y));
		} break;
		case Variant::VECTOR2I: {
			f->store_32(BIN_TAG_VECTOR2I);
			const Vector2i v = p_property;
			f->store_32(uint32_t(v.x));
			f->store_32(uint32_t(v.y));
		} break;
		case Variant::RECT2: {
			f->store_32(BIN_TAG_RECT2);
			const Rect2 v = p_property;
			f->store_float(float(v.position.x));
			f->store_float(float(v.position.y));
			f->store_float(float(v.size.x));
			f->store_float(float(v.size.y));
		} break;
		case Variant::RECT2I: {
			f->store_32(BIN_TAG_RECT2I);
			const Rect2i v = p_property;
			f->store_32(uint32_t(v.position.x));
			f->store_32(uint32_t(v.position.y));
			f->store_32(uint32_t(v.size.x));
			f->store_32(uint32_t(v.size.y));
		} break;
		case Variant::VECTOR3: {
			f->store_32(BIN_TAG_VECTOR3);
			const Vector3 v = p_property;
			f->store_float(float(v.x));
			f->store_float(float(v.y));
			f->store_float(float(v.z));
		} break;
		case Variant::VECTOR3I: {
			f->store_32(BIN_TAG_VECTOR3I);
			const Vector3i v = p_property;
			f->store_32(uint32_t(v.x));
			f->store_32(uint32_t(v.y));
			f->store_32(uint32_t(v.z));
		} break;
		case Variant::VECTOR4: {
			f->store_32(BIN_TAG_VECTOR4);
			const Vector4 v = p_property;
			f->store_float(float(v.x));
			f->store_float(float(v.y));
			f->store_float(float(v.z));
			f->store_float(float(v.w));
		} break;
		case Variant::VECTOR4I: {
			f->store_32(BIN_TAG_VECTOR4I);
			const Vector4i v = p_property;
			f->store_32(uint32_t(v.x));
			f->store_32(uint32_t(v.y));
			f->store_32(uint32_t(v.z));
			f->store_32(uint32_t(v.w));
		} break;
		case Variant::PLANE: {
			f->store_32(BIN_TAG_PLANE);
			const Plane v = p_property;
			f->store_float(float(v.normal.x));
			f->store_float(float(v.normal.y));
			f->store_float(float(v.normal.z));
			f->store_float(float(v.d));
		} break;
		case Variant::QUATERNION: {
			f->store_32(BIN_TAG_QUATERNION);
			const Quaternion v = p_property;
			f->store_float(float(v.x));
			f->store_float(float(v.y));
			f->store_float(float(v.z));
			f->store_float(float(v.w));
		} break;
		case Variant::AABB: {
			f->store_32(BIN_TAG_AABB);
			const AABB v = p_property;
			f->store_float(float(v.position.x));
			f->store_float(float(v.position.y));
			f->store_float(float(v.position.z));
			f->store_float(float(v.size.x));
			f->store_float(float(v.size.y));
			f->store_float(float(v.size.z));
		} break;
		case Variant::TRANSFORM2D: {
			f->store_32(BIN_TAG_TRANSFORM2D);
			const Transform2D v = p_property;
			for (int i = 0; i < 3; i++) {
				f->store_float(float(v.columns[i].x));
				f->store_float(float(v.columns[i].y));
			}
		} break;
		case Variant::BASIS: {
			f->store_32(BIN_TAG_BASIS);
			const Basis v = p_property;
			for (int i = 0; i < 3; i++) {
				f->store_float(float(v.rows[i].x));
				f->store_float(float(v.rows[i].y));
				f->store_float(float(v.rows[i].z));
			}
		} break;
		case Variant::TRANSFORM3D: {
			f->store_32(BIN_TAG_TRANSFORM3D);
			const Transform3D v = p_property;
			for (int i = 0; i < 3; i++) {
				f->store_float(float(v.basis.rows[i].x));
				f->store_float(float(v.basis.rows[i].y));
				f->store_float(float(v.basis.rows[i].z));
			}
			f->store_float(float(v.origin.x));
			f->store_float(float(v.origin.y));
			f->store_float(float(v.origin.z));
		} break;
		case Variant::PROJECTION: {
			f->store_32(BIN_TAG_PROJECTION);
			const Projection v = p_property;
			for (int i = 0; i < 4; i++) {
				f->store_float(float(v.columns[i].x));
				f->store_float(float(v.columns[i].y));
				f->store_float(float(v.columns[i].z));
				f->store_float(float(v.columns[i].w));
			}
		} break;
		case Variant::COLOR: {
			f->store_32(BIN_TAG_COLOR);
			const Color v = p_property;
			f->store_float(v.r);
			f->store_float(v.g);
			f->store_float(v.b);
			f->store_float(v.a);
		} break;
		case Variant::NODE_PATH: {
			f->store_32(BIN_TAG_NODE_PATH);
			const NodePath np = p_property;
			const Vector<StringName> names = np.get_names();
			const Vector<StringName> subnames = np.get_subnames();
			f->store_16(uint16_t(names.size()));
			// The sub-name count shares its 16 bits with the absolute flag, so 15 bits are left
			// for the count. An absolute path with two sub-names gives 0x8002.
			uint16_t snc = uint16_t(subnames.size());
			if (np.is_absolute()) {
				snc |= 0x8000;
			}
			f->store_16(snc);
			// Names known to the string table cost 4 bytes as an index. Others are written inline
			// with the top bit set, so a name that _find_resources() did not see still gets
			// stored.
			auto store_name = [&](const StringName &p_name) {
				const int *idx = p_string_map.getptr(p_name);
				if (idx) {
					f->store_32(uint32_t(*idx));
				} else {
					save_unicode_string(f, p_name, true);
				}
			};
			for (const StringName &n : names) {
				store_name(n);
			}
			for (const StringName &n : subnames) {
				store_name(n);
			}
		} break;
		case Variant::RID: {
			f->store_32(BIN_TAG_RID);
			WARN_MSG("Can't save RIDs.");
			const ::RID val = p_property;
			f->store_32(uint32_t(val.get_id()));
		} break;
		case Variant::OBJECT: {
			f->store_32(BIN_TAG_OBJECT);
			const Ref<Resource> res = p_property;
			// A resource marked with the _skip_save_ metadata is written as a null reference.
			// _find_resources() tests the same mark, so such a resource is in neither table unless
			// something else puts it there.
			if (res.is_null() || bool(res->get_meta("_skip_save_", false))) {
				f->store_32(BIN_REF_NONE);
				return;
			}
			// An external reference needs both a file path of its own and an entry in the external
			// table. Everything else must have been given an index in the internal table before
			// the first record is written.
			if (binary_is_file_path(res->get_path()) && p_external_resources.has(res)) {
				f->store_32(BIN_REF_EXTERNAL);
				f->store_32(uint32_t(p_external_resources[res]));
			} else if (p_resource_map.has(res)) {
				f->store_32(BIN_REF_INTERNAL);
				f->store_32(uint32_t(p_resource_map[res]));
			} else {
				// A null reference is written before the error is raised, so the value is complete
				// and the rest of the record stays readable.
				f->store_32(BIN_REF_NONE);
				FAIL_MSG("Resource was not pre cached for the resource section, most likely due to circular reference.");
			}
		} break;
		case Variant::CALLABLE:
			// The tag is all that is stored. The reader turns it into an empty Callable, and the
			// Signal case works in the same way.
			f->store_32(BIN_TAG_CALLABLE);
			WARN_MSG("Can't save Callables.");
			break;
		case Variant::SIGNAL:
			f->store_32(BIN_TAG_SIGNAL);
			WARN_MSG("Can't save Signals.");
			break;
		case Variant::DICTIONARY: {
			f->store_32(BIN_TAG_DICTIONARY);
			const Dictionary d = p_property;
			f->store_32(uint32_t(d.size()));
			const Array keys = d.keys();
			// Keys and values alternate, and the reader inserts them in that order.
			for (int i = 0; i < keys.size(); i++) {
				write_variant(f, keys[i], p_resource_map, p_external_resources, p_string_map);
				write_variant(f, d[keys[i]], p_resource_map, p_external_resources, p_string_map);
			}
		} break;
		case Variant::ARRAY: {
			f->store_32(BIN_TAG_ARRAY);
			const Array a = p_property;
			f->store_32(uint32_t(a.size()));
			for (int i = 0; i < a.size(); i++) {
				write_variant(f, a[i], p_resource_map, p_external_resources, p_string_map);
			}
		} break;
		case Variant::PACKED_BYTE_ARRAY: {
			f->store_32(BIN_TAG_PACKED_BYTE_ARRAY);
			const Vector<uint8_t> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			f->store_buffer(arr.ptr(), arr.size());
			_pad_buffer(f, int(arr.size()));
		} break;
		case Variant::PACKED_INT32_ARRAY: {
			f->store_32(BIN_TAG_PACKED_INT32_ARRAY);
			const Vector<int32_t> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (int32_t v : arr) {
				f->store_32(uint32_t(v));
			}
		} break;
		case Variant::PACKED_INT64_ARRAY: {
			f->store_32(BIN_TAG_PACKED_INT64_ARRAY);
			const Vector<int64_t> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (int64_t v : arr) {
				f->store_64(uint64_t(v));
			}
		} break;
		case Variant::PACKED_FLOAT32_ARRAY: {
			f->store_32(BIN_TAG_PACKED_FLOAT32_ARRAY);
			const Vector<float> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (float v : arr) {
				f->store_float(v);
			}
		} break;
		case Variant::PACKED_FLOAT64_ARRAY: {
			f->store_32(BIN_TAG_PACKED_FLOAT64_ARRAY);
			const Vector<double> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (double v : arr) {
				f->store_double(v);
			}
		} break;
		case Variant::PACKED_STRING_ARRAY: {
			f->store_32(BIN_TAG_PACKED_STRING_ARRAY);
			const Vector<String> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (const String &s : arr) {
				save_unicode_string(f, s);
			}
		} break;
		case Variant::PACKED_VECTOR2_ARRAY: {
			f->store_32(BIN_TAG_PACKED_VECTOR2_ARRAY);
			const Vector<Vector2> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (const Vector2 &v : arr) {
				f->store_float(float(v.x));
				f->store_float(float(v.y));
			}
		} break;
		case Variant::PACKED_VECTOR3_ARRAY: {
			f->store_32(BIN_TAG_PACKED_VECTOR3_ARRAY);
			const Vector<Vector3> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (const Vector3 &v : arr) {
				f->store_float(float(v.x));
				f->store_float(float(v.y));
				f->store_float(float(v.z));
			}
		} break;
		case Variant::PACKED_VECTOR4_ARRAY: {
			f->store_32(BIN_TAG_PACKED_VECTOR4_ARRAY);
			const Vector<Vector4> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (const Vector4 &v : arr) {
				f->store_float(float(v.x));
				f->store_float(float(v.y));
				f->store_float(float(v.z));
				f->store_float(float(v.w));
			}
		} break;
		case Variant::PACKED_COLOR_ARRAY: {
			f->store_32(BIN_TAG_PACKED_COLOR_ARRAY);
			const Vector<Color> arr = p_property;
			f->store_32(uint32_t(arr.size()));
			for (const Color &c : arr) {
				f->store_float(c.r);
				f->store_float(c.g);
				f->store_float(c.b);
				f->store_float(c.a);
			}
		} break;
		default:
			FAIL_MSG("Invalid variant.");
	}
	(void)p_hint;
}

// Walks everything reachable from a value and sorts resources into external_index (own file) and
// saved_list (written into this file). A resource is appended after its properties have been
// walked, so what it refers to comes first and the main resource last, the order load() needs.
// Names in node paths are registered along the way.
void ResourceFormatSaverBinaryInstance::_find_resources(const Variant &p_variant, bool p_main, int p_depth) {
	// Bounds the recursion for containers nested in each other, which the traversed set does not
	// cover, as it holds resources only.
	if (p_depth > Variant::MAX_RECURSION_DEPTH) {
		return;
	}
	switch (p_variant.get_type()) {
		case Variant::NODE_PATH: {
			const NodePath np = p_variant;
			for (const StringName &n : np.get_names()) {
				_get_string_index(n);
			}
			for (const StringName &n : np.get_subnames()) {
				_get_string_index(n);
			}
		} break;
		case Variant::OBJECT: {
			const Ref<Resource> res = p_variant;
			if (res.is_null() || external_index.has(res) || bool(res->get_meta("_skip_save_", false))) {
				return;
			}
			// The main resource is stored even though it has a file path; for others the path
			// makes them external, unless bundling is on. Built-in ones belong to the file being
			// saved.
			if (!p_main && !bundle_resources && !res->is_built_in()) {
				// A file can't list itself as its own dependency. The resource is put in neither
				// table from here, so a reference to it is written as null, as the message says.
				if (res->get_path() == target_path) {
					FAIL_MSG(vformat("Circular reference to resource being saved found: '%s' will be null next time it's loaded.", target_path));
				}
				const int idx = external_index.size();
				// The index is the entry's position in the external table. It is taken from the
				// size before insertion, so the entries run 0, 1, 2 without gaps.
				external_index[res] = idx;
				return;
			}
			if (traversed.has(res)) {
				return;
			}
			// Marked before its properties are walked, so resources that refer to each other end
			// the recursion instead of looping.
			traversed.insert(res);
			List<PropertyInfo> property_list;
			res->get_property_list(&property_list);
			for (const PropertyInfo &E : property_list) {
				if (!(E.usage & PROPERTY_USAGE_STORAGE)) {
					continue;
				}
				const Variant value = res->get(E.name);
				if (E.usage & PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT) {
					// The value is read once and kept, and save() writes this stored value. If a
					// second get() returned a new object, that object would be missing from
					// saved_list and its reference would be lost.
					NonPersistentKey npk;
					npk.base = res;
					npk.property = E.name;
					non_persistent_values[npk] = value;
					const Ref<Resource> sres = value;
					if (sres.is_valid()) {
						if (!traversed.has(sres)) {
							traversed.insert(sres);
							saved_list.push_back(sres);
						}
					} else {
						_find_resources(value, false, p_depth + 1);
					}
				} else {
					_find_resources(value, false, p_depth + 1);
				}
			}
			saved_list.push_back(res);
		} break;
		case Variant::ARRAY: {
			const Array a = p_variant;
			_find_resources(a.get_typed_script(), false, p_depth + 1);
			for (int i = 0; i < a.size(); i++) {
				_find_resources(a[i], false, p_depth + 1);
			}
		} break;
		case Variant::DICTIONARY: {
			const Dictionary d = p_variant;
			_find_resources(d.get_typed_key_script(), false, p_depth + 1);
			_find_resources(d.get_typed_value_script(), false, p_depth + 1);
			const Array keys = d.keys();
			for (int i = 0; i < keys.size(); i++) {
				_find_resources(keys[i], false, p_depth + 1);
				_find_resources(d[keys[i]], false, p_depth + 1);
			}
		} break;
		default:
			break;
	}
}

// Returns the position of a name in the string table, adding it when new. Indexes follow the order
// of first use and don't change later, so they can be stored in properties before the table is
// written.
int ResourceFormatSaverBinaryInstance::_get_string_index(const String &p_string) {
	const StringName s = p_string;
	const int *idx = string_index.getptr(s);
	if (idx) {
		return *idx;
	}
	const int index = string_table.size();
	string_table.push_back(s);
	string_index[s] = index;
	return index;
}

namespace {

String binary_saved_class(const Ref<Resource> &p_res) {
	return p_res->get_class_for_saving();
}

String binary_script_class(const Ref<Resource> &p_res) {
	// Script classes with global names arrive with the script server; until then none is known.
	(void)p_res;
	return String();
}

} // namespace

// Writes the header, the three tables and then the records. All counts and names must be known
// before the tables, so resources and properties are gathered in memory first. The offsets are
// filled in at the end. An instance collects state in its members and is meant for one save.
Error ResourceFormatSaverBinaryInstance::save(const String &p_path, const Ref<Resource> &p_resource, uint32_t p_flags) {
	CHECK_FAIL_V(p_resource.is_null(), ERR_INVALID_PARAMETER);
	// Ties the generated sub-resource ids to the target path, so the sequence restarts from the
	// same seed on each save to that path.
	Resource::seed_scene_unique_id(p_path.hash());

	// Written beside the target and moved over it once complete, so that a failed save never
	// leaves a partly written file in place of the old one.
	const String written_path = p_path + ".saving";
	Ref<FileAccess> f;
	const bool compressed = p_flags & ResourceSaver::FLAG_COMPRESS;
	if (compressed) {
		Ref<FileAccessCompressed> fac;
		fac.instantiate();
		fac->configure("RSCC", Compression::MODE_ZSTD, 4096);
		const Error err = fac->open_internal(written_path, FileAccess::WRITE);
		CHECK_FAIL_V_MSG(err != OK, err, vformat("Cannot create file '%s'.", p_path));
		f = fac;
	} else {
		Error err;
		f = FileAccess::open(written_path, FileAccess::WRITE, &err);
		CHECK_FAIL_V_MSG(err != OK || f.is_null(), err != OK ? err : ERR_CANT_CREATE, vformat("Cannot create file '%s'.", p_path));
	}

	relative_paths = p_flags & ResourceSaver::FLAG_RELATIVE_PATHS;
	bundle_resources = p_flags & ResourceSaver::FLAG_BUNDLE_RESOURCES;
	omit_editor_properties = p_flags & ResourceSaver::FLAG_OMIT_EDITOR_PROPERTIES;
	big_endian = p_flags & ResourceSaver::FLAG_SAVE_BIG_ENDIAN;
	// Limited to project paths, because the option gives the live sub-resources new paths under
	// the target. A save elsewhere leaves them as they are.
	replace_subresource_paths = (p_flags & ResourceSaver::FLAG_REPLACE_SUBRESOURCE_PATHS) && p_path.begins_with("res://");
	target_dir = p_path.get_base_dir();
	target_path = binary_local_path(p_path);

	// Comes before any table is written, since it decides what goes into them.
	_find_resources(p_resource, true);

	// ERR_FILE_EOF is not counted as a failure, because a file being written can stand at its end
	// without anything being wrong.
	auto failed = [&]() {
		const Error e = f->get_error();
		return e != OK && e != ERR_FILE_EOF;
	};
	auto abandon = [&]() {
		// The file is released first, so it is closed when the removal is attempted.
		f.unref();
		resource_file_discard(written_path);
		return ERR_CANT_CREATE;
	};

	if (!compressed) {
		static const uint8_t magic[4] = { 'R', 'S', 'R', 'C' };
		f->store_buffer(magic, 4);
	}
	// These two words precede the switch of byte order, and the reader takes them the same way.
	// The second is written as zero; the reader ignores it and takes the width of reals from the
	// flags.
	f->store_32(big_endian ? 1 : 0);
	f->store_32(0);
	f->set_big_endian(big_endian);
	f->store_32(ResourceBinaryFormat::ENGINE_MAJOR);
	f->store_32(ResourceBinaryFormat::ENGINE_MINOR);
	f->store_32(ResourceBinaryFormat::FORMAT_VERSION);
	if (failed()) {
		return abandon();
	}

	save_unicode_string(f, binary_saved_class(p_resource));
	f->store_64(0); // import-metadata offset
	uint32_t format_flags = ResourceBinaryFormat::HEADER_NAMED_IDS | ResourceBinaryFormat::HEADER_UIDS;
	const String script_class = binary_script_class(p_resource);
	// The flag and the string below depend on the same test. A flag without its string, or the
	// reverse, would shift the rest of the header for the reader.
	if (!script_class.is_empty()) {
		format_flags |= ResourceBinaryFormat::HEADER_SCRIPT_CLASS;
	}
	f->store_32(format_flags);
	f->store_64(uint64_t(ResourceSaver::get_resource_id_for_path(p_path, true)));
	if (!script_class.is_empty()) {
		save_unicode_string(f, script_class);
	}
	for (int i = 0; i < ResourceBinaryFormat::RESERVED_FIELDS; i++) {
		f->store_32(0);
	}

	// Properties are gathered before the string table is written, because _get_string_index() may
	// still add names here. The list has the order of saved_list, which the record offsets below
	// depend on.
	List<ResourceData> resources;
	for (const Ref<Resource> &E : saved_list) {
		ResourceData &rd = resources.push_back(ResourceData())->get();
		rd.type = binary_saved_class(E);
		const Dictionary missing_resource_properties = E->get_meta("_missing_resources", Dictionary());
		List<PropertyInfo> property_list;
		E->get_property_list(&property_list);
		for (const PropertyInfo &F : property_list) {
			if (omit_editor_properties && String(F.name).begins_with("__editor")) {
				continue;
			}
			// This metadata is a helper made by load(). Its entries go back under their own
			// property names below, so it is not stored as a property itself.
			if (F.name == StringName("metadata/_missing_resources")) {
				continue;
			}
			// A property without the storage flag is still written if a missing resource was
			// recorded for it; otherwise that reference would vanish on saving.
			if (!(F.usage & PROPERTY_USAGE_STORAGE) && !missing_resource_properties.has(String(F.name))) {
				continue;
			}
			Property p;
			p.name_idx = _get_string_index(F.name);
			if (F.usage & PROPERTY_USAGE_RESOURCE_NOT_PERSISTENT) {
				NonPersistentKey npk;
				npk.base = E;
				npk.property = F.name;
				// Uses the value that _find_resources() saw instead of asking the resource again,
				// so the object written is the one that has an index.
				const Variant *v = non_persistent_values.getptr(npk);
				if (v) {
					p.value = *v;
				}
			} else {
				p.value = E->get(F.name);
			}
			// Restores the placeholder where the property is null. If something else has been
			// assigned since loading, that newer value wins.
			if (F.type == Variant::OBJECT && missing_resource_properties.has(String(F.name))) {
				const Ref<Resource> held = p.value;
				if (held.is_null()) {
					p.value = missing_resource_properties[String(F.name)];
				}
			}
			Variant default_value;
			// The script gets no default, so it is stored whenever it passes the tests above. The
			// same holds for a property whose default is nil.
			if (F.name != StringName("script")) {
				default_value = PropertyUtils::get_property_default_value(E.ptr(), F.name);
			}
			// Values equal to the default are left out, and after loading the fresh object
			// supplies them. The name was registered before this test, so the string table may
			// hold names that no record uses.
			if (default_value.get_type() != Variant::NIL && bool(Variant::evaluate(Variant::OP_EQUAL, p.value, default_value))) {
				continue;
			}
			p.pi = F;
			rd.properties.push_back(p);
		}
	}

	f->store_32(uint32_t(string_table.size()));
	for (const StringName &s : string_table) {
		save_unicode_string(f, s);
	}

	// Turns the map into a list ordered by index. write_variant() stores these indexes, so entry n
	// of the table has to be the resource numbered n.
	Vector<Ref<Resource>> save_order;
	save_order.resize(external_index.size());
	for (const KeyValue<Ref<Resource>, int> &E : external_index) {
		save_order.write[E.value] = E.key;
	}
	f->store_32(uint32_t(save_order.size()));
	for (const Ref<Resource> &E : save_order) {
		save_unicode_string(f, binary_saved_class(E));
		const String res_path = E->get_path();
		// A relative path is resolved by load() against the directory of the file, so such files
		// can be moved together with their dependencies.
		save_unicode_string(f, relative_paths ? target_dir.relative_path_to_file(res_path) : res_path);
		f->store_64(uint64_t(ResourceSaver::get_resource_id_for_path(res_path, false)));
	}

	f->store_32(uint32_t(saved_list.size()));
	HashSet<String> used_unique_ids;
	// First pass: the first resource with a given id keeps it and later ones lose theirs. All
	// existing ids are reserved before new ones are made, so a generated id can't clash with one
	// further down the list.
	for (const Ref<Resource> &r : saved_list) {
		if (r->is_built_in() && !r->get_scene_unique_id().is_empty()) {
			if (used_unique_ids.has(r->get_scene_unique_id())) {
				r->set_scene_unique_id("");
			} else {
				used_unique_ids.insert(r->get_scene_unique_id());
			}
		}
	}
	ResourceIndexMap resource_map;
	Vector<uint64_t> offset_placeholders;
	int res_index = 0;
	for (const Ref<Resource> &r : saved_list) {
		if (r->is_built_in()) {
			if (r->get_scene_unique_id().is_empty()) {
				// Retries until the id is unused in this file. Two entries with one id would get
				// the same path in load(), and references to the first would end up at the second.
				String new_id;
				while (true) {
					new_id = binary_saved_class(r) + "_" + Resource::generate_scene_unique_id();
					if (!used_unique_ids.has(new_id)) {
						break;
					}
				}
				r->set_scene_unique_id(new_id);
				used_unique_ids.insert(new_id);
			}
			// The path of this file is left out, so the entry stays valid when the file is
			// renamed. load() puts the current path in front again.
			save_unicode_string(f, "local://" + r->get_scene_unique_id());
			if (replace_subresource_paths) {
				r->set_path(target_path + "::" + r->get_scene_unique_id(), true);
			}
		} else {
			save_unicode_string(f, r->get_path());
		}
		// The records' positions aren't known yet. The place of each offset is remembered and zero
		// stored until the records have been written.
		offset_placeholders.push_back(f->get_position());
		f->store_64(0);
		// Indexes follow the order of the table, since the reader uses an internal reference as an
		// index into it.
		resource_map[r] = res_index++;
	}

	Vector<uint64_t> offsets;
	for (const ResourceData &rd : resources) {
		offsets.push_back(f->get_position());
		save_unicode_string(f, rd.type);
		f->store_32(uint32_t(rd.properties.size()));
		for (const Property &p : rd.properties) {
			// An index below 2^31 has its top bit clear, so read_string_ref() takes it as a table
			// entry and not as an inline string.
			f->store_32(uint32_t(p.name_idx));
			write_variant(f, p.value, resource_map, external_index, string_index, p.pi);
		}
	}
	// Offsets count from the start of the stream, magic included. Entry i of offsets belongs to
	// entry i of the placeholders, because both lists follow saved_list.
	for (int i = 0; i < offsets.size(); i++) {
		f->seek(offset_placeholders[i]);
		f->store_64(offsets[i]);
	}
	// The loop above left the position inside the table, and the end magic would overwrite it
	// without this.
	f->seek_end();
	static const uint8_t end_magic[4] = { 'R', 'S', 'R', 'C' };
	f->store_buffer(end_magic, 4);
	if (failed()) {
		return abandon();
	}
	f->close();
	// Asked again after closing, because data still buffered may fail to be written at that
	// moment. The target is replaced only after this check.
	if (failed()) {
		return abandon();
	}
	f.unref();
	return resource_file_replace(written_path, p_path);
}

// Replaces the UID word in the header and copies the rest unchanged. The word keeps its 8 bytes,
// so no offset in the file has to move, unlike in rename_dependencies().
Error ResourceFormatSaverBinaryInstance::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	Ref<FileAccess> f;
	Ref<FileAccess> fw;
	Error err = OK;
	if (!binary_open_rewrite(p_path, ".uidren", f, fw, err, true)) {
		return err;
	}
	const bool big = f->get_32() != 0;
	const bool real64 = f->get_32() != 0;
	f->set_big_endian(big);
	fw->store_32(big ? 1 : 0);
	fw->store_32(real64 ? 1 : 0);
	fw->set_big_endian(big);
	const uint32_t major = f->get_32();
	const uint32_t minor = f->get_32();
	const uint32_t ver_format = f->get_32();
	if (ver_format == 0) {
		fw.unref();
		resource_file_discard(p_path + ".uidren");
		WARN_MSG(vformat("This file is old, so it does not support UIDs, opening and resaving '%s'.", p_path));
		return ERR_UNAVAILABLE;
	}
	if (ver_format > ResourceBinaryFormat::FORMAT_VERSION || major > ResourceBinaryFormat::ENGINE_MAJOR) {
		fw.unref();
		resource_file_discard(p_path + ".uidren");
		FAIL_V_MSG(ERR_FILE_UNRECOGNIZED, binary_unsupported_message(p_path, ver_format, major, minor));
	}
	fw->store_32(major);
	fw->store_32(minor);
	fw->store_32(ver_format);
	bool ok = binary_copy_string(f, fw);
	fw->store_64(f->get_64()); // import-metadata offset
	const uint32_t flags = f->get_32();
	f->get_64(); // the old UID
	// Checked before the flags are used, since a truncated header would give a meaningless value
	// for them.
	if (!ok || f->eof_reached()) {
		fw.unref();
		resource_file_discard(p_path + ".uidren");
		FAIL_V_MSG(ERR_FILE_CORRUPT, vformat("Premature end of file (EOF): '%s'.", p_path));
	}
	if (!(flags & ResourceBinaryFormat::HEADER_UIDS)) {
		// Files without UIDs lack the UID word of every external entry; setting the flag without
		// adding those words would make the tables unreadable, so such files are refused.
		fw.unref();
		resource_file_discard(p_path + ".uidren");
		FAIL_V_MSG(ERR_UNAVAILABLE, vformat("'%s' was saved without UIDs; save it again to give it one.", p_path));
	}
	fw->store_32(flags);
	fw->store_64(uint64_t(p_uid));
	// Everything after the UID goes over as raw bytes: script class, tables, records and end
	// magic. No part of it depends on the UID.
	uint8_t buffer[4096];
	while (true) {
		const uint64_t got = f->get_buffer(buffer, sizeof(buffer));
		if (got == 0) {
			break;
		}
		fw->store_buffer(buffer, got);
	}
	f.unref();
	if (fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF) {
		fw.unref();
		resource_file_discard(p_path + ".uidren");
		return ERR_CANT_CREATE;
	}
	fw->close();
	const bool close_failed = fw->get_error() != OK && fw->get_error() != ERR_FILE_EOF;
	fw.unref();
	if (close_failed) {
		resource_file_discard(p_path + ".uidren");
		return ERR_CANT_CREATE;
	}
	return resource_file_replace(p_path + ".uidren", p_path);
}

// ---------------------------------------------------------------------------------------------
// Format saver

Error ResourceFormatSaverBinary::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) {
	// A new instance for every save, because the tables and the set of visited resources start
	// empty and are not cleared afterwards.
	ResourceFormatSaverBinaryInstance saver;
	return saver.save(binary_local_path(p_path), p_resource, p_flags);
}

Error ResourceFormatSaverBinary::set_uid(const String &p_path, ResourceUID::ID p_uid) {
	ResourceFormatSaverBinaryInstance saver;
	return saver.set_uid(binary_local_path(p_path), p_uid);
}

// The resource's own extension comes first, followed by "res", which can hold any resource. A null
// resource gets "res" alone, and it is not listed twice when it is the default as well.
void ResourceFormatSaverBinary::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	String base = "res";
	if (p_resource.is_valid()) {
		base = p_resource->default_file_extension().to_lower();
	}
	p_extensions->push_back(base);
	if (base != "res") {
		p_extensions->push_back("res");
	}
}

ResourceFormatSaverBinary::ResourceFormatSaverBinary() {
	singleton = this;
}

ResourceFormatSaverBinary::~ResourceFormatSaverBinary() {
	// Cleared only if this object is still the registered one, so destroying an older saver does
	// not unregister a newer one.
	if (singleton == this) {
		singleton = nullptr;
	}
}

#undef BIN_FAIL_CORRUPT
