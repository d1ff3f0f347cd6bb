// The interface table's core functions: registration order, the lookup handed to libraries, and the
// small families (version, memory, printing, native structures, editor no-ops). Libraries call these
// through C function pointers, so nothing here throws and every precondition answers neutrally.
#include "core/extension/qzextension_interface_functions.h"

#include "core/config/engine.h"
#include "core/extension/qzextension.h"
#include "core/object/class_db.h"
#include "core/os/memory.h"
#include "core/string/ustring.h"
#include "core/variant/dictionary.h"

#include <cstddef>

// The records are read and written by C code: pin them to the published layouts.
static_assert(sizeof(QZExtensionCallError) == 12 && offsetof(QZExtensionCallError, argument) == 4 && offsetof(QZExtensionCallError, expected) == 8);
// Three 4-byte numbers end at 12, and 4 bytes of padding bring the pointer to 16. In the second
// version record hex fills that gap, so its first pointer, status, is at 16 without padding.
static_assert(sizeof(QZExtensionEngineVersion) == 24 && offsetof(QZExtensionEngineVersion, string) == 16);
static_assert(offsetof(QZExtensionEngineVersion2, hex) == 12 && offsetof(QZExtensionEngineVersion2, status) == 16);
static_assert(offsetof(QZExtensionEngineVersion2, build) == 24 && offsetof(QZExtensionEngineVersion2, hash) == 32);
static_assert(offsetof(QZExtensionEngineVersion2, timestamp) == 40 && offsetof(QZExtensionEngineVersion2, string) == 48);
static_assert(sizeof(QZExtensionEngineVersion2) == 56);
// Flags cross the boundary as one byte and integers as eight; the record offsets and function
// signatures rely on both widths.
static_assert(sizeof(QZExtensionBool) == 1 && sizeof(QZExtensionInt) == 8);

// This is the lookup in plain C form, so a library can call it with a C string. Each call builds a
// StringName and searches the table, so a library does better to look a function up once and keep
// the pointer; the table doesn't change after start-up.
QZExtensionInterfaceFunctionPtr qzextension_lookup_interface_function(const char *p_function_name) {
	return QZExtension::get_interface_function(StringName(p_function_name));
}

// Takes the count apart from the rows because an array loses its length when passed as a pointer.
// A count of 0 registers nothing.
void qzextension_register_interface_entries(const QZExtensionInterfaceEntry *p_entries, int p_count) {
	for (int i = 0; i < p_count; i++) {
		QZExtension::register_interface_function(StringName(p_entries[i].name), p_entries[i].function);
	}
}

// Has to run before the first library opens, as entry functions look their services up in this
// table. The object family registers itself through its own function, while the others are handed
// over here as row tables.
void qzextension_register_core_interface() {
	qzextension_register_interface_entries(qzextension_base_interface, qzextension_base_interface_count);
	qzextension_register_interface_entries(qzextension_variant_interface, qzextension_variant_interface_count);
	qzextension_register_interface_entries(qzextension_string_interface, qzextension_string_interface_count);
	qzextension_register_object_interface();
	qzextension_register_interface_entries(qzextension_editor_interface, qzextension_editor_interface_count);
	qzextension_register_interface_entries(qzextension_image_interface, qzextension_image_interface_count);
}

// ---- Version

namespace {

// The version texts handed to libraries: built once from what Engine reports, then never changed,
// so the pointers stay valid for the life of the process.
struct ExtensionVersionTexts {
	uint32_t major = 0;
	uint32_t minor = 0;
	uint32_t patch = 0;
	uint32_t hex = 0;
	uint64_t timestamp = 0;
	// These own the bytes that the version records point to. Assigning to one of them after a
	// library has asked for the version would leave that library with a dangling pointer.
	CharString status;
	CharString build;
	CharString hash;
	CharString string;
};

// Builds the texts on the first successful call and returns the same address from then on. The
// engine check comes before the static, so a call made before Engine exists returns null without
// fixing an empty result, and a later call can still succeed.
const ExtensionVersionTexts *version_texts() {
	const Engine *engine = Engine::get_singleton();
	CHECK_NULL_V(engine, nullptr);
	// C++ runs the initializer of a local static once, even if several threads arrive together, so
	// no lock is needed here.
	static const ExtensionVersionTexts texts = [engine]() {
		const Dictionary info = engine->get_version_info();
		ExtensionVersionTexts t;
		// A missing key gives 0, and the texts below fall back to an empty string in the same way.
		// The value is read as int64_t first and then narrowed to the width of the record field.
		t.major = uint32_t(int64_t(info.get("major", 0)));
		t.minor = uint32_t(int64_t(info.get("minor", 0)));
		t.patch = uint32_t(int64_t(info.get("patch", 0)));
		t.hex = uint32_t(int64_t(info.get("hex", 0)));
		t.timestamp = uint64_t(int64_t(info.get("timestamp", 0)));
		// Status and build stay as String here because they are used twice, for their own UTF-8
		// text and within the full version text.
		const String status = info.get("status", String());
		const String build = info.get("build", String());
		t.status = status.utf8();
		t.build = build.utf8();
		t.hash = String(info.get("hash", String())).utf8();
		// With version 4.2.1, status "stable" and build "custom" this gives "Zunar Engine
		// v4.2.1.stable.custom". The dots are fixed, so an empty status leaves two of them in a
		// row.
		t.string = ("Zunar Engine v" + itos(t.major) + "." + itos(t.minor) + "." + itos(t.patch) + "." + status + "." + build).utf8();
		return t;
	}();
	return &texts;
}

} // namespace

static void qzextension_get_zunar_version(QZExtensionEngineVersion *r_version) {
	CHECK_NULL(r_version);
	// Fetched before the first write, so if the engine isn't there the caller's record is left
	// exactly as it was.
	const ExtensionVersionTexts *texts = version_texts();
	CHECK_NULL(texts);
	r_version->major = texts->major;
	r_version->minor = texts->minor;
	r_version->patch = texts->patch;
	// Lends a pointer into the static texts: the library must not free it and needs no copy of it.
	r_version->string = texts->string.get_data();
}

static void qzextension_get_zunar_version2(QZExtensionEngineVersion2 *r_version) {
	CHECK_NULL(r_version);
	const ExtensionVersionTexts *texts = version_texts();
	CHECK_NULL(texts);
	r_version->major = texts->major;
	r_version->minor = texts->minor;
	r_version->patch = texts->patch;
	r_version->hex = texts->hex;
	r_version->status = texts->status.get_data();
	r_version->build = texts->build.get_data();
	r_version->hash = texts->hash.get_data();
	r_version->timestamp = texts->timestamp;
	r_version->string = texts->string.get_data();
}

// ---- Memory: the engine allocator, with or without its 16-byte size header in front of the block.

static void *qzextension_mem_alloc(size_t p_bytes) {
	// The false means no size header, so the result must go back through mem_realloc and mem_free,
	// or through the second family with a zero flag.
	return Memory::alloc_static(p_bytes, false);
}

static void *qzextension_mem_realloc(void *p_ptr, size_t p_bytes) {
	return Memory::realloc_static(p_ptr, p_bytes, false);
}

static void qzextension_mem_free(void *p_ptr) {
	Memory::free_static(p_ptr, false);
}

// The flag is part of the block's identity: with it, the returned pointer lies 16 bytes past the
// start of the real allocation. The same flag must be given to mem_realloc2 and mem_free2, or they
// would work from the wrong address.
static void *qzextension_mem_alloc2(size_t p_bytes, QZExtensionBool p_pad_align) {
	return Memory::alloc_static(p_bytes, p_pad_align != 0);
}

static void *qzextension_mem_realloc2(void *p_ptr, size_t p_bytes, QZExtensionBool p_pad_align) {
	return Memory::realloc_static(p_ptr, p_bytes, p_pad_align != 0);
}

static void qzextension_mem_free2(void *p_ptr, QZExtensionBool p_pad_align) {
	Memory::free_static(p_ptr, p_pad_align != 0);
}

// ---- Printing: the library's own function, file and line go to the central error report.

namespace {

// Libraries may pass null for any text, and the variants without a message always do so for that
// one. An empty string lets the report treat every argument as valid text.
ZN_INLINE const char *text_or_empty(const char *p_text) {
	return p_text ? p_text : "";
}

// All six print functions end here and differ only in the error type and in whether they have a
// message. Function, file and line are passed through as received, so the report names the
// library's source and not this one.
void report_library_error(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify, ErrorType p_type) {
	err_print_error(text_or_empty(p_function), text_or_empty(p_file), p_line, text_or_empty(p_description), text_or_empty(p_message), p_editor_notify != 0, p_type);
}

} // namespace

static void qzextension_print_error(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, nullptr, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_ERROR);
}

static void qzextension_print_error_with_message(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, p_message, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_ERROR);
}

static void qzextension_print_warning(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, nullptr, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_WARNING);
}

static void qzextension_print_warning_with_message(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, p_message, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_WARNING);
}

static void qzextension_print_script_error(const char *p_description, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, nullptr, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_SCRIPT);
}

static void qzextension_print_script_error_with_message(const char *p_description, const char *p_message, const char *p_function, const char *p_file, int32_t p_line, QZExtensionBool p_editor_notify) {
	report_library_error(p_description, p_message, p_function, p_file, p_line, p_editor_notify, ERROR_TYPE_SCRIPT);
}

// ---- Native structures

static uint64_t qzextension_get_native_struct_size(QZExtensionConstStringNamePtr p_name) {
	// Size 0 is the answer for a null name, so a library should check for it before it allocates.
	CHECK_NULL_V(p_name, 0);
	const StringName name = *static_cast<const StringName *>(p_name);
	return ClassDB::get_native_struct_size(name);
}

// ---- Editor: the run-time has no editor; each entry accepts anything and returns at once.

static void qzextension_editor_add_plugin(QZExtensionConstStringNamePtr) {
}

static void qzextension_editor_remove_plugin(QZExtensionConstStringNamePtr) {
}

static void qzextension_editor_help_load_xml_from_utf8_chars(const char *) {
}

static void qzextension_editor_help_load_xml_from_utf8_chars_and_len(const char *, QZExtensionInt) {
}

// ---- Row tables

const QZExtensionInterfaceEntry qzextension_base_interface[] = {
	QZEXTENSION_INTERFACE_ENTRY(get_zunar_version),
	QZEXTENSION_INTERFACE_ENTRY(get_zunar_version2),
	QZEXTENSION_INTERFACE_ENTRY(mem_alloc),
	QZEXTENSION_INTERFACE_ENTRY(mem_realloc),
	QZEXTENSION_INTERFACE_ENTRY(mem_free),
	QZEXTENSION_INTERFACE_ENTRY(mem_alloc2),
	QZEXTENSION_INTERFACE_ENTRY(mem_realloc2),
	QZEXTENSION_INTERFACE_ENTRY(mem_free2),
	QZEXTENSION_INTERFACE_ENTRY(print_error),
	QZEXTENSION_INTERFACE_ENTRY(print_error_with_message),
	QZEXTENSION_INTERFACE_ENTRY(print_warning),
	QZEXTENSION_INTERFACE_ENTRY(print_warning_with_message),
	QZEXTENSION_INTERFACE_ENTRY(print_script_error),
	QZEXTENSION_INTERFACE_ENTRY(print_script_error_with_message),
	QZEXTENSION_INTERFACE_ENTRY(get_native_struct_size),
};
// Derived from the array, so adding a row is enough: the 15 rows above give 15. It must stay in
// this file, since sizeof needs the complete array and not just a declaration of it.
const int qzextension_base_interface_count = int(sizeof(qzextension_base_interface) / sizeof(qzextension_base_interface[0]));

// The empty functions are registered all the same, so a library that looks them up gets a callable
// pointer and needs no special case for running without an editor.
const QZExtensionInterfaceEntry qzextension_editor_interface[] = {
	QZEXTENSION_INTERFACE_ENTRY(editor_add_plugin),
	QZEXTENSION_INTERFACE_ENTRY(editor_remove_plugin),
	QZEXTENSION_INTERFACE_ENTRY(editor_help_load_xml_from_utf8_chars),
	QZEXTENSION_INTERFACE_ENTRY(editor_help_load_xml_from_utf8_chars_and_len),
};
const int qzextension_editor_interface_count = int(sizeof(qzextension_editor_interface) / sizeof(qzextension_editor_interface[0]));
