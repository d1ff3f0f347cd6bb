// Interface functions on strings and names (built from the encodings a C library has at hand and
// copied back out), in-place element pointers into packed arrays, arrays and dictionaries, the
// raw-buffer engine services (files, XML parser, worker pool) and image pixel data.
#include "core/extension/qzextension_interface_functions.h"

#include "core/io/file_access.h"
#include "core/io/image.h"
#include "core/io/xml_parser.h"
#include "core/object/worker_thread_pool.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <cstring>
#include <limits>

namespace {

// Turns the library's handle back into the engine's String. The cast checks nothing, so the
// pointer must address a constructed String; callers dereference the result at once.
ZN_INLINE String *sptr(QZExtensionStringPtr p_ptr) {
	return static_cast<String *>(p_ptr);
}

ZN_INLINE const String *sptr(QZExtensionConstStringPtr p_ptr) {
	return static_cast<const String *>(p_ptr);
}

// Units before the first NUL of a NUL-terminated text.
template <typename T>
int64_t units_to_nul(const T *p_text) {
	// There is no upper bound here, so the text must really end in a zero unit. "abc" plus its NUL
	// gives 3, and a text that starts with the NUL gives 0.
	int64_t count = 0;
	while (p_text[count] != 0) {
		count++;
	}
	return count;
}

// The Latin-1 and UTF-32 length rule: 0 for a null text, up to the NUL for a negative size,
// otherwise the units before a NUL among the first p_size, or p_size when there is none.
template <typename T>
int64_t bounded_length(const T *p_text, int64_t p_size) {
	// With this, a null text reaches the append call with length 0 instead of being read.
	if (!p_text) {
		return 0;
	}
	if (p_size < 0) {
		return units_to_nul(p_text);
	}
	// The scan stops at p_size, so a counted buffer needs no terminator. The five units a, b, NUL,
	// c, d with p_size 5 give 2; with p_size 2 the loop ends before the NUL is read and the result
	// is 2 as well.
	for (int64_t i = 0; i < p_size; i++) {
		if (p_text[i] == 0) {
			return i;
		}
	}
	return p_size;
}

// The UTF-8 and UTF-16 decoders count in 32-bit integers: a length that does not fit would wrap
// into a wrong (possibly negative, "up to the NUL") length. Such a text is refused instead.
constexpr int64_t DECODER_LENGTH_LIMIT = int64_t(std::numeric_limits<int32_t>::max());

// The decoder length for a text and a size (negative: up to the NUL), or -2 when it is too long.
template <typename T>
int64_t decoder_length(const T *p_text, int64_t p_size) {
	// Null takes the same -1 as "up to the NUL". The decoder therefore receives the null pointer
	// itself, and its answer is what the callers pass on.
	if (!p_text) {
		return -1;
	}
	// For a negative size the text is measured just to test it against the limit; the count is
	// then dropped and the decoder gets -1. An explicit size is taken as it is, with no search for
	// an earlier NUL, unlike in bounded_length.
	const int64_t length = p_size < 0 ? units_to_nul(p_text) : p_size;
	// 2147483647 units still pass; 2147483648 give -2, a value kept apart from -1 so that callers
	// can tell refusal from "up to the NUL".
	if (length > DECODER_LENGTH_LIMIT) {
		return -2;
	}
	return p_size < 0 ? -1 : length;
}

// Decodes UTF-8 into r_dest (already empty); the decoder's Error, or ERR_INVALID_PARAMETER with a
// report for a text of 2^31 bytes or more (the string stays empty).
Error decode_utf8(String &r_dest, const char *p_text, int64_t p_size) {
	const int64_t length = decoder_length(p_text, p_size);
	// The refusal must be caught before the append call, since -2 is a negative number and would
	// otherwise travel on as a length.
	CHECK_FAIL_V_MSG(length == -2, ERR_INVALID_PARAMETER, "UTF-8 text of 2^31 bytes or more cannot be decoded.");
	// The narrowing to int loses nothing: the length is now -1, or the caller's size, which is at
	// most 2^31 - 1.
	return r_dest.append_utf8(p_text, int(length));
}

// The UTF-16 twin of decode_utf8. Lengths count 16-bit units instead of bytes, and the byte-order
// flag is handed to the decoder unchanged.
Error decode_utf16(String &r_dest, const char16_t *p_text, int64_t p_count, bool p_default_little_endian) {
	const int64_t length = decoder_length(p_text, p_count);
	CHECK_FAIL_V_MSG(length == -2, ERR_INVALID_PARAMETER, "UTF-16 text of 2^31 units or more cannot be decoded.");
	return r_dest.append_utf16(p_text, int(length), p_default_little_endian);
}

// Copy-out: the full length in units; min(length, maximum) units copied when there is a
// destination and that number is positive. No NUL is written.
template <typename T>
QZExtensionInt copy_units_out(const T *p_units, int64_t p_length, T *r_text, QZExtensionInt p_max_write_length) {
	// A null destination or a maximum of zero or less turns the call into a pure length query, so
	// a library can ask for the length, allocate, and call again.
	if (r_text && p_max_write_length > 0 && p_length > 0) {
		// With a length of 5 and a maximum of 3, three units are copied and 5 is returned; a
		// result above the maximum tells the caller that the text was cut.
		const int64_t count = p_length < p_max_write_length ? p_length : p_max_write_length;
		// memcpy counts bytes, so the unit count is scaled: 3 units of char32_t are 12 bytes.
		memcpy(r_text, p_units, size_t(count) * sizeof(T));
	}
	return p_length;
}

} // namespace

// ---- Construction

static void qzextension_string_new_with_latin1_chars(QZExtensionUninitializedStringPtr r_dest, const char *p_contents) {
	// r_dest is raw storage, so the String must be constructed there before anything is appended.
	// From then on the library owns a live String, even if the text was null or empty.
	String *dest = memnew_placement(r_dest, String);
	// The length is worked out first because append_latin1 is given an explicit count here; -1
	// asks bounded_length for everything up to the NUL.
	dest->append_latin1(p_contents, bounded_length(p_contents, -1));
}

// The decoder's Error is dropped here, so a library that has to know about a failed decoding uses
// the "len2" form. The destination is a constructed String in either case.
static void qzextension_string_new_with_utf8_chars(QZExtensionUninitializedStringPtr r_dest, const char *p_contents) {
	String *dest = memnew_placement(r_dest, String);
	decode_utf8(*dest, p_contents, -1);
}

// The fixed true selects little-endian as the default byte order; the "len2" form lets the library
// choose it.
static void qzextension_string_new_with_utf16_chars(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents) {
	String *dest = memnew_placement(r_dest, String);
	decode_utf16(*dest, p_contents, -1, true);
}

static void qzextension_string_new_with_utf32_chars(QZExtensionUninitializedStringPtr r_dest, const char32_t *p_contents) {
	String *dest = memnew_placement(r_dest, String);
	dest->append_utf32(p_contents, bounded_length(p_contents, -1));
}

// The platform's wide character is 16 bits: the wide forms are the UTF-16 ones.
static void qzextension_string_new_with_wide_chars(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents) {
	qzextension_string_new_with_utf16_chars(r_dest, p_contents);
}

// p_size is an upper bound: the text ends at an earlier NUL if there is one. A negative size means
// "up to the NUL".
static void qzextension_string_new_with_latin1_chars_and_len(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size) {
	String *dest = memnew_placement(r_dest, String);
	dest->append_latin1(p_contents, bounded_length(p_contents, p_size));
}

// Unlike the Latin-1 form, a size of zero or more goes to the decoder without a search for a NUL
// in front of it.
static void qzextension_string_new_with_utf8_chars_and_len(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size) {
	String *dest = memnew_placement(r_dest, String);
	decode_utf8(*dest, p_contents, p_size);
}

// Same decoding as the form without the 2, but the Error code is returned as an integer. The
// String is constructed before decoding starts, so the library must destroy it even when an error
// comes back.
static QZExtensionInt qzextension_string_new_with_utf8_chars_and_len2(QZExtensionUninitializedStringPtr r_dest, const char *p_contents, QZExtensionInt p_size) {
	String *dest = memnew_placement(r_dest, String);
	return QZExtensionInt(decode_utf8(*dest, p_contents, p_size));
}

static void qzextension_string_new_with_utf16_chars_and_len(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count) {
	String *dest = memnew_placement(r_dest, String);
	decode_utf16(*dest, p_contents, p_char_count, true);
}

// Returns the Error code and takes the default byte order from the caller; a nonzero flag byte
// means little-endian.
static QZExtensionInt qzextension_string_new_with_utf16_chars_and_len2(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count, QZExtensionBool p_default_little_endian) {
	String *dest = memnew_placement(r_dest, String);
	return QZExtensionInt(decode_utf16(*dest, p_contents, p_char_count, p_default_little_endian != 0));
}

// p_char_count counts 32-bit units, and an earlier NUL ends the text, as in the Latin-1 form.
static void qzextension_string_new_with_utf32_chars_and_len(QZExtensionUninitializedStringPtr r_dest, const char32_t *p_contents, QZExtensionInt p_char_count) {
	String *dest = memnew_placement(r_dest, String);
	dest->append_utf32(p_contents, bounded_length(p_contents, p_char_count));
}

static void qzextension_string_new_with_wide_chars_and_len(QZExtensionUninitializedStringPtr r_dest, const char16_t *p_contents, QZExtensionInt p_char_count) {
	qzextension_string_new_with_utf16_chars_and_len(r_dest, p_contents, p_char_count);
}

// ---- Conversion out

static QZExtensionInt qzextension_string_to_latin1_chars(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max_write_length) {
	// The encoded copy needs a name of its own: get_data() points into it, so it has to live until
	// copy_units_out has finished.
	const CharString text = sptr(p_self)->ascii(true);
	return copy_units_out(text.get_data(), text.length(), r_text, p_max_write_length);
}

static QZExtensionInt qzextension_string_to_utf8_chars(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max_write_length) {
	// Both the maximum and the result count bytes of the encoded text, not characters. "é" takes
	// two bytes in UTF-8, so a maximum of 1 copies just the first of them and still returns 2.
	const CharString text = sptr(p_self)->utf8();
	return copy_units_out(text.get_data(), text.length(), r_text, p_max_write_length);
}

static QZExtensionInt qzextension_string_to_utf16_chars(QZExtensionConstStringPtr p_self, char16_t *r_text, QZExtensionInt p_max_write_length) {
	// A character above U+FFFF takes two UTF-16 units, so the length returned can be larger than
	// the String's own length.
	const Char16String text = sptr(p_self)->utf16();
	return copy_units_out(text.get_data(), text.length(), r_text, p_max_write_length);
}

static QZExtensionInt qzextension_string_to_utf32_chars(QZExtensionConstStringPtr p_self, char32_t *r_text, QZExtensionInt p_max_write_length) {
	const String *self = sptr(p_self);
	// No temporary is needed in this form: the String already stores char32_t units, so they are
	// copied straight from its buffer.
	return copy_units_out(self->get_data(), self->length(), r_text, p_max_write_length);
}

static QZExtensionInt qzextension_string_to_wide_chars(QZExtensionConstStringPtr p_self, char16_t *r_text, QZExtensionInt p_max_write_length) {
	return qzextension_string_to_utf16_chars(p_self, r_text, p_max_write_length);
}

// ---- Element access, appending, resizing

// Indices run up to the buffer size, so the terminating NUL is addressable; an empty string (no
// buffer) accepts index 0 and answers null.
static char32_t *qzextension_string_operator_index(QZExtensionStringPtr p_self, QZExtensionInt p_index) {
	String *self = sptr(p_self);
	// size() counts the terminating NUL: "ab" has size 3 and accepts indices 0 to 2. The negative
	// test is needed as well, since the index is signed.
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	// ptrw() asks for the writable buffer, and the pointer leads right into it. It goes stale once
	// the string's buffer is reallocated, so libraries should fetch it again after a resize or an
	// append.
	return self->ptrw() + p_index;
}

// Same range rule as the writable form, but ptr() is enough for reading and asks for no writable
// buffer.
static const char32_t *qzextension_string_operator_index_const(QZExtensionConstStringPtr p_self, QZExtensionInt p_index) {
	const String *self = sptr(p_self);
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	return self->ptr() + p_index;
}

static void qzextension_string_operator_plus_eq_string(QZExtensionStringPtr p_self, QZExtensionConstStringPtr p_b) {
	*sptr(p_self) += *sptr(p_b);
}

// The parameter itself serves as a one-unit text. The explicit length 1 stands in for the
// terminator that a single character does not have.
static void qzextension_string_operator_plus_eq_char(QZExtensionStringPtr p_self, char32_t p_b) {
	sptr(p_self)->append_utf32(&p_b, 1);
}

// The bytes are taken as Latin-1, one character per byte. UTF-8 text with characters outside ASCII
// would therefore come out as several characters each.
static void qzextension_string_operator_plus_eq_cstr(QZExtensionStringPtr p_self, const char *p_b) {
	sptr(p_self)->append_latin1(p_b, bounded_length(p_b, -1));
}

// Goes through decode_utf16, so a text that is too long is reported and leaves the string as it
// was; the Error itself is not passed back.
static void qzextension_string_operator_plus_eq_wcstr(QZExtensionStringPtr p_self, const char16_t *p_b) {
	decode_utf16(*sptr(p_self), p_b, -1, true);
}

static void qzextension_string_operator_plus_eq_c32str(QZExtensionStringPtr p_self, const char32_t *p_b) {
	sptr(p_self)->append_utf32(p_b, bounded_length(p_b, -1));
}

// The result is the Error code of the resize as an integer, not the new size.
static QZExtensionInt qzextension_string_resize(QZExtensionStringPtr p_self, QZExtensionInt p_resize) {
	return QZExtensionInt(sptr(p_self)->resize(p_resize));
}

// ---- String names

static void qzextension_string_name_new_with_latin1_chars(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents, QZExtensionBool p_is_static) {
	memnew_placement(r_dest, StringName(p_contents, p_is_static != 0));
}

static void qzextension_string_name_new_with_utf8_chars(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents) {
	// The text is decoded into a temporary String first, and the name is made from that. If the
	// text is refused for its length, a name is still constructed from the empty String, so r_dest
	// holds a live StringName on that path too.
	String text;
	decode_utf8(text, p_contents, -1);
	memnew_placement(r_dest, StringName(text));
}

static void qzextension_string_name_new_with_utf8_chars_and_len(QZExtensionUninitializedStringNamePtr r_dest, const char *p_contents, QZExtensionInt p_size) {
	String text;
	decode_utf8(text, p_contents, p_size);
	memnew_placement(r_dest, StringName(text));
}

// ---- Engine services on raw buffers

static QZExtensionInt qzextension_xml_parser_open_buffer(QZExtensionObjectPtr p_instance, const uint8_t *p_buffer, size_t p_size) {
	// The handle is read as an Object pointer first, and the class is then checked by down_cast.
	// An object that is not an XMLParser gives ERR_INVALID_PARAMETER in the same integer form as
	// the parser's own Error.
	XMLParser *parser = Object::down_cast<XMLParser>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(parser, QZExtensionInt(ERR_INVALID_PARAMETER));
	return QZExtensionInt(parser->_open_buffer(p_buffer, p_size));
}

// The result is 1 when the file reports success. A 0 means either a failed write or an object that
// is not a FileAccess, which the return value alone does not tell apart.
static QZExtensionBool qzextension_file_access_store_buffer(QZExtensionObjectPtr p_instance, const uint8_t *p_src, uint64_t p_length) {
	FileAccess *file = Object::down_cast<FileAccess>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(file, 0);
	return file->store_buffer(p_src, p_length) ? 1 : 0;
}

// Returns the count that the file reports. p_dst must have room for p_length bytes, as nothing
// here knows its real size. With an object that is not a FileAccess the buffer is left untouched
// and the result is 0.
static uint64_t qzextension_file_access_get_buffer(QZExtensionConstObjectPtr p_instance, uint8_t *p_dst, uint64_t p_length) {
	const FileAccess *file = Object::down_cast<FileAccess>(static_cast<const Object *>(p_instance));
	CHECK_NULL_V(file, 0);
	return file->get_buffer(p_dst, p_length);
}

// Returns the pool's number for the group, or -1 when the object is not a WorkerThreadPool.
// p_userdata is handed on as a bare pointer, so the library must keep what it points to alive for
// as long as tasks may use it.
static int64_t qzextension_worker_thread_pool_add_native_group_task(QZExtensionObjectPtr p_instance, QZExtensionWorkerGroupTaskFunc p_func, void *p_userdata, int32_t p_elements, int32_t p_tasks, QZExtensionBool p_high_priority, QZExtensionConstStringPtr p_description) {
	WorkerThreadPool *pool = Object::down_cast<WorkerThreadPool>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(pool, -1);
	// The description is optional: a null pointer becomes an empty String instead of being
	// dereferenced.
	const String description = p_description ? *sptr(p_description) : String();
	return pool->add_native_group_task(p_func, p_userdata, p_elements, p_tasks, p_high_priority != 0, description);
}

// The single-task counterpart of the group call, with the same -1 for a wrong object and the same
// rule for p_userdata.
static int64_t qzextension_worker_thread_pool_add_native_task(QZExtensionObjectPtr p_instance, QZExtensionWorkerTaskFunc p_func, void *p_userdata, QZExtensionBool p_high_priority, QZExtensionConstStringPtr p_description) {
	WorkerThreadPool *pool = Object::down_cast<WorkerThreadPool>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(pool, -1);
	const String description = p_description ? *sptr(p_description) : String();
	return pool->add_native_task(p_func, p_userdata, p_high_priority != 0, description);
}

// ---- Packed arrays: the element in place; the writable form unshares the buffer first.

namespace {

// T must be the element type the array really has, because the handle carries no type and the cast
// cannot check it. An index outside 0 to size - 1 gives null, so an empty array answers null for
// every index.
template <typename T>
T *packed_element(QZExtensionTypePtr p_self, QZExtensionInt p_index) {
	Vector<T> *self = static_cast<Vector<T> *>(p_self);
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	// ptrw() makes the buffer this array's own before the address is taken; without that, a write
	// by the library would show up in other arrays sharing the buffer. The pointer is good until
	// the buffer is next replaced.
	return self->ptrw() + p_index;
}

// The reading form leaves a shared buffer shared, so it costs no copy. Nothing may be written
// through its result, since other arrays can be looking at the same elements.
template <typename T>
const T *packed_element_const(QZExtensionConstTypePtr p_self, QZExtensionInt p_index) {
	const Vector<T> *self = static_cast<const Vector<T> *>(p_self);
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	return self->ptr() + p_index;
}

} // namespace

// Generates the writable and the read-only function for one array type. The name is pasted in:
// packed_byte_array yields qzextension_packed_byte_array_operator_index and its _const twin, and
// the row table below lists both.
#define QZEXTENSION_PACKED_ARRAY_INDEX(m_name, m_type)                                                                        \
	static m_type *qzextension_##m_name##_operator_index(QZExtensionTypePtr p_self, QZExtensionInt p_index) {                \
		return packed_element<m_type>(p_self, p_index);                                                                        \
	}                                                                                                                        \
	static const m_type *qzextension_##m_name##_operator_index_const(QZExtensionConstTypePtr p_self, QZExtensionInt p_index) { \
		return packed_element_const<m_type>(p_self, p_index);                                                                  \
	}

// Each line ties a name to its element type, which must match the Vector behind the handle. A new
// array type needs a line here and two rows in the table.
QZEXTENSION_PACKED_ARRAY_INDEX(packed_byte_array, uint8_t)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_color_array, Color)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_float32_array, float)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_float64_array, double)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_int32_array, int32_t)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_int64_array, int64_t)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_string_array, String)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_vector2_array, Vector2)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_vector3_array, Vector3)
QZEXTENSION_PACKED_ARRAY_INDEX(packed_vector4_array, Vector4)

#undef QZEXTENSION_PACKED_ARRAY_INDEX

// The element sizes libraries step by.
static_assert(sizeof(Color) == 16 && sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector4) == 16);
// Libraries reserve one pointer's width for these handles, so a larger Array or Dictionary has to
// stop the build rather than overrun their storage.
static_assert(sizeof(Array) == sizeof(void *) && sizeof(Dictionary) == sizeof(void *));

// ---- Arrays and dictionaries

static QZExtensionVariantPtr qzextension_array_operator_index(QZExtensionTypePtr p_self, QZExtensionInt p_index) {
	Array *self = static_cast<Array *>(p_self);
	// The range is checked before the index is narrowed to int below, so the narrowing cannot turn
	// a large index into a valid one.
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	// A read-only array answers a per-array scratch copy of the element.
	return &(*self)[int(p_index)];
}

static QZExtensionConstVariantPtr qzextension_array_operator_index_const(QZExtensionConstTypePtr p_self, QZExtensionInt p_index) {
	const Array *self = static_cast<const Array *>(p_self);
	if (p_index < 0 || p_index >= self->size()) {
		return nullptr;
	}
	return &(*self)[int(p_index)];
}

static void qzextension_array_ref(QZExtensionTypePtr p_self, QZExtensionConstTypePtr p_from) {
	*static_cast<Array *>(p_self) = *static_cast<const Array *>(p_from);
}

// p_class_name and p_script are both dereferenced unconditionally, so they must point to a
// constructed StringName and Variant whatever the element type is.
static void qzextension_array_set_typed(QZExtensionTypePtr p_self, QZExtensionVariantType p_type, QZExtensionConstStringNamePtr p_class_name, QZExtensionConstVariantPtr p_script) {
	const StringName class_name = *static_cast<const StringName *>(p_class_name);
	static_cast<Array *>(p_self)->set_typed(uint32_t(p_type), class_name, *static_cast<const Variant *>(p_script));
}

// Hands out the address of the value that Dictionary's operator[] refers to, not a copy. There is
// no null answer for a missing key at this level; that case is left to the operator.
static QZExtensionVariantPtr qzextension_dictionary_operator_index(QZExtensionTypePtr p_self, QZExtensionConstVariantPtr p_key) {
	return &(*static_cast<Dictionary *>(p_self))[*static_cast<const Variant *>(p_key)];
}

// Casting to a const Dictionary selects the const operator[], so a lookup through this function
// goes by the reading rules.
static QZExtensionConstVariantPtr qzextension_dictionary_operator_index_const(QZExtensionConstTypePtr p_self, QZExtensionConstVariantPtr p_key) {
	return &(*static_cast<const Dictionary *>(p_self))[*static_cast<const Variant *>(p_key)];
}

// Keys and values are each described by a type code, a class name and a script. All four name and
// script pointers are dereferenced, so none of them may be null.
static void qzextension_dictionary_set_typed(QZExtensionTypePtr p_self, QZExtensionVariantType p_key_type, QZExtensionConstStringNamePtr p_key_class_name, QZExtensionConstVariantPtr p_key_script, QZExtensionVariantType p_value_type, QZExtensionConstStringNamePtr p_value_class_name, QZExtensionConstVariantPtr p_value_script) {
	const StringName key_class_name = *static_cast<const StringName *>(p_key_class_name);
	const StringName value_class_name = *static_cast<const StringName *>(p_value_class_name);
	static_cast<Dictionary *>(p_self)->set_typed(uint32_t(p_key_type), key_class_name, *static_cast<const Variant *>(p_key_script), uint32_t(p_value_type), value_class_name, *static_cast<const Variant *>(p_value_script));
}

// ---- Images

static uint8_t *qzextension_image_ptrw(QZExtensionObjectPtr p_instance) {
	// An object that is not an Image gives null, which the library has to test before it touches
	// pixels.
	Image *image = Object::down_cast<Image>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(image, nullptr);
	// Just the address is returned; the library has to get the data size from the image by other
	// means.
	return image->ptrw();
}

static const uint8_t *qzextension_image_ptr(QZExtensionObjectPtr p_instance) {
	// Holding the image as const documents that this form reads, and it pairs with ptr() instead
	// of ptrw().
	const Image *image = Object::down_cast<Image>(static_cast<Object *>(p_instance));
	CHECK_NULL_V(image, nullptr);
	return image->ptr();
}

// ---- Row tables

const QZExtensionInterfaceEntry qzextension_string_interface[] = {
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_latin1_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf8_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf16_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf32_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_wide_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_latin1_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf8_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf8_chars_and_len2),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf16_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf16_chars_and_len2),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_utf32_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(string_new_with_wide_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(string_to_latin1_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_to_utf8_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_to_utf16_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_to_utf32_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_to_wide_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_plus_eq_string),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_plus_eq_char),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_plus_eq_cstr),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_plus_eq_wcstr),
	QZEXTENSION_INTERFACE_ENTRY(string_operator_plus_eq_c32str),
	QZEXTENSION_INTERFACE_ENTRY(string_resize),
	QZEXTENSION_INTERFACE_ENTRY(string_name_new_with_latin1_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_name_new_with_utf8_chars),
	QZEXTENSION_INTERFACE_ENTRY(string_name_new_with_utf8_chars_and_len),
	QZEXTENSION_INTERFACE_ENTRY(xml_parser_open_buffer),
	QZEXTENSION_INTERFACE_ENTRY(file_access_store_buffer),
	QZEXTENSION_INTERFACE_ENTRY(file_access_get_buffer),
	QZEXTENSION_INTERFACE_ENTRY(worker_thread_pool_add_native_group_task),
	QZEXTENSION_INTERFACE_ENTRY(worker_thread_pool_add_native_task),
	QZEXTENSION_INTERFACE_ENTRY(packed_byte_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_byte_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_color_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_color_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_float32_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_float32_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_float64_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_float64_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_int32_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_int32_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_int64_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_int64_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_string_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_string_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector2_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector2_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector3_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector3_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector4_array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(packed_vector4_array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(array_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(array_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(array_ref),
	QZEXTENSION_INTERFACE_ENTRY(array_set_typed),
	QZEXTENSION_INTERFACE_ENTRY(dictionary_operator_index),
	QZEXTENSION_INTERFACE_ENTRY(dictionary_operator_index_const),
	QZEXTENSION_INTERFACE_ENTRY(dictionary_set_typed),
};
// The count is derived from the array, so it follows when rows are added or removed. It has to
// stand after the table in this file, where the array's full size is known.
const int qzextension_string_interface_count = int(sizeof(qzextension_string_interface) / sizeof(qzextension_string_interface[0]));

// Image rows form a table of their own with a separate count, here 2, so they can be registered
// apart from the string rows.
const QZExtensionInterfaceEntry qzextension_image_interface[] = {
	QZEXTENSION_INTERFACE_ENTRY(image_ptrw),
	QZEXTENSION_INTERFACE_ENTRY(image_ptr),
};
const int qzextension_image_interface_count = int(sizeof(qzextension_image_interface) / sizeof(qzextension_image_interface[0]));
