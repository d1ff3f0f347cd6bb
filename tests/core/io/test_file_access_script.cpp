// FileAccess and DirAccess as scripts and extensions see them: the registrations (order, kinds,
// flags, defaults, types, property, constants), calls by name, validated and pointer calls, the
// per-thread open errors, the older signatures found by hash, Variant frames, and the two file
// mends (exclusive temporary files, copying a file onto itself under another name).
#include "core/io/dir_access.h"
#include "core/io/file_access.h"

#include "core/object/class_db.h"
#include "core/os/time.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"
#include "tests/class_db_test_support.h"
#include "tests/core/io/raw_file_helpers.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Calls FileAccess and DirAccess the way scripts and extensions do, through the MethodBind objects
// that ClassDB holds, on files in a temporary folder. One group of tests compares the
// registrations with fixed tables. The others run calls through call_static, Variant::call,
// validated and pointer calls, or binds found by signature hash, and check the files with raw
// reads. The registrations are made once and shared by all tests in the process.
class FileAccessScriptTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	String root;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		// SetUp runs before each test but ClassDB is shared by the whole process, so the flag
		// keeps the classes from being registered twice. Base classes come before the classes
		// derived from them.
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<Object>();
			ClassDB::register_class<RefCounted>();
			ClassDB::register_abstract_class<FileAccess>();
			ClassDB::register_abstract_class<DirAccess>();
		}
		ASSERT_FALSE(folder.get().empty());
		root = String::parse_utf8(folder.get().c_str());
	}

	String path(const char *p_name) const { return root.path_join(p_name); }

	// A static method called as a script calls it: by name on the class, arguments as Variants.
	static Variant call_static(const char *p_class, const char *p_method, const std::vector<Variant> &p_args) {
		MethodBind *bind = ClassDB::get_method(p_class, p_method);
		// An unknown name is reported and gives Nil, so the calling test goes on to its own checks
		// instead of following a null pointer.
		if (!bind) {
			ADD_FAILURE() << "no method " << p_method;
			return Variant();
		}
		// These pointers refer to the Variants in p_args, which outlive the call.
		std::vector<const Variant *> args;
		for (const Variant &arg : p_args) {
			args.push_back(&arg);
		}
		Callable::CallError ce;
		// A static method has no instance, so null stands in its place. The call's status comes
		// back in ce and not in the result, which is why it is checked separately.
		Variant result = bind->call(nullptr, args.data(), int(args.size()), ce);
		EXPECT_EQ(ce.error, Callable::CallError::CALL_OK) << p_method;
		return result;
	}
};

// One expected registration. The arguments member counts all parameters, defaults those of them
// that may be left out at the end.
struct MethodRow {
	const char *name;
	char kind; // 's' static, 'c' const, 'i' instance
	int arguments;
	int defaults;
	Variant::Type result;
};

// The final true leaves out inherited methods; with RefCounted's methods in the list, the
// comparison in check_rows would fail.
std::vector<std::string> method_names(const char *p_class) {
	List<MethodInfo> methods;
	ClassDB::get_method_list(p_class, &methods, true);
	std::vector<std::string> names;
	for (const MethodInfo &m : methods) {
		names.push_back(String(m.name).utf8().get_data());
	}
	return names;
}

// Checks each method by itself, then the list as a whole. Only the second step notices a method
// that is registered but has no row, or one that stands in another position.
void check_rows(const char *p_class, const std::vector<MethodRow> &p_rows) {
	std::vector<std::string> expected;
	for (const MethodRow &row : p_rows) {
		expected.push_back(row.name);
		MethodBind *bind = ClassDB::get_method(p_class, row.name);
		// This ASSERT leaves check_rows, not the calling test, so after a missing method the
		// remaining rows are skipped while the checks after the call still run.
		ASSERT_NE(bind, nullptr) << row.name;
		EXPECT_EQ(bind->is_static(), row.kind == 's') << row.name;
		EXPECT_EQ(bind->is_const(), row.kind == 'c') << row.name;
		EXPECT_EQ(bind->get_argument_count(), row.arguments) << row.name;
		EXPECT_EQ(bind->get_default_argument_count(), row.defaults) << row.name;
		// Index -1 asks for the type of the return value instead of an argument.
		EXPECT_EQ(bind->get_argument_type(-1), row.result) << row.name;
		EXPECT_FALSE(bind->is_vararg()) << row.name;
	}
	EXPECT_EQ(method_names(p_class), expected);
}

TEST_F(FileAccessScriptTest, FileAccessRegistrations) {
	using V = Variant;
	// The rows stand in registration order, because check_rows compares the names as a sequence. A
	// new method has to be inserted at the matching place, and the count below raised with it.
	const std::vector<MethodRow> rows = {
		{ "open", 's', 2, 0, V::OBJECT }, { "open_encrypted", 's', 4, 1, V::OBJECT },
		{ "open_encrypted_with_pass", 's', 3, 0, V::OBJECT }, { "open_compressed", 's', 3, 1, V::OBJECT },
		{ "get_open_error", 's', 0, 0, V::INT }, { "create_temp", 's', 4, 3, V::OBJECT },
		{ "get_file_as_bytes", 's', 1, 0, V::PACKED_BYTE_ARRAY }, { "get_file_as_string", 's', 1, 0, V::STRING },
		{ "resize", 'i', 1, 0, V::INT }, { "flush", 'i', 0, 0, V::NIL },
		{ "get_path", 'c', 0, 0, V::STRING }, { "get_path_absolute", 'c', 0, 0, V::STRING },
		{ "is_open", 'c', 0, 0, V::BOOL }, { "seek", 'i', 1, 0, V::NIL }, { "seek_end", 'i', 1, 1, V::NIL },
		{ "get_position", 'c', 0, 0, V::INT }, { "get_length", 'c', 0, 0, V::INT }, { "eof_reached", 'c', 0, 0, V::BOOL },
		{ "get_8", 'c', 0, 0, V::INT }, { "get_16", 'c', 0, 0, V::INT }, { "get_32", 'c', 0, 0, V::INT },
		{ "get_64", 'c', 0, 0, V::INT }, { "get_half", 'c', 0, 0, V::FLOAT }, { "get_float", 'c', 0, 0, V::FLOAT },
		{ "get_double", 'c', 0, 0, V::FLOAT }, { "get_real", 'c', 0, 0, V::FLOAT },
		{ "get_buffer", 'c', 1, 0, V::PACKED_BYTE_ARRAY }, { "get_line", 'c', 0, 0, V::STRING },
		{ "get_csv_line", 'c', 1, 1, V::PACKED_STRING_ARRAY }, { "get_as_text", 'c', 0, 0, V::STRING },
		{ "get_md5", 's', 1, 0, V::STRING }, { "get_sha256", 's', 1, 0, V::STRING },
		{ "is_big_endian", 'c', 0, 0, V::BOOL }, { "set_big_endian", 'i', 1, 0, V::NIL },
		{ "get_error", 'c', 0, 0, V::INT }, { "get_var", 'c', 1, 1, V::NIL },
		{ "store_8", 'i', 1, 0, V::BOOL }, { "store_16", 'i', 1, 0, V::BOOL }, { "store_32", 'i', 1, 0, V::BOOL },
		{ "store_64", 'i', 1, 0, V::BOOL }, { "store_half", 'i', 1, 0, V::BOOL }, { "store_float", 'i', 1, 0, V::BOOL },
		{ "store_double", 'i', 1, 0, V::BOOL }, { "store_real", 'i', 1, 0, V::BOOL },
		{ "store_buffer", 'i', 1, 0, V::BOOL }, { "store_line", 'i', 1, 0, V::BOOL },
		{ "store_csv_line", 'i', 2, 1, V::BOOL }, { "store_string", 'i', 1, 0, V::BOOL },
		{ "store_var", 'i', 2, 1, V::BOOL }, { "store_pascal_string", 'i', 1, 0, V::BOOL },
		{ "get_pascal_string", 'i', 0, 0, V::STRING }, { "close", 'i', 0, 0, V::NIL },
		{ "file_exists", 's', 1, 0, V::BOOL }, { "get_modified_time", 's', 1, 0, V::INT },
		{ "get_access_time", 's', 1, 0, V::INT }, { "get_size", 's', 1, 0, V::INT },
		{ "get_unix_permissions", 's', 1, 0, V::INT }, { "set_unix_permissions", 's', 2, 0, V::INT },
		{ "get_hidden_attribute", 's', 1, 0, V::BOOL }, { "set_hidden_attribute", 's', 2, 0, V::INT },
		{ "set_read_only_attribute", 's', 2, 0, V::INT }, { "get_read_only_attribute", 's', 1, 0, V::BOOL },
		{ "get_extended_attribute", 's', 2, 0, V::PACKED_BYTE_ARRAY }, { "get_extended_attribute_string", 's', 2, 0, V::STRING },
		{ "set_extended_attribute", 's', 3, 0, V::INT }, { "set_extended_attribute_string", 's', 3, 0, V::INT },
		{ "remove_extended_attribute", 's', 2, 0, V::INT }, { "get_extended_attributes_list", 's', 1, 0, V::PACKED_STRING_ARRAY },
	};
	ASSERT_EQ(rows.size(), 68u);
	check_rows("FileAccess", rows);

	// Defaults and argument descriptions as scripts and extensions read them.
	MethodBind *compressed = ClassDB::get_method("FileAccess", "open_compressed");
	// The index is the argument's position, not its place among the defaults: open_compressed has
	// one default, and it belongs to argument 2. In the same way create_temp is asked for 3, its
	// fourth argument.
	EXPECT_EQ(compressed->get_default_argument(2), Variant(0));
	EXPECT_EQ(compressed->get_argument_info(1).class_name, StringName("FileAccess.ModeFlags"));
	EXPECT_EQ(compressed->get_argument_info(1).usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM));
	// A returned object is described by a resource-type hint with the class name in the hint
	// string, since the type alone says only OBJECT.
	EXPECT_EQ(compressed->get_return_info().hint, PROPERTY_HINT_RESOURCE_TYPE);
	EXPECT_EQ(compressed->get_return_info().hint_string, "FileAccess");
	MethodBind *permissions = ClassDB::get_method("FileAccess", "set_unix_permissions");
	// A set of flags is marked as a bitfield, where the mode argument above is marked as an enum.
	// Both are plain integers by type.
	EXPECT_EQ(permissions->get_argument_info(1).usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_BITFIELD));
	EXPECT_EQ(permissions->get_return_info().class_name, StringName("Error"));
	// get_var has the type NIL in the table, just as close has. This flag tells them apart:
	// get_var returns a value of any type, close returns nothing.
	EXPECT_EQ(ClassDB::get_method("FileAccess", "get_var")->get_return_info().usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT));
	EXPECT_EQ(ClassDB::get_method("FileAccess", "get_csv_line")->get_default_argument(0), Variant(","));
	EXPECT_EQ(ClassDB::get_method("FileAccess", "create_temp")->get_default_argument(3), Variant(false));

	PropertyInfo big_endian;
	ASSERT_TRUE(ClassDB::get_property_info("FileAccess", "big_endian", &big_endian, true));
	EXPECT_EQ(big_endian.type, Variant::BOOL);
	EXPECT_EQ(big_endian.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(ClassDB::get_property_setter("FileAccess", "big_endian"), StringName("set_big_endian"));
	EXPECT_EQ(ClassDB::get_property_getter("FileAccess", "big_endian"), StringName("is_big_endian"));

	const struct {
		const char *name;
		int64_t value;
		const char *enumeration;
	} constants[] = {
		{ "READ", 1, "ModeFlags" }, { "WRITE_READ", 7, "ModeFlags" }, { "COMPRESSION_BROTLI", 4, "CompressionMode" },
		{ "UNIX_READ_OWNER", 256, "UnixPermissionFlags" }, { "UNIX_EXECUTE_OTHER", 1, "UnixPermissionFlags" },
		{ "UNIX_RESTRICTED_DELETE", 512, "UnixPermissionFlags" },
	};
	// The valid flag is checked beside the value, because the value alone cannot show whether the
	// name was found.
	for (const auto &c : constants) {
		bool valid = false;
		EXPECT_EQ(ClassDB::get_integer_constant("FileAccess", c.name, &valid), c.value) << c.name;
		EXPECT_TRUE(valid) << c.name;
		EXPECT_EQ(ClassDB::get_integer_constant_enum("FileAccess", c.name), StringName(c.enumeration)) << c.name;
	}
	// Starts as true, so the lookup itself has to clear it. SKIP_PACK and CREATE_NEW are not
	// offered to scripts, though C++ callers can use SKIP_PACK as an open flag.
	bool valid = true;
	ClassDB::get_integer_constant("FileAccess", "SKIP_PACK", &valid);
	EXPECT_FALSE(valid);
	ClassDB::get_integer_constant("FileAccess", "CREATE_NEW", &valid);
	EXPECT_FALSE(valid);
	EXPECT_TRUE(ClassDB::is_enum_bitfield("FileAccess", "UnixPermissionFlags"));
	EXPECT_FALSE(ClassDB::is_enum_bitfield("FileAccess", "ModeFlags"));
	EXPECT_FALSE(ClassDB::can_instantiate("FileAccess"));
}

TEST_F(FileAccessScriptTest, DirAccessRegistrations) {
	using V = Variant;
	// The order matters here as in the FileAccess table. Several operations appear twice, as an
	// instance method and as a static one ending in _absolute or _at, so the kind letter is what
	// tells a mistaken binding apart.
	const std::vector<MethodRow> rows = {
		{ "open", 's', 1, 0, V::OBJECT }, { "get_open_error", 's', 0, 0, V::INT }, { "create_temp", 's', 2, 2, V::OBJECT },
		{ "list_dir_begin", 'i', 0, 0, V::INT }, { "get_next", 'i', 0, 0, V::STRING }, { "current_is_dir", 'c', 0, 0, V::BOOL },
		{ "list_dir_end", 'i', 0, 0, V::NIL }, { "get_files", 'i', 0, 0, V::PACKED_STRING_ARRAY },
		{ "get_files_at", 's', 1, 0, V::PACKED_STRING_ARRAY }, { "get_directories", 'i', 0, 0, V::PACKED_STRING_ARRAY },
		{ "get_directories_at", 's', 1, 0, V::PACKED_STRING_ARRAY }, { "get_drive_count", 's', 0, 0, V::INT },
		{ "get_drive_name", 's', 1, 0, V::STRING }, { "get_drive_label", 's', 1, 0, V::STRING },
		{ "get_current_drive", 'i', 0, 0, V::INT }, { "change_dir", 'i', 1, 0, V::INT },
		{ "get_current_dir", 'c', 1, 1, V::STRING }, { "make_dir", 'i', 1, 0, V::INT },
		{ "make_dir_absolute", 's', 1, 0, V::INT }, { "make_dir_recursive", 'i', 1, 0, V::INT },
		{ "make_dir_recursive_absolute", 's', 1, 0, V::INT }, { "file_exists", 'i', 1, 0, V::BOOL },
		{ "dir_exists", 'i', 1, 0, V::BOOL }, { "dir_exists_absolute", 's', 1, 0, V::BOOL },
		{ "get_space_left", 'i', 0, 0, V::INT }, { "copy", 'i', 3, 1, V::INT }, { "copy_absolute", 's', 3, 1, V::INT },
		{ "rename", 'i', 2, 0, V::INT }, { "rename_absolute", 's', 2, 0, V::INT }, { "remove", 'i', 1, 0, V::INT },
		{ "remove_absolute", 's', 1, 0, V::INT }, { "is_link", 'i', 1, 0, V::BOOL }, { "read_link", 'i', 1, 0, V::STRING },
		{ "create_link", 'i', 2, 0, V::INT }, { "is_bundle", 'c', 1, 0, V::BOOL },
		{ "set_include_navigational", 'i', 1, 0, V::NIL }, { "get_include_navigational", 'c', 0, 0, V::BOOL },
		{ "set_include_hidden", 'i', 1, 0, V::NIL }, { "get_include_hidden", 'c', 0, 0, V::BOOL },
		{ "get_filesystem_type", 'c', 0, 0, V::STRING }, { "is_case_sensitive", 'c', 1, 0, V::BOOL },
		{ "is_equivalent", 'c', 2, 0, V::BOOL },
	};
	ASSERT_EQ(rows.size(), 42u);
	check_rows("DirAccess", rows);
	// The last argument of copy may be left out, which gives -1.
	EXPECT_EQ(ClassDB::get_method("DirAccess", "copy")->get_default_argument(2), Variant(-1));
	EXPECT_EQ(ClassDB::get_method("DirAccess", "open")->get_return_info().hint_string, "DirAccess");
	EXPECT_TRUE(ClassDB::has_property("DirAccess", "include_navigational", true));
	EXPECT_EQ(ClassDB::get_property_setter("DirAccess", "include_hidden"), StringName("set_include_hidden"));
	EXPECT_FALSE(ClassDB::can_instantiate("DirAccess"));
}

// A script's round trip, through the class database and Variants alone: create a folder, write a
// file with typed values, lines and a Variant frame, read it back, list the folder.
TEST_F(FileAccessScriptTest, ScriptWritesReadsAndLists) {
	EXPECT_EQ(int(call_static("DirAccess", "make_dir_recursive_absolute", { path("saves/slot1") })), int(OK));
	// The Variant is the only holder of the opened file, so clearing it later releases the object.
	Variant file = call_static("FileAccess", "open", { path("saves/slot1/data.bin"), int(FileAccess::WRITE) });
	ASSERT_EQ(file.get_type(), Variant::OBJECT);
	ASSERT_NE(file.get_validated_object(), nullptr);
	EXPECT_EQ(int(call_static("FileAccess", "get_open_error", {})), int(OK));

	EXPECT_TRUE(bool(file.call("store_8", 300))); // only the low-order byte: 44
	// The byte order is a property of the open file and can change between values. Here it covers
	// just the 16-bit number, which is stored as 12 34; the reader below has to switch at the same
	// place.
	file.set("big_endian", true);
	EXPECT_TRUE(bool(file.call("is_big_endian")));
	EXPECT_TRUE(bool(file.call("store_16", 0x1234)));
	file.set("big_endian", false);
	EXPECT_TRUE(bool(file.call("store_line", "line one")));
	// The second field contains the delimiter, so it comes back as one field only if the writer
	// quotes it and the reader honours the quotes.
	EXPECT_TRUE(bool(file.call("store_csv_line", Vector<String>{ "a", "b,c" })));
	// An empty buffer counts as success and adds no bytes, so the reading part has no step for it.
	EXPECT_TRUE(bool(file.call("store_buffer", Vector<uint8_t>())));
	Dictionary saved;
	saved["score"] = 42;
	saved["name"] = "hero";
	EXPECT_TRUE(bool(file.call("store_var", saved)));
	file.call("close");
	file = Variant();

	file = call_static("FileAccess", "open", { path("saves/slot1/data.bin"), int(FileAccess::READ) });
	ASSERT_NE(file.get_validated_object(), nullptr);
	// The file holds no markers between the values, so the reads must follow the order of the
	// stores exactly. 300 is 0x12C, and its low byte 0x2C is 44.
	EXPECT_EQ(int(file.call("get_8")), 44);
	file.set("big_endian", true);
	EXPECT_EQ(int(file.call("get_16")), 0x1234);
	file.set("big_endian", false);
	EXPECT_EQ(String(file.call("get_line")), "line one");
	EXPECT_EQ(Vector<String>(file.call("get_csv_line")), (Vector<String>{ "a", "b,c" }));
	EXPECT_EQ(Dictionary(file.call("get_var")), saved);
	// Either state is accepted once the last byte is consumed: the end-of-file flag already set,
	// or the position equal to the length.
	EXPECT_TRUE(bool(file.call("eof_reached")) || int64_t(file.call("get_position")) == int64_t(file.call("get_length")));
	file = Variant();

	Variant dir = call_static("DirAccess", "open", { path("saves") });
	ASSERT_NE(dir.get_validated_object(), nullptr);
	EXPECT_EQ(Vector<String>(dir.call("get_directories")), Vector<String>{ "slot1" });
	EXPECT_EQ(int(dir.call("change_dir", "slot1")), int(OK));
	EXPECT_EQ(Vector<String>(dir.call("get_files")), Vector<String>{ "data.bin" });
	EXPECT_EQ(Vector<String>(call_static("DirAccess", "get_files_at", { path("saves/slot1") })), Vector<String>{ "data.bin" });
	EXPECT_TRUE(bool(call_static("FileAccess", "file_exists", { path("saves/slot1/data.bin") })));

	// A failed open gives null and leaves its error for get_open_error.
	ErrorCapture capture;
	Variant missing = call_static("FileAccess", "open", { path("nowhere/x"), int(FileAccess::READ) });
	EXPECT_EQ(missing.get_validated_object(), nullptr);
	EXPECT_EQ(int(call_static("FileAccess", "get_open_error", {})), int(ERR_FILE_NOT_FOUND));
	Variant missing_dir = call_static("DirAccess", "open", { path("nowhere") });
	EXPECT_EQ(missing_dir.get_validated_object(), nullptr);
	EXPECT_NE(int(call_static("DirAccess", "get_open_error", {})), int(OK));
	// Another thread sees its own last result, not this one's.
	Error other_file = FAILED;
	Error other_dir = FAILED;
	// The new thread has opened nothing, so both of its errors are OK while this thread's are
	// still failures. The join comes before the comparisons, so the two locals are not read while
	// the thread may be writing them.
	std::thread([&] {
		other_file = Error(int(call_static("FileAccess", "get_open_error", {})));
		other_dir = Error(int(call_static("DirAccess", "get_open_error", {})));
	}).join();
	EXPECT_EQ(other_file, OK);
	EXPECT_EQ(other_dir, OK);
	// A later successful open resets it.
	dir = call_static("DirAccess", "open", { root });
	EXPECT_EQ(int(call_static("DirAccess", "get_open_error", {})), int(OK));
	// A temporary directory with a bad prefix: null, and the error stays for get_open_error.
	EXPECT_EQ(call_static("DirAccess", "create_temp", { "a/b" }).get_validated_object(), nullptr);
	EXPECT_EQ(int(call_static("DirAccess", "get_open_error", {})), int(ERR_FILE_BAD_PATH));
	EXPECT_EQ(call_static("FileAccess", "create_temp", { int(FileAccess::WRITE), "a/b" }).get_validated_object(), nullptr);
	EXPECT_EQ(int(call_static("FileAccess", "get_open_error", {})), int(ERR_FILE_BAD_PATH));
}

// The validated and pointer forms of one instance and one static method, beside the plain call.
TEST_F(FileAccessScriptTest, ValidatedAndPointerCalls) {
	// The length is passed because the bytes are data and not text. Read low byte first, 01 02 03
	// 04 gives 0x04030201.
	write_raw(folder.join("v.bin"), std::string("\x01\x02\x03\x04", 4));
	Ref<FileAccess> f = FileAccess::open(path("v.bin"), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());

	MethodBind *get_32 = ClassDB::get_method("FileAccess", "get_32");
	// The result Variant already holds an integer, the type get_32 returns, before the validated
	// call writes to it.
	Variant result(int64_t(0));
	get_32->validated_call(f.ptr(), nullptr, &result);
	EXPECT_EQ(int64_t(result), 0x04030201);

	// get_32 has consumed all four bytes, so the next read has to start over.
	f->seek(0);
	MethodBind *get_buffer = ClassDB::get_method("FileAccess", "get_buffer");
	// A pointer call takes the address of the raw value and not a Variant, and integers are passed
	// as 64-bit. The result is written straight into the Vector.
	const int64_t count = 3;
	const void *ptr_args[] = { &count };
	Vector<uint8_t> bytes;
	get_buffer->ptrcall(f.ptr(), ptr_args, &bytes);
	EXPECT_EQ(bytes, (Vector<uint8_t>{ 1, 2, 3 }));

	MethodBind *exists = ClassDB::get_method("FileAccess", "file_exists");
	const Variant file_path = path("v.bin");
	const Variant *validated_args[] = { &file_path };
	// Starts as false where true is expected, and present below starts as true where false is
	// expected, so a call that wrote no result would fail either check.
	Variant found(false);
	exists->validated_call(nullptr, validated_args, &found);
	EXPECT_TRUE(bool(found));
	const String missing = path("none.bin");
	const void *exists_args[] = { &missing };
	bool present = true;
	exists->ptrcall(nullptr, exists_args, &present);
	EXPECT_FALSE(present);

	// A missing trailing argument takes its default: seek_end() seeks to the very end.
	Variant file_variant = f;
	file_variant.call("seek_end");
	EXPECT_EQ(f->get_position(), 4u);
}

// The hash of a signature as an extension built against it would ask for it.
uint32_t signature_hash(const MethodInfo &p_info) {
	return p_info.get_compatibility_hash();
}

// Gives the MethodInfo of a present method as a starting point for older signatures. It first
// checks that hashing this description gives the bind's own hash; only then does the hash of an
// edited copy mean anything.
MethodInfo current_signature(const char *p_name) {
	MethodBind *bind = ClassDB::get_method("FileAccess", p_name);
	EXPECT_NE(bind, nullptr) << p_name;
	// A missing method gives an empty description, so the test fails at the check above and not on
	// a null pointer.
	MethodInfo info = bind ? ClassDB::method_info_from_bind(bind) : MethodInfo();
	if (bind) {
		EXPECT_EQ(signature_hash(info), bind->get_hash()) << p_name;
	}
	return info;
}

// Extensions built against the older signatures find them by hash; calls by name reach only
// the current ones.
TEST_F(FileAccessScriptTest, CompatibilityBindings) {
	write_raw(folder.join("crlf.txt"), "a\r\nb\r\n");
	// Opened for reading and writing, so the same object serves the text reads first and the store
	// calls later, with its content kept.
	Ref<FileAccess> f = FileAccess::open(path("crlf.txt"), FileAccess::READ_WRITE);
	ASSERT_TRUE(f.is_valid());

	// The store methods: the same arguments and defaults, no result.
	const char *store_names[] = { "store_8", "store_16", "store_32", "store_64", "store_half", "store_float", "store_double", "store_real", "store_buffer", "store_line", "store_csv_line", "store_string", "store_var", "store_pascal_string" };
	for (const char *name : store_names) {
		MethodBind *current = ClassDB::get_method("FileAccess", name);
		MethodInfo older_signature = current_signature(name);
		// An empty PropertyInfo means no return value. That alone changes the hash, so the lookup
		// below leads to another bind than the current one.
		older_signature.return_val = PropertyInfo();
		MethodBind *older = ClassDB::find_method_by_hash("FileAccess", name, signature_hash(older_signature));
		ASSERT_NE(older, nullptr) << name;
		EXPECT_NE(older, current) << name;
		EXPECT_FALSE(older->has_return()) << name;
		// The current hash must still find the current bind, so the older entry stands beside it
		// and does not hide it.
		EXPECT_EQ(ClassDB::find_method_by_hash("FileAccess", name, current->get_hash()), current) << name;
	}

	// get_as_text with the carriage-return switch.
	MethodInfo text_signature = current_signature("get_as_text");
	text_signature.arguments.push_back(PropertyInfo(Variant::BOOL, "skip_cr"));
	// The default is part of the description being hashed, so the argument and its default have to
	// be added together.
	text_signature.default_arguments.push_back(false);
	MethodBind *old_text = ClassDB::find_method_by_hash("FileAccess", "get_as_text", signature_hash(text_signature));
	ASSERT_NE(old_text, nullptr);
	EXPECT_TRUE(old_text->is_const());
	const Variant skip_cr(true);
	const Variant *args[] = { &skip_cr };
	Callable::CallError ce;
	// With the switch on, both carriage returns are dropped: six bytes in the file, four
	// characters in the result.
	EXPECT_EQ(String(old_text->call(f.ptr(), args, 1, ce)), "a\nb\n");
	// A call by name reaches the current method, which keeps the carriage returns. It still gives
	// the whole text, so the older call before it left nothing consumed.
	EXPECT_EQ(String(Variant(f).call("get_as_text")), "a\r\nb\r\n");

	// The older store_8 writes and gives nothing; the current one gives true.
	f->seek(0);
	MethodInfo store_signature = current_signature("store_8");
	store_signature.return_val = PropertyInfo();
	MethodBind *old_store = ClassDB::find_method_by_hash("FileAccess", "store_8", signature_hash(store_signature));
	ASSERT_NE(old_store, nullptr);
	const Variant value(int64_t(0x41));
	const Variant *store_args[] = { &value };
	// The type is NIL because the older form returns nothing. That it did write is shown by
	// reading the bytes back below.
	EXPECT_EQ(old_store->call(f.ptr(), store_args, 1, ce).get_type(), Variant::NIL);
	EXPECT_TRUE(bool(Variant(f).call("store_8", 0x42)));
	// The two stores went to consecutive positions, so the file now starts with 0x41 from the
	// older form and 0x42 from the current one.
	f->seek(0);
	EXPECT_EQ(f->get_8(), 0x41);
	EXPECT_EQ(f->get_8(), 0x42);

	// open_encrypted without the initialisation vector; create_temp with a plain integer mode.
	MethodInfo encrypted_signature = current_signature("open_encrypted");
	encrypted_signature.arguments.resize(3);
	// The only default belonged to the fourth argument that was just cut off, so it has to go as
	// well. Otherwise it would describe one of the three that remain, and the hash would differ.
	encrypted_signature.default_arguments.clear();
	MethodBind *old_encrypted = ClassDB::find_method_by_hash("FileAccess", "open_encrypted", signature_hash(encrypted_signature));
	ASSERT_NE(old_encrypted, nullptr);
	EXPECT_TRUE(old_encrypted->is_static());
	EXPECT_EQ(old_encrypted->get_argument_count(), 3);
	MethodInfo temp_signature = current_signature("create_temp");
	// Same position and type, but without the enum's class name that the current argument carries.
	// This is enough to give a different hash.
	temp_signature.arguments.write[0] = PropertyInfo(Variant::INT, "mode_flags");
	MethodBind *old_temp = ClassDB::find_method_by_hash("FileAccess", "create_temp", signature_hash(temp_signature));
	ASSERT_NE(old_temp, nullptr);
	EXPECT_NE(old_temp, ClassDB::get_method("FileAccess", "create_temp"));
}

// get_var: a frame whose length says more than the file holds reports and gives Nil without
// allocating that length; a cut payload does the same.
TEST_F(FileAccessScriptTest, VariantFramesFromDamagedFiles) {
	// The literal is split before "abc" because a, b and c are hex digits and would be taken into
	// the \xf0 escape. Read low byte first, the length is 0xF0FFFFFF, over four thousand million,
	// while only three bytes follow.
	write_raw(folder.join("huge.bin"), std::string("\xff\xff\xff\xf0" "abc", 7));
	Ref<FileAccess> f = FileAccess::open(path("huge.bin"), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	ErrorCapture capture;
	EXPECT_EQ(f->get_var().get_type(), Variant::NIL);
	EXPECT_EQ(capture.last_error(), "Condition \"(uint32_t)buff.size() != len\" is true. Returning: Variant()");

	// A frame whose payload does not decode.
	write_raw(folder.join("bad.bin"), std::string("\x04\x00\x00\x00\xff\xff\x00\x00", 8));
	f = FileAccess::open(path("bad.bin"), FileAccess::READ);
	ASSERT_TRUE(f.is_valid());
	// Here the length is 4 and four bytes follow, so the read succeeds and the decoding is what
	// fails.
	EXPECT_EQ(f->get_var().get_type(), Variant::NIL);
	// The message is searched for in all reports, since it need not be the last one and the
	// capture still holds those of the first file.
	bool decode_reported = false;
	for (const CapturedError &e : capture.errors) {
		decode_reported = decode_reported || e.message == "Error when trying to decode Variant.";
	}
	EXPECT_TRUE(decode_reported);
}

// create_temp claims its name with an exclusive creation: an existing file of the generated name
// is left alone and the next counter is taken.
TEST_F(FileAccessScriptTest, TemporaryFileNeverTruncatesAnExistingFile) {
	// Holds the microsecond count at 777, so the clock's seconds and the counter are what can
	// still vary in a generated name, and the test can work out beforehand which name create_temp
	// will try first.
	struct FixedTicksOS : OS_Linux {
		String temp_dir;
		String get_temp_dir() const override { return temp_dir; }
		uint64_t get_ticks_usec() const override { return 777; }
	} os;
	os.temp_dir = root;
	Time *time = memnew(Time);
	bool collided = false;
	// The test makes its stamp a moment before create_temp does. If a second passes in between,
	// the names differ and nothing collides, so it tries again, up to three times.
	for (int attempt = 0; attempt < 3 && !collided; attempt++) {
		const String taken = "save-" + DirAccess::make_temp_stamp(0) + ".dat";
		write_raw(folder.join(taken.utf8().get_data()), "precious");
		Error err = FAILED;
		Ref<FileAccess> temp = FileAccess::create_temp(FileAccess::WRITE, "save", "dat", true, &err);
		ASSERT_TRUE(temp.is_valid());
		EXPECT_EQ(err, OK);
		// The existing file must be intact in every attempt, whether or not the names collided.
		EXPECT_EQ(read_raw(folder.join(taken.utf8().get_data())), "precious");
		const String made = temp->get_path_absolute().get_file();
		EXPECT_NE(made, taken);
		// Within the same second the generated name was the taken one: the counter moved on.
		collided = made == "save-" + DirAccess::make_temp_stamp(1) + ".dat";
	}
	// Without one real collision the checks above would hold for any implementation, so the test
	// does not pass on them alone.
	EXPECT_TRUE(collided);
	memdelete(time);
}

// copy refuses a file copied onto itself under another spelling or through a link, which would
// otherwise truncate it before reading.
TEST_F(FileAccessScriptTest, CopyOntoItselfIsRefused) {
	write_raw(folder.join("keep.txt"), "contents");
	// The link has a name of its own, so comparing paths as text cannot reveal that it is the same
	// file.
	ASSERT_EQ(symlink(folder.join("keep.txt").c_str(), folder.join("link.txt").c_str()), 0);
	Ref<DirAccess> da = DirAccess::open(root);
	ASSERT_TRUE(da.is_valid());
	ErrorCapture capture;
	const String spellings[] = { root + "//keep.txt", root + "/./keep.txt", path("link.txt") };
	for (const String &other : spellings) {
		EXPECT_EQ(da->copy(path("keep.txt"), other), ERR_INVALID_PARAMETER) << other.utf8().get_data();
		// Checked after each attempt, because a copy that was refused too late could return the
		// right error with the file already emptied.
		EXPECT_EQ(read_raw(folder.join("keep.txt")), "contents");
	}
	EXPECT_EQ(capture.errors.back().message, "Source and destination path are equal.");
	// An ordinary copy from the same source still works, so the refusal depends on the
	// destination.
	EXPECT_EQ(da->copy(path("keep.txt"), path("copy.txt")), OK);
	EXPECT_EQ(read_raw(folder.join("copy.txt")), "contents");
}

} // namespace
