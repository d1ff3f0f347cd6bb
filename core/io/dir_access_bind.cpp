// What DirAccess shows to scripts and extensions: the script openers with their per-thread error,
// the method registrations in their fixed order and the two listing properties.
#include "core/io/dir_access.h"

#include "core/object/class_db.h"

namespace {

// The calling thread's outcome of the last script-facing open or temporary directory.
thread_local Error last_dir_open_error = OK;

} // namespace

// Opens through open() with a local error, then records that error for the thread whatever it is,
// so a successful call also resets an earlier failure to OK.
Ref<DirAccess> DirAccess::_open(const String &p_path) {
	Error err = OK;
	Ref<DirAccess> dir = open(p_path, &err);
	last_dir_open_error = err;
	// The error decides, not the reference: a script gets a null reference whenever the recorded
	// error is not OK.
	if (err != OK) {
		return Ref<DirAccess>();
	}
	return dir;
}

// Reading does not clear the value. It stays until the next _open or _create_temp on the same
// thread, and calls on other threads do not change it.
Error DirAccess::_get_open_error() {
	return last_dir_open_error;
}

// create_temp gets the address of the thread's own error, so get_open_error reports on this call
// just as it does on _open.
Ref<DirAccess> DirAccess::_create_temp(const String &p_prefix, bool p_keep) {
	return create_temp(p_prefix, p_keep, &last_dir_open_error);
}

// Static functions are bound with the class name because their pointers, unlike member pointers,
// carry no class. Values after the function pointer are defaults for the last parameters.
void DirAccess::_bind_methods() {
	const StringName cls = get_class_static();

	// Bound to the wrapper, since open() reports through an Error pointer; scripts ask
	// get_open_error for the reason instead.
	ClassDB::bind_static_method(cls, "open", &DirAccess::_open);
	ClassDB::bind_static_method(cls, "get_open_error", &DirAccess::_get_open_error);
	// The defaults fill p_prefix and p_keep in that order, so a call without arguments passes an
	// empty prefix and false.
	ClassDB::bind_static_method(cls, "create_temp", &DirAccess::_create_temp, String(), false);

	ClassDB::bind_method("list_dir_begin", &DirAccess::list_dir_begin);
	ClassDB::bind_method("get_next", &DirAccess::get_next);
	ClassDB::bind_method("current_is_dir", &DirAccess::current_is_dir);
	ClassDB::bind_method("list_dir_end", &DirAccess::list_dir_end);
	ClassDB::bind_method("get_files", &DirAccess::get_files);
	ClassDB::bind_static_method(cls, "get_files_at", &DirAccess::get_files_at);
	ClassDB::bind_method("get_directories", &DirAccess::get_directories);
	ClassDB::bind_static_method(cls, "get_directories_at", &DirAccess::get_directories_at);
	ClassDB::bind_static_method(cls, "get_drive_count", &DirAccess::get_drive_count);
	ClassDB::bind_static_method(cls, "get_drive_name", &DirAccess::get_drive_name);
	ClassDB::bind_static_method(cls, "get_drive_label", &DirAccess::get_drive_label);
	ClassDB::bind_method("get_current_drive", &DirAccess::get_current_drive);
	ClassDB::bind_method("change_dir", &DirAccess::change_dir);
	ClassDB::bind_method("get_current_dir", &DirAccess::get_current_dir, true);
	ClassDB::bind_method("make_dir", &DirAccess::make_dir);
	ClassDB::bind_static_method(cls, "make_dir_absolute", &DirAccess::make_dir_absolute);
	ClassDB::bind_method("make_dir_recursive", &DirAccess::make_dir_recursive);
	ClassDB::bind_static_method(cls, "make_dir_recursive_absolute", &DirAccess::make_dir_recursive_absolute);
	ClassDB::bind_method("file_exists", &DirAccess::file_exists);
	ClassDB::bind_method("dir_exists", &DirAccess::dir_exists);
	ClassDB::bind_static_method(cls, "dir_exists_absolute", &DirAccess::dir_exists_absolute);
	ClassDB::bind_method("get_space_left", &DirAccess::get_space_left);
	// The default of -1 lets scripts leave out the last argument; copy_absolute repeats it, so
	// change both together.
	ClassDB::bind_method("copy", &DirAccess::copy, -1);
	ClassDB::bind_static_method(cls, "copy_absolute", &DirAccess::copy_absolute, -1);
	ClassDB::bind_method("rename", &DirAccess::rename);
	ClassDB::bind_static_method(cls, "rename_absolute", &DirAccess::rename_absolute);
	ClassDB::bind_method("remove", &DirAccess::remove);
	ClassDB::bind_static_method(cls, "remove_absolute", &DirAccess::remove_absolute);
	ClassDB::bind_method("is_link", &DirAccess::is_link);
	ClassDB::bind_method("read_link", &DirAccess::read_link);
	ClassDB::bind_method("create_link", &DirAccess::create_link);
	ClassDB::bind_method("is_bundle", &DirAccess::is_bundle);
	ClassDB::bind_method("set_include_navigational", &DirAccess::set_include_navigational);
	ClassDB::bind_method("get_include_navigational", &DirAccess::get_include_navigational);
	ClassDB::bind_method("set_include_hidden", &DirAccess::set_include_hidden);
	ClassDB::bind_method("get_include_hidden", &DirAccess::get_include_hidden);
	ClassDB::bind_method("get_filesystem_type", &DirAccess::get_filesystem_type);
	ClassDB::bind_method("is_case_sensitive", &DirAccess::is_case_sensitive);
	ClassDB::bind_method("is_equivalent", &DirAccess::is_equivalent);

	// Accessors are given by name, setter before getter. The strings must match the names bound
	// above, and the compiler cannot notice a mismatch after a rename.
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "include_navigational"), "set_include_navigational", "get_include_navigational");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "include_hidden"), "set_include_hidden", "get_include_hidden");
}
