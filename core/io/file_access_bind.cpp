// What FileAccess shows to scripts and extensions: the script forms of the statics, the method
// registrations in their fixed order, the big_endian property, the constants, and the older
// signatures that extensions built against them still resolve by hash.
#include "core/io/file_access.h"

#include "core/object/class_db.h"

// Adapts FileAccess to what a script can call and registers it all under one class name. Some
// wrappers take the place of statics that report through an Error pointer, which a script cannot
// pass: they hand the code to set_last_open_error instead. _bind_methods ties script names to
// these wrappers or straight to the C++ methods and supplies the trailing default arguments.
// _bind_compatibility_methods then registers second signatures under names that _bind_methods also
// uses, so changing a bound signature means thinking about both functions.
Ref<FileAccess> FileAccess::_open(const String &p_path, ModeFlags p_mode_flags) {
	return open_recording_error(p_path, p_mode_flags);
}

// The default for p_iv comes from the registration in _bind_methods, which passes an empty vector,
// so a script call with three arguments reaches open_encrypted exactly as
// _open_encrypted_without_iv does.
Ref<FileAccess> FileAccess::_open_encrypted(const String &p_path, ModeFlags p_mode_flags, const Vector<uint8_t> &p_key, const Vector<uint8_t> &p_iv) {
	return open_encrypted(p_path, p_mode_flags, p_key, p_iv);
}

// The three-parameter form, registered only as a compatibility method. It must keep this exact
// parameter list, because the list is what sets it apart from the current open_encrypted.
Ref<FileAccess> FileAccess::_open_encrypted_without_iv(const String &p_path, ModeFlags p_mode_flags, const Vector<uint8_t> &p_key) {
	return open_encrypted(p_path, p_mode_flags, p_key, Vector<uint8_t>());
}

Ref<FileAccess> FileAccess::_open_encrypted_with_pass(const String &p_path, ModeFlags p_mode_flags, const String &p_pass) {
	return open_encrypted_with_pass(p_path, p_mode_flags, p_pass);
}

// A script that leaves out p_compress_mode gets the mode whose value is 0, the default given at
// registration.
Ref<FileAccess> FileAccess::_open_compressed(const String &p_path, ModeFlags p_mode_flags, CompressionMode p_compress_mode) {
	return open_compressed(p_path, p_mode_flags, p_compress_mode);
}

// Only turns the enum into an int, so that the current and the older signature share one body and
// record errors the same way.
Ref<FileAccess> FileAccess::_create_temp(ModeFlags p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep) {
	return _create_temp_int_mode(int(p_mode_flags), p_prefix, p_extension, p_keep);
}

// Holds the body for both create_temp signatures; the int mode is what makes this one a distinct
// signature for the compatibility table.
Ref<FileAccess> FileAccess::_create_temp_int_mode(int p_mode_flags, const String &p_prefix, const String &p_extension, bool p_keep) {
	Error err = OK;
	Ref<FileAccess> file = create_temp(p_mode_flags, p_prefix, p_extension, p_keep, &err);
	// Runs on success as well as failure: err starts as OK, so a successful call replaces the code
	// an earlier failed call left behind.
	set_last_open_error(err);
	return file;
}

// An empty result can mean an empty file or a failed read. The returned array cannot tell them
// apart, so the error is recorded on every call.
Vector<uint8_t> FileAccess::_get_file_as_bytes(const String &p_path) {
	Error err = OK;
	Vector<uint8_t> bytes = get_file_as_bytes(p_path, &err);
	set_last_open_error(err);
	return bytes;
}

// Same pattern as _get_file_as_bytes: an empty string alone does not show whether the read failed,
// so the code is stored separately.
String FileAccess::_get_file_as_string(const String &p_path) {
	Error err = OK;
	String text = get_file_as_string(p_path, &err);
	set_last_open_error(err);
	return text;
}

// Widens the 32-bit permission bits to the int64_t that BitField is built from. The value is
// unsigned, so the top bit is not sign-extended: octal 644 arrives as 420.
BitField<FileAccess::UnixPermissionFlags> FileAccess::_script_get_unix_permissions(const String &p_file) {
	return BitField<UnixPermissionFlags>(int64_t(get_unix_permissions(p_file)));
}

// The reverse of _script_get_unix_permissions. Narrowing keeps the low 32 bits, and anything a
// script sets above them is dropped without an error.
Error FileAccess::_script_set_unix_permissions(const String &p_file, BitField<UnixPermissionFlags> p_permissions) {
	return set_unix_permissions(p_file, uint32_t(int64_t(p_permissions)));
}

// Older form of get_as_text with a flag. With the flag set, every carriage return goes, not just
// those before a newline: "a\rb\r\n" becomes "ab\n".
String FileAccess::_get_as_text_skipping_cr(bool p_skip_cr) const {
	String text = get_as_text();
	if (p_skip_cr) {
		text = text.remove_char('\r');
	}
	return text;
}

void FileAccess::_bind_methods() {
	const StringName cls = get_class_static();

	// Static functions are registered with cls because a plain function pointer carries no class
	// type; the member methods below take their class from the pointer itself.
	ClassDB::bind_static_method(cls, "open", &FileAccess::_open);
	ClassDB::bind_static_method(cls, "open_encrypted", &FileAccess::_open_encrypted, Vector<uint8_t>());
	ClassDB::bind_static_method(cls, "open_encrypted_with_pass", &FileAccess::_open_encrypted_with_pass);
	ClassDB::bind_static_method(cls, "open_compressed", &FileAccess::_open_compressed, 0);
	ClassDB::bind_static_method(cls, "get_open_error", &FileAccess::get_open_error);
	// Defaults fill parameters from the last one backwards, so these three belong to the prefix,
	// the extension and the keep flag, and the mode must still be given.
	ClassDB::bind_static_method(cls, "create_temp", &FileAccess::_create_temp, String(), String(), false);
	ClassDB::bind_static_method(cls, "get_file_as_bytes", &FileAccess::_get_file_as_bytes);
	ClassDB::bind_static_method(cls, "get_file_as_string", &FileAccess::_get_file_as_string);

	ClassDB::bind_method("resize", &FileAccess::resize);
	ClassDB::bind_method("flush", &FileAccess::flush);
	ClassDB::bind_method("get_path", &FileAccess::get_path);
	ClassDB::bind_method("get_path_absolute", &FileAccess::get_path_absolute);
	ClassDB::bind_method("is_open", &FileAccess::is_open);
	ClassDB::bind_method("seek", &FileAccess::seek);
	ClassDB::bind_method("seek_end", &FileAccess::seek_end, 0);
	ClassDB::bind_method("get_position", &FileAccess::get_position);
	ClassDB::bind_method("get_length", &FileAccess::get_length);
	ClassDB::bind_method("eof_reached", &FileAccess::eof_reached);
	ClassDB::bind_method("get_8", &FileAccess::get_8);
	ClassDB::bind_method("get_16", &FileAccess::get_16);
	ClassDB::bind_method("get_32", &FileAccess::get_32);
	ClassDB::bind_method("get_64", &FileAccess::get_64);
	ClassDB::bind_method("get_half", &FileAccess::get_half);
	ClassDB::bind_method("get_float", &FileAccess::get_float);
	ClassDB::bind_method("get_double", &FileAccess::get_double);
	// The cast picks one overload by its full type; the bare name of an overloaded method would
	// leave the template unable to deduce which one is meant.
	ClassDB::bind_method("get_real", static_cast<float (FileAccess::*)() const>(&FileAccess::get_real));
	// Binds the form that returns a Vector, since a script has no raw pointer to give the form
	// that fills a caller's memory.
	ClassDB::bind_method("get_buffer", static_cast<Vector<uint8_t> (FileAccess::*)(int64_t) const>(&FileAccess::get_buffer));
	ClassDB::bind_method("get_line", &FileAccess::get_line);
	// The same delimiter default is used by store_csv_line below. Keep the two equal, or a file
	// written with defaults will not be split the same way when read with defaults.
	ClassDB::bind_method("get_csv_line", &FileAccess::get_csv_line, ",");
	ClassDB::bind_method("get_as_text", &FileAccess::get_as_text);
	ClassDB::bind_static_method(cls, "get_md5", &FileAccess::get_md5);
	ClassDB::bind_static_method(cls, "get_sha256", &FileAccess::get_sha256);
	ClassDB::bind_method("is_big_endian", &FileAccess::is_big_endian);
	ClassDB::bind_method("set_big_endian", &FileAccess::set_big_endian);
	ClassDB::bind_method("get_error", &FileAccess::get_error);
	ClassDB::bind_method("get_var", &FileAccess::get_var, false);

	ClassDB::bind_method("store_8", &FileAccess::store_8);
	ClassDB::bind_method("store_16", &FileAccess::store_16);
	ClassDB::bind_method("store_32", &FileAccess::store_32);
	ClassDB::bind_method("store_64", &FileAccess::store_64);
	ClassDB::bind_method("store_half", &FileAccess::store_half);
	ClassDB::bind_method("store_float", &FileAccess::store_float);
	ClassDB::bind_method("store_double", &FileAccess::store_double);
	ClassDB::bind_method("store_real", static_cast<bool (FileAccess::*)(float)>(&FileAccess::store_real));
	// Selects the Vector overload over the pointer-and-length one, as for get_buffer.
	ClassDB::bind_method("store_buffer", static_cast<bool (FileAccess::*)(const Vector<uint8_t> &)>(&FileAccess::store_buffer));
	ClassDB::bind_method("store_line", &FileAccess::store_line);
	ClassDB::bind_method("store_csv_line", &FileAccess::store_csv_line, ",");
	ClassDB::bind_method("store_string", &FileAccess::store_string);
	ClassDB::bind_method("store_var", &FileAccess::store_var, false);
	ClassDB::bind_method("store_pascal_string", &FileAccess::store_pascal_string);
	ClassDB::bind_method("get_pascal_string", &FileAccess::get_pascal_string);
	ClassDB::bind_method("close", &FileAccess::close);

	// The script name differs from the C++ one: file_exists here is the static exists, while the
	// C++ file_exists is a virtual member that subclasses override.
	ClassDB::bind_static_method(cls, "file_exists", &FileAccess::exists);
	ClassDB::bind_static_method(cls, "get_modified_time", &FileAccess::get_modified_time);
	ClassDB::bind_static_method(cls, "get_access_time", &FileAccess::get_access_time);
	ClassDB::bind_static_method(cls, "get_size", &FileAccess::get_size);
	// Goes through the wrapper so that scripts see a BitField of UnixPermissionFlags and not a
	// bare integer.
	ClassDB::bind_static_method(cls, "get_unix_permissions", &FileAccess::_script_get_unix_permissions);
	ClassDB::bind_static_method(cls, "set_unix_permissions", &FileAccess::_script_set_unix_permissions);
	ClassDB::bind_static_method(cls, "get_hidden_attribute", &FileAccess::get_hidden_attribute);
	ClassDB::bind_static_method(cls, "set_hidden_attribute", &FileAccess::set_hidden_attribute);
	ClassDB::bind_static_method(cls, "set_read_only_attribute", &FileAccess::set_read_only_attribute);
	ClassDB::bind_static_method(cls, "get_read_only_attribute", &FileAccess::get_read_only_attribute);
	ClassDB::bind_static_method(cls, "get_extended_attribute", &FileAccess::get_extended_attribute);
	ClassDB::bind_static_method(cls, "get_extended_attribute_string", &FileAccess::get_extended_attribute_string);
	ClassDB::bind_static_method(cls, "set_extended_attribute", &FileAccess::set_extended_attribute);
	ClassDB::bind_static_method(cls, "set_extended_attribute_string", &FileAccess::set_extended_attribute_string);
	ClassDB::bind_static_method(cls, "remove_extended_attribute", &FileAccess::remove_extended_attribute);
	ClassDB::bind_static_method(cls, "get_extended_attributes_list", &FileAccess::get_extended_attributes_list);

	// The setter and getter are named by string, so the compiler does not catch a mismatch with
	// the names registered above; rename them in both places.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "big_endian"), "set_big_endian", "is_big_endian");

	// One row per constant, with the name of the enum it is grouped under. The enum values convert
	// to int64_t, which lets three different enums share one array.
	static const struct {
		const char *enumeration;
		const char *name;
		int64_t value;
	} constants[] = {
		{ "ModeFlags", "READ", READ },
		{ "ModeFlags", "WRITE", WRITE },
		{ "ModeFlags", "READ_WRITE", READ_WRITE },
		{ "ModeFlags", "WRITE_READ", WRITE_READ },
		{ "CompressionMode", "COMPRESSION_FASTLZ", COMPRESSION_FASTLZ },
		{ "CompressionMode", "COMPRESSION_DEFLATE", COMPRESSION_DEFLATE },
		{ "CompressionMode", "COMPRESSION_ZSTD", COMPRESSION_ZSTD },
		{ "CompressionMode", "COMPRESSION_GZIP", COMPRESSION_GZIP },
		{ "CompressionMode", "COMPRESSION_BROTLI", COMPRESSION_BROTLI },
		{ "UnixPermissionFlags", "UNIX_READ_OWNER", UNIX_READ_OWNER },
		{ "UnixPermissionFlags", "UNIX_WRITE_OWNER", UNIX_WRITE_OWNER },
		{ "UnixPermissionFlags", "UNIX_EXECUTE_OWNER", UNIX_EXECUTE_OWNER },
		{ "UnixPermissionFlags", "UNIX_READ_GROUP", UNIX_READ_GROUP },
		{ "UnixPermissionFlags", "UNIX_WRITE_GROUP", UNIX_WRITE_GROUP },
		{ "UnixPermissionFlags", "UNIX_EXECUTE_GROUP", UNIX_EXECUTE_GROUP },
		{ "UnixPermissionFlags", "UNIX_READ_OTHER", UNIX_READ_OTHER },
		{ "UnixPermissionFlags", "UNIX_WRITE_OTHER", UNIX_WRITE_OTHER },
		{ "UnixPermissionFlags", "UNIX_EXECUTE_OTHER", UNIX_EXECUTE_OTHER },
		{ "UnixPermissionFlags", "UNIX_SET_USER_ID", UNIX_SET_USER_ID },
		{ "UnixPermissionFlags", "UNIX_SET_GROUP_ID", UNIX_SET_GROUP_ID },
		{ "UnixPermissionFlags", "UNIX_RESTRICTED_DELETE", UNIX_RESTRICTED_DELETE },
	};
	for (const auto &c : constants) {
		// The last argument marks flag sets, judged by the first letter of the enum name: 'U' for
		// UnixPermissionFlags gives true, 'M' and 'C' give false. A new enum whose name starts
		// with U would also be marked as flags.
		ClassDB::bind_integer_constant(cls, c.enumeration, c.name, c.value, c.enumeration[0] == 'U');
	}
}

void FileAccess::_bind_compatibility_methods() {
	const StringName cls = get_class_static();
	// Static functions take the longer route of making the bind, giving it its class and
	// registering it with true as the compatibility marker; member methods below use
	// bind_compatibility_method.
	MethodBind *bind = make_static_method_bind(&FileAccess::_open_encrypted_without_iv);
	bind->set_instance_class(cls);
	ClassDB::_bind_with_defaults(bind, true, "open_encrypted");
	bind = make_static_method_bind(&FileAccess::_create_temp_int_mode);
	bind->set_instance_class(cls);
	ClassDB::_bind_with_defaults(bind, true, "create_temp", String(), String(), false);

	// Each wrapper is instantiated with the current store method and then the parameter types of
	// the old signature. Those types are part of what is registered, so they should stay as they
	// are even if the current method changes.
	ClassDB::bind_compatibility_method("store_8", &FileAccess::_store_without_result<&FileAccess::store_8, uint8_t>);
	ClassDB::bind_compatibility_method("store_16", &FileAccess::_store_without_result<&FileAccess::store_16, uint16_t>);
	ClassDB::bind_compatibility_method("store_32", &FileAccess::_store_without_result<&FileAccess::store_32, uint32_t>);
	ClassDB::bind_compatibility_method("store_64", &FileAccess::_store_without_result<&FileAccess::store_64, uint64_t>);
	ClassDB::bind_compatibility_method("store_half", &FileAccess::_store_without_result<&FileAccess::store_half, float>);
	ClassDB::bind_compatibility_method("store_float", &FileAccess::_store_without_result<&FileAccess::store_float, float>);
	ClassDB::bind_compatibility_method("store_double", &FileAccess::_store_without_result<&FileAccess::store_double, double>);
	ClassDB::bind_compatibility_method("store_real", &FileAccess::_store_without_result<static_cast<bool (FileAccess::*)(float)>(&FileAccess::store_real), float>);
	ClassDB::bind_compatibility_method("store_buffer", &FileAccess::_store_without_result<static_cast<bool (FileAccess::*)(const Vector<uint8_t> &)>(&FileAccess::store_buffer), const Vector<uint8_t> &>);
	ClassDB::bind_compatibility_method("store_line", &FileAccess::_store_without_result<&FileAccess::store_line, const String &>);
	// A compatibility bind carries its own defaults, so the delimiter is repeated here and not
	// inherited from the current store_csv_line.
	ClassDB::bind_compatibility_method("store_csv_line", &FileAccess::_store_without_result<&FileAccess::store_csv_line, const Vector<String> &, const String &>, ",");
	ClassDB::bind_compatibility_method("store_string", &FileAccess::_store_without_result<&FileAccess::store_string, const String &>);
	ClassDB::bind_compatibility_method("store_var", &FileAccess::_store_without_result<&FileAccess::store_var, const Variant &, bool>, false);
	ClassDB::bind_compatibility_method("store_pascal_string", &FileAccess::_store_without_result<&FileAccess::store_pascal_string, const String &>);
	ClassDB::bind_compatibility_method("get_as_text", &FileAccess::_get_as_text_skipping_cr, false);
}
