// The interface table as libraries see it: the registered names and their order, lookup of unknown
// names, refused duplicates, and the small families (version records, memory, printing, native
// structure sizes, editor no-ops), each called through the looked-up address.
#include "core/config/engine.h"
#include "core/object/class_db.h"
#include "core/variant/dictionary.h"

#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/error_capture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The names this engine registers before the object block, and after it, in the published order.
const char *const names_before_objects[] = {
	"get_zunar_version", "get_zunar_version2",
	"mem_alloc", "mem_realloc", "mem_free", "mem_alloc2", "mem_realloc2", "mem_free2",
	"print_error", "print_error_with_message", "print_warning", "print_warning_with_message", "print_script_error", "print_script_error_with_message",
	"get_native_struct_size",
	"variant_new_copy", "variant_new_nil", "variant_destroy", "variant_call", "variant_call_static", "variant_evaluate", "variant_set", "variant_set_named",
	"variant_set_keyed", "variant_set_indexed", "variant_get", "variant_get_named", "variant_get_keyed", "variant_get_indexed", "variant_iter_init",
	"variant_iter_next", "variant_iter_get", "variant_hash", "variant_recursive_hash", "variant_hash_compare", "variant_booleanize", "variant_duplicate",
	"variant_stringify", "variant_get_type", "variant_has_method", "variant_has_member", "variant_has_key", "variant_get_object_instance_id",
	"variant_get_type_name", "variant_get_type_by_name", "variant_can_convert", "variant_can_convert_strict", "get_variant_from_type_constructor",
	"get_variant_to_type_constructor", "variant_get_ptr_internal_getter", "variant_get_ptr_operator_evaluator", "variant_get_ptr_builtin_method",
	"variant_get_ptr_constructor", "variant_get_ptr_destructor", "variant_construct", "variant_get_ptr_setter", "variant_get_ptr_getter",
	"variant_get_ptr_indexed_setter", "variant_get_ptr_indexed_getter", "variant_get_ptr_keyed_setter", "variant_get_ptr_keyed_getter",
	"variant_get_ptr_keyed_checker", "variant_get_constant_value", "variant_get_ptr_utility_function",
	"string_new_with_latin1_chars", "string_new_with_utf8_chars", "string_new_with_utf16_chars", "string_new_with_utf32_chars",
	"string_new_with_wide_chars", "string_new_with_latin1_chars_and_len", "string_new_with_utf8_chars_and_len", "string_new_with_utf8_chars_and_len2",
	"string_new_with_utf16_chars_and_len", "string_new_with_utf16_chars_and_len2", "string_new_with_utf32_chars_and_len",
	"string_new_with_wide_chars_and_len", "string_to_latin1_chars", "string_to_utf8_chars", "string_to_utf16_chars", "string_to_utf32_chars",
	"string_to_wide_chars", "string_operator_index", "string_operator_index_const", "string_operator_plus_eq_string", "string_operator_plus_eq_char",
	"string_operator_plus_eq_cstr", "string_operator_plus_eq_wcstr", "string_operator_plus_eq_c32str", "string_resize",
	"string_name_new_with_latin1_chars", "string_name_new_with_utf8_chars", "string_name_new_with_utf8_chars_and_len",
	"xml_parser_open_buffer", "file_access_store_buffer", "file_access_get_buffer", "worker_thread_pool_add_native_group_task",
	"worker_thread_pool_add_native_task",
	"packed_byte_array_operator_index", "packed_byte_array_operator_index_const", "packed_color_array_operator_index",
	"packed_color_array_operator_index_const", "packed_float32_array_operator_index", "packed_float32_array_operator_index_const",
	"packed_float64_array_operator_index", "packed_float64_array_operator_index_const", "packed_int32_array_operator_index",
	"packed_int32_array_operator_index_const", "packed_int64_array_operator_index", "packed_int64_array_operator_index_const",
	"packed_string_array_operator_index", "packed_string_array_operator_index_const", "packed_vector2_array_operator_index",
	"packed_vector2_array_operator_index_const", "packed_vector3_array_operator_index", "packed_vector3_array_operator_index_const",
	"packed_vector4_array_operator_index", "packed_vector4_array_operator_index_const",
	"array_operator_index", "array_operator_index_const", "array_ref", "array_set_typed",
	"dictionary_operator_index", "dictionary_operator_index_const", "dictionary_set_typed",
};
// The object block registers through its own function and stands in neither array. These six names
// come from the editor and image tables, which follow it.
const char *const names_after_objects[] = {
	"editor_add_plugin", "editor_remove_plugin", "editor_help_load_xml_from_utf8_chars", "editor_help_load_xml_from_utf8_chars_and_len",
	"image_ptrw", "image_ptr",
};

// Joins several tables into one flat list, in argument order. A table is a bare pointer, so its
// length travels beside it in the pair; a wrong count or a swapped block makes the joined list
// differ from the expected one.
std::vector<std::string> names_of(std::initializer_list<std::pair<const QZExtensionInterfaceEntry *, int>> p_blocks) {
	std::vector<std::string> names;
	for (const auto &block : p_blocks) {
		for (int i = 0; i < block.second; i++) {
			// Storing the name as std::string makes a later comparison of two lists compare text;
			// comparing const char pointers would compare addresses.
			names.push_back(block.first[i].name);
		}
	}
	return names;
}

// Records every report with its function, file and line (the capture helper keeps no locations).
class LocatedErrors {
	ErrorHandlerRecord record;
	bool was_ready;

	// The hook is a plain function pointer, so the object arrives through p_userdata. A null
	// message is stored as empty text, because building a std::string from null is undefined.
	static void handler(void *p_userdata, const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message, bool p_notify, ErrorType p_type) {
		static_cast<LocatedErrors *>(p_userdata)->reports.push_back({ p_function, p_file, p_line, p_error, p_message ? p_message : "", p_notify, p_type });
	}

public:
	struct Report {
		std::string function, file;
		int line;
		std::string error, message;
		bool notify;
		ErrorType type;
	};
	std::vector<Report> reports;

	// Switches printing_ready on for the lifetime of the object and keeps the former value for the
	// destructor. The record is filled in before it is added, since a report can reach the handler
	// from then on. The addresses of the record and of the object are handed out, so the object
	// must not be copied or moved while registered.
	LocatedErrors() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_error_handler(&record);
	}
	~LocatedErrors() {
		// The handler is removed while the record and the vector still exist; one left registered
		// would write through a dangling userdata pointer. The flag is put back afterwards.
		remove_error_handler(&record);
		printing_ready = was_ready;
	}
};

} // namespace

TEST_F(ExtensionInterfaceTest, OwnBlocksFollowThePublishedOrder) {
	std::vector<std::string> expected_before(std::begin(names_before_objects), std::end(names_before_objects));
	std::vector<std::string> expected_after(std::begin(names_after_objects), std::end(names_after_objects));
	// Comparing whole vectors catches a missing, an extra and a misplaced name alike, and the
	// failure output shows both lists.
	EXPECT_EQ(names_of({ { qzextension_base_interface, qzextension_base_interface_count },
					  { qzextension_variant_interface, qzextension_variant_interface_count },
					  { qzextension_string_interface, qzextension_string_interface_count } }),
			expected_before);
	EXPECT_EQ(names_of({ { qzextension_editor_interface, qzextension_editor_interface_count },
					  { qzextension_image_interface, qzextension_image_interface_count } }),
			expected_after);
	// 15 + 49 + 60 before the object block, 4 + 2 after it.
	EXPECT_EQ(qzextension_variant_interface_count, 49);
	// The parts are 124 and 6. The fixed total notices a name dropped from a table and from its
	// array at the same time, which the comparisons above would accept.
	EXPECT_EQ(expected_before.size() + expected_after.size(), 130u);
}

TEST_F(ExtensionInterfaceTest, RegistrationFillsOneEntryPerNameWithItsFunction) {
	// The object block registers itself: count it alone, then the whole core registration.
	QZExtension::clear_interface_functions();
	// The object block's size is measured here instead of written down, so adding an object
	// function does not break this test. With 31 such names, for example, the full count would be
	// 130 + 31 = 161.
	qzextension_register_object_interface();
	const int64_t object_block = QZExtension::get_interface_function_count();
	// The table must be emptied again because the core registration includes the object block;
	// names left from the first step would be refused as duplicates and reported.
	QZExtension::clear_interface_functions();
	qzextension_register_core_interface();
	EXPECT_EQ(QZExtension::get_interface_function_count(), 130 + object_block);

	for (const auto &block : { std::make_pair(qzextension_base_interface, qzextension_base_interface_count),
				 std::make_pair(qzextension_variant_interface, qzextension_variant_interface_count),
				 std::make_pair(qzextension_string_interface, qzextension_string_interface_count),
				 std::make_pair(qzextension_editor_interface, qzextension_editor_interface_count),
				 std::make_pair(qzextension_image_interface, qzextension_image_interface_count) }) {
		for (int i = 0; i < block.second; i++) {
			// A count alone would not notice a null function or two names with exchanged
			// functions, so each entry is also looked up and its address compared with its own
			// table row.
			EXPECT_NE(block.first[i].function, nullptr) << block.first[i].name;
			EXPECT_EQ(qzextension_lookup_interface_function(block.first[i].name), block.first[i].function) << block.first[i].name;
		}
	}
}

TEST_F(ExtensionInterfaceTest, UnknownNameAnswersNullWithOneReportPerLookup) {
	ErrorCapture capture;
	EXPECT_EQ(qzextension_lookup_interface_function("variant_get_tpye"), nullptr);
	// The repeated lookup shows that a miss is not remembered or silenced: two lookups give two
	// reports.
	EXPECT_EQ(qzextension_lookup_interface_function("variant_get_tpye"), nullptr);
	// This is an ASSERT because the lines below index into the vector.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"function\" is null.");
	EXPECT_EQ(capture.errors[0].message, "Attempt to get non-existent interface function: 'variant_get_tpye'.");
}

TEST_F(ExtensionInterfaceTest, SecondRegistrationOfANameIsRefusedAndTheFirstStays) {
	// The address and the count are taken before the attempt, so both can be compared with the
	// state after the refusal.
	const QZExtensionInterfaceFunctionPtr first = qzextension_lookup_interface_function("mem_alloc");
	const int64_t count = QZExtension::get_interface_function_count();
	ErrorCapture capture;
	// The duplicate carries the address of mem_free. Had it replaced the entry, the lookup of
	// mem_alloc would return a different address; registering the same function twice would hide
	// that.
	const QZExtensionInterfaceEntry duplicate[] = { { "mem_alloc", qzextension_lookup_interface_function("mem_free") } };
	qzextension_register_interface_entries(duplicate, 1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"qzextension_interface_functions.has(p_function_name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Attempt to register interface function 'mem_alloc', which appears to be already registered.");
	EXPECT_EQ(qzextension_lookup_interface_function("mem_alloc"), first);
	EXPECT_EQ(QZExtension::get_interface_function_count(), count);
}

TEST_F(ExtensionInterfaceTest, VersionRecordsCarryWhatTheEngineReports) {
	Engine engine;
	// The dictionary is a second source for the hash and the timestamp, which vary from build to
	// build and so cannot be compared with literals.
	const Dictionary info = engine.get_version_info();

	QZExtensionEngineVersion2 v2;
	// The pattern makes a field the function forgets to fill read as 0xabababab instead of a zero
	// that could pass for a real value.
	memset(&v2, 0xab, sizeof(v2));
	fn<QZExtensionInterfaceGetZunarVersion2>("get_zunar_version2")(&v2);
	EXPECT_EQ(v2.major, 4u);
	EXPECT_EQ(v2.minor, 7u);
	EXPECT_EQ(v2.patch, 2u);
	// One byte per part: 4 << 16 | 7 << 8 | 2 gives 0x040702, so records of later versions compare
	// greater as plain integers.
	EXPECT_EQ(v2.hex, 0x040702u);
	EXPECT_STREQ(v2.status, "stable");
	EXPECT_STREQ(v2.build, "custom_build");
	EXPECT_STREQ(v2.string, "Zunar Engine v4.7.2.stable.custom_build");
	EXPECT_EQ(String(v2.hash), String(info["hash"]));
	EXPECT_EQ(int64_t(v2.timestamp), int64_t(info["timestamp"]));
	// A build without a known hash says "unknown"; otherwise the text must be exactly 40 lowercase
	// hexadecimal digits. Checking length and alphabet keeps the test valid for any commit.
	const std::string hash = v2.hash;
	EXPECT_TRUE(hash == "unknown" || (hash.size() == 40 && hash.find_first_not_of("0123456789abcdef") == std::string::npos)) << hash;

	QZExtensionEngineVersion v1;
	// The older record is filled with the pattern too, so its values cannot be leftovers from the
	// newer call.
	memset(&v1, 0xab, sizeof(v1));
	fn<QZExtensionInterfaceGetZunarVersion>("get_zunar_version")(&v1);
	EXPECT_EQ(v1.major, 4u);
	EXPECT_EQ(v1.minor, 7u);
	EXPECT_EQ(v1.patch, 2u);
	EXPECT_STREQ(v1.string, "Zunar Engine v4.7.2.stable.custom_build");
	// The texts are static: the same addresses on every call.
	EXPECT_EQ(v1.string, v2.string);
}

TEST_F(ExtensionInterfaceTest, MemoryBlocksWithAndWithoutTheSizeHeader) {
	auto alloc = fn<QZExtensionInterfaceMemAlloc>("mem_alloc");
	// The trailing underscores keep these locals from hiding the C library's realloc and free.
	auto realloc_ = fn<QZExtensionInterfaceMemRealloc>("mem_realloc");
	auto free_ = fn<QZExtensionInterfaceMemFree>("mem_free");
	auto alloc2 = fn<QZExtensionInterfaceMemAlloc2>("mem_alloc2");
	auto realloc2 = fn<QZExtensionInterfaceMemRealloc2>("mem_realloc2");
	auto free2 = fn<QZExtensionInterfaceMemFree2>("mem_free2");

	char *plain = static_cast<char *>(alloc(8));
	ASSERT_NE(plain, nullptr);
	// Seven letters and the terminator fill the eight bytes exactly, so the string check after the
	// reallocation also covers the last byte.
	memcpy(plain, "abcdefg", 8);
	// Growing from 8 to 4096 bytes may move the block, so the returned pointer replaces the old
	// one, which must not be used again.
	plain = static_cast<char *>(realloc_(plain, 4096));
	ASSERT_NE(plain, nullptr);
	EXPECT_STREQ(plain, "abcdefg");
	free_(plain);
	// Reallocating to size 0 frees (the sanitizer build would report a leak otherwise).
	EXPECT_EQ(realloc_(alloc(16), 0), nullptr);

	// The same pad value has to reach the allocation, the reallocation and the release of one
	// block: with a header, the address the caller holds lies 16 bytes past the start of the
	// allocation.
	for (QZExtensionBool pad : { QZExtensionBool(0), QZExtensionBool(1) }) {
		uint8_t *block = static_cast<uint8_t *>(alloc2(24, pad));
		ASSERT_NE(block, nullptr);
		if (pad) {
			// The 16-byte header in front of the block holds the size.
			EXPECT_EQ(*reinterpret_cast<uint64_t *>(block - 16), 24u);
		}
		memset(block, 7, 24);
		// Growing from 24 to 100 bytes must carry over the old contents. Index 23 is the last byte
		// that was written; those from 24 on are unspecified and are not read.
		block = static_cast<uint8_t *>(realloc2(block, 100, pad));
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(block[23], 7);
		if (pad) {
			// The size in the header has to follow the reallocation, from 24 to 100, at its place
			// in front of the possibly moved block.
			EXPECT_EQ(*reinterpret_cast<uint64_t *>(block - 16), 100u);
		}
		free2(block, pad);
	}
	// Size 0 has to free the padded form as well, header included, and answer null as the plain
	// form does.
	uint8_t *padded = static_cast<uint8_t *>(alloc2(8, 1));
	EXPECT_EQ(realloc2(padded, 0, 1), nullptr);

	// The capture starts here so that last_error can come only from releasing null, which is
	// reported instead of being silently accepted as in C.
	ErrorCapture capture;
	free_(nullptr);
	EXPECT_EQ(capture.last_error(), "Parameter \"p_ptr\" is null.");
}

TEST_F(ExtensionInterfaceTest, PrintingReportsTheLibrarysOwnLocationAndKind) {
	struct Row {
		const char *name;
		bool with_message;
		ErrorType type;
	};
	// The six functions are three kinds times two signatures. The with_message flag picks the
	// function type for the cast, so it has to agree with the name in its row.
	const Row rows[] = {
		{ "print_error", false, ERROR_TYPE_ERROR },
		{ "print_error_with_message", true, ERROR_TYPE_ERROR },
		{ "print_warning", false, ERROR_TYPE_WARNING },
		{ "print_warning_with_message", true, ERROR_TYPE_WARNING },
		{ "print_script_error", false, ERROR_TYPE_SCRIPT },
		{ "print_script_error_with_message", true, ERROR_TYPE_SCRIPT },
	};
	for (const Row &row : rows) {
		// A new recorder for each row starts with an empty list, which lets the test demand
		// exactly one report and read it at index 0.
		LocatedErrors errors;
		if (row.with_message) {
			// The last argument is the notify flag: 1 in this branch and 0 in the other, so one
			// table of rows shows that both values pass through unchanged.
			fn<QZExtensionInterfacePrintErrorWithMessage>(row.name)("bad thing", "more detail", "lib_function", "lib/source.c", 321, 1);
		} else {
			fn<QZExtensionInterfacePrintError>(row.name)("bad thing", "lib_function", "lib/source.c", 321, 0);
		}
		ASSERT_EQ(errors.reports.size(), 1u) << row.name;
		const LocatedErrors::Report &report = errors.reports[0];
		// Function, file and line must be those given in the call. A report made at the engine's
		// own call site would name engine code and be useless to the library's author.
		EXPECT_EQ(report.function, "lib_function") << row.name;
		EXPECT_EQ(report.file, "lib/source.c") << row.name;
		EXPECT_EQ(report.line, 321) << row.name;
		EXPECT_EQ(report.error, "bad thing") << row.name;
		EXPECT_EQ(report.message, row.with_message ? "more detail" : "") << row.name;
		EXPECT_EQ(report.notify, row.with_message) << row.name;
		EXPECT_EQ(report.type, row.type) << row.name;
	}
}

TEST_F(ExtensionInterfaceTest, NativeStructSizeOfKnownAndUnknownNames) {
	// The size is supplied by the caller: two int32_t members of 4 bytes make the 8 expected
	// below.
	ClassDB::register_native_struct("ExtensionTestPair", "int32_t a;int32_t b", 8);
	auto size_of = fn<QZExtensionInterfaceGetNativeStructSize>("get_native_struct_size");
	const StringName known("ExtensionTestPair");
	EXPECT_EQ(size_of(&known), 8u);

	ErrorCapture capture;
	const StringName unknown("NoSuchStruct");
	// Zero is the failure answer here, and it comes with a report, so a caller can tell an unknown
	// name from the result.
	EXPECT_EQ(size_of(&unknown), 0u);
	EXPECT_EQ(capture.last_error(), "Condition \"!native_structs.has(p_name)\" is true. Returning: 0");
}

TEST_F(ExtensionInterfaceTest, EditorEntriesAcceptAnythingAndDoNothing) {
	ErrorCapture capture;
	// The baseline is taken before the calls; an equal count at the end shows that no plugin
	// object was left behind.
	const int64_t objects = ObjectDB::get_object_count();
	const StringName name("SomePlugin");
	fn<QZExtensionInterfaceEditorAddPlugin>("editor_add_plugin")(&name);
	fn<QZExtensionInterfaceEditorRemovePlugin>("editor_remove_plugin")(nullptr);
	fn<QZExtensionInterfaceEditorHelpLoadXmlFromUtf8Chars>("editor_help_load_xml_from_utf8_chars")("<class/>");
	// A null text with a negative length would fail in code that read it, so returning quietly
	// shows that the arguments are not used.
	fn<QZExtensionInterfaceEditorHelpLoadXmlFromUtf8CharsAndLen>("editor_help_load_xml_from_utf8_chars_and_len")(nullptr, -5);
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(ObjectDB::get_object_count(), objects);
}
