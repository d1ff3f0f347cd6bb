// The shared part of every directory object: the creator table, opening by path prefix, the
// filtered listing, recursive creation and emptying, file copy, self-removing temporary
// directories and the static helpers that work on absolute paths.
#include "core/io/dir_access.h"

#include "core/config/project_settings.h"
#include "core/io/file_access.h"
#include "core/os/memory.h"
#include "core/os/os.h"
#include "core/os/time.h"
#include "core/variant/variant.h"

// Indexed by AccessType. Static storage starts out as null pointers, so a kind whose creator was
// not installed makes create() return a null reference instead of calling through an empty slot.
DirAccess::CreateFunc DirAccess::creators[ACCESS_MAX] = {};

// ---- Roots and path mapping

String DirAccess::root_prefix() const {
	switch (access_type) {
		case ACCESS_RESOURCES:
			return "res://";
		case ACCESS_USERDATA:
			return "user://";
		default:
			return String();
	}
}

// Empty has two meanings here: the kind has no root, or the object that knows the root does not
// exist. fix_path() tells them apart by testing the singletons before it calls this.
String DirAccess::root_directory() const {
	switch (access_type) {
		case ACCESS_RESOURCES: {
			const ProjectSettings *settings = ProjectSettings::get_singleton();
			return settings ? settings->get_resource_path() : String();
		}
		case ACCESS_USERDATA: {
			const OS *os = OS::get_singleton();
			return os ? os->get_user_data_dir() : String();
		}
		default:
			return String();
	}
}

String DirAccess::fix_path(const String &p_path) const {
	const String prefix = root_prefix();
	if (prefix.is_empty() || !p_path.begins_with(prefix)) {
		return p_path;
	}
	// Without the object that knows the root, the path stays as it is.
	const bool root_known = access_type == ACCESS_RESOURCES ? ProjectSettings::get_singleton() != nullptr : OS::get_singleton() != nullptr;
	if (!root_known) {
		return p_path;
	}
	const String directory = root_directory();
	if (!directory.is_empty()) {
		// "res://a" becomes the directory followed by "/a": the scheme without its last slash goes.
		return p_path.replace_first(prefix.substr(0, prefix.length() - 1), directory);
	}
	return p_path.replace_first(prefix, "");
}

// ---- Creation

Ref<DirAccess> DirAccess::create(AccessType p_access) {
	CHECK_INDEX_V(p_access, ACCESS_MAX, nullptr);
	if (!creators[p_access]) {
		return nullptr;
	}
	Ref<DirAccess> da = creators[p_access]();
	if (da.is_valid()) {
		da->access_type = p_access;
		// A resources object starts at the resource root, a user-data object at the data root.
		if (p_access == ACCESS_RESOURCES) {
			da->change_dir("res://");
		} else if (p_access == ACCESS_USERDATA) {
			da->change_dir("user://");
		}
	}
	return da;
}

// Chooses the kind only; the object does not yet stand in p_path, which takes the change_dir() in
// open(). Relative paths and other schemes fall through to the file system.
Ref<DirAccess> DirAccess::create_for_path(const String &p_path) {
	if (p_path.begins_with("res://")) {
		return create(ACCESS_RESOURCES);
	}
	if (p_path.begins_with("user://")) {
		return create(ACCESS_USERDATA);
	}
	return create(ACCESS_FILESYSTEM);
}

Ref<DirAccess> DirAccess::open(const String &p_path, Error *r_error) {
	Ref<DirAccess> da = create_for_path(p_path);
	CHECK_FAIL_V_MSG(da.is_null(), nullptr, vformat("Cannot create DirAccess for path '%s'.", p_path));
	const Error err = da->change_dir(p_path);
	if (r_error) {
		*r_error = err;
	}
	if (err != OK) {
		return nullptr;
	}
	return da;
}

// Tests by really entering the directory with a throwaway object, so no other object's current
// directory moves.
bool DirAccess::can_enter(const String &p_path) {
	Ref<DirAccess> da = create_for_path(p_path);
	return da.is_valid() && da->change_dir(p_path) == OK;
}

// One object does all the work: it opens the OS temporary directory, finds a free name there,
// creates that directory, steps into it and is then returned marked as its owner.
Ref<DirAccess> DirAccess::create_temp(const String &p_prefix, bool p_keep, Error *r_error) {
	static const char *error_text = "Error while creating temporary directory";
	Error ignored = OK;
	Error &error = r_error ? *r_error : ignored;

	if (!p_prefix.is_empty() && !p_prefix.is_valid_filename()) {
		error = ERR_FILE_BAD_PATH;
		FAIL_V_MSG(Ref<DirAccess>(), vformat("%s: \"%s\" is not a valid prefix.", error_text, p_prefix));
	}

	const OS *os = OS::get_singleton();
	// This trial stamp is empty when either the OS or the Time singleton is missing, so it also
	// guards the uses of os below.
	if (make_temp_stamp(0).is_empty()) {
		error = ERR_UNCONFIGURED;
		FAIL_V_MSG(Ref<DirAccess>(), vformat("%s: temporary names need the OS layer and the Time object.", error_text));
	}
	Ref<DirAccess> dir = open(os->get_temp_dir());
	if (dir.is_null()) {
		error = ERR_CANT_OPEN;
		FAIL_V_MSG(Ref<DirAccess>(), vformat("%s: the temporary folder \"%s\" cannot be opened.", error_text, os->get_temp_dir()));
	}

	String name;
	// Each turn builds a fresh stamp, and from the second turn on the counter is appended as well:
	// ticks of 1234567 with counter 2 end the name in "12345672". The loop therefore does not
	// depend on the clock moving between turns.
	for (uint64_t counter = 0;; counter++) {
		const String stamp = make_temp_stamp(counter);
		name = p_prefix.is_empty() ? stamp : p_prefix + "-" + stamp;
		if (!name.is_valid_filename()) {
			error = ERR_FILE_BAD_PATH;
			return nullptr;
		}
		if (!dir->dir_exists(name)) {
			break;
		}
	}

	Error err = dir->make_dir(name);
	if (err != OK) {
		error = err;
		FAIL_V_MSG(Ref<DirAccess>(), vformat("%s: \"%s\" couldn't create directory.", error_text, name));
	}
	err = dir->change_dir(name);
	if (err != OK) {
		error = err;
		return nullptr;
	}

	// Marked only now, after the object has entered the new directory: an earlier failure drops an
	// ordinary object, whose destructor deletes nothing. The path is stored because the caller may
	// navigate elsewhere before the object dies, and the destructor must still remove this
	// directory.
	dir->is_temporary = true;
	dir->keep_temporary = p_keep;
	dir->temporary_path = dir->get_current_dir(true);
	error = OK;
	return dir;
}

String DirAccess::make_temp_stamp(uint64_t p_counter) {
	const Time *time = Time::get_singleton();
	if (!time || !OS::get_singleton()) {
		return String();
	}
	String stamp = time->get_datetime_string_from_system().remove_chars("-T:");
	stamp += itos(int64_t(time->get_ticks_usec()));
	if (p_counter > 0) {
		stamp += itos(int64_t(p_counter));
	}
	return stamp;
}

// ---- Listing

String DirAccess::get_next() {
	while (true) {
		const String entry = next_entry();
		// The empty string marks the end of the listing, so it is returned before the filters are
		// applied.
		if (entry.is_empty()) {
			return entry;
		}
		const bool navigational = entry == "." || entry == "..";
		if ((include_navigational || !navigational) && (include_hidden || !current_entry_is_hidden())) {
			return entry;
		}
	}
}

// Restarts the object's single listing, so a caller in the middle of its own list_dir_begin() and
// get_next() loop loses its place. current_is_dir() speaks of the entry fetched last and must be
// asked before the next fetch.
Vector<String> DirAccess::list_contents(bool p_directories) {
	Vector<String> names;
	list_dir_begin();
	for (String entry = get_next(); !entry.is_empty(); entry = get_next()) {
		if (current_is_dir() == p_directories) {
			names.push_back(entry);
		}
	}
	names.sort();
	return names;
}

Vector<String> DirAccess::get_files() {
	return list_contents(false);
}

Vector<String> DirAccess::get_directories() {
	return list_contents(true);
}

// Compares without regard to case, so a current directory "c:/games" matches a drive named "C:".
// The result 0 stands both for the first drive and for no match.
int DirAccess::get_current_drive() {
	const String path = get_current_dir(true).to_lower();
	const int count = drive_count();
	for (int i = 0; i < count; i++) {
		if (path.begins_with(drive_name(i).to_lower())) {
			return i;
		}
	}
	return 0;
}

// ---- Recursive creation and emptying

Error DirAccess::make_dir_recursive(const String &p_dir) {
	if (p_dir.is_empty()) {
		return OK;
	}
	String full_dir = p_dir.is_relative_path() ? get_current_dir(true).path_join(p_dir) : p_dir;
	full_dir = full_dir.replace_char('\\', '/');

	String base;
	if (full_dir.begins_with("res://")) {
		base = "res://";
	} else if (full_dir.begins_with("user://")) {
		base = "user://";
	} else if (full_dir.begins_with("//")) {
		// A network share: the base is //server/share/.
		int pos = full_dir.find_char('/', 2);
		// For "//server/share/a" the first search finds the slash at 8 and the second the one at
		// 14, so the base is the 15 characters "//server/share/". A share without a slash after
		// its name is refused.
		CHECK_FAIL_V(pos < 0, ERR_INVALID_PARAMETER);
		pos = full_dir.find_char('/', pos + 1);
		CHECK_FAIL_V(pos < 0, ERR_INVALID_PARAMETER);
		base = full_dir.substr(0, pos + 1);
	} else if (full_dir.begins_with("/")) {
		base = "/";
	} else if (full_dir.contains(":/")) {
		base = full_dir.substr(0, full_dir.find(":/") + 2);
	} else {
		FAIL_V(ERR_INVALID_PARAMETER);
	}

	// The base is taken to exist and is never created. From "C:/a/b" the rest is "a/b", and the
	// loop makes "C:/a" and then "C:/a/b".
	const String rest = full_dir.replace_first(base, "").simplify_path();
	const Vector<String> levels = rest.split("/");
	String current = base;
	for (const String &level : levels) {
		current = current.path_join(level);
		const Error err = make_dir(current);
		// A level that already exists counts as made, which lets the loop pass through existing
		// parents. After another error the levels made so far remain.
		if (err != OK && err != ERR_ALREADY_EXISTS) {
			FAIL_V_MSG(err, vformat("Could not create directory: '%s'.", current));
		}
	}
	return OK;
}

// Empties the current directory but keeps the directory itself. It reads next_entry() rather than
// get_next(), so hidden entries are included whatever the flags say; one left behind would keep
// its directory from being removed. The first error stops the work, and what was deleted by then
// stays deleted.
Error DirAccess::remove_all_contents() {
	Vector<String> dirs;
	Vector<String> files;
	list_dir_begin();
	for (String entry = next_entry(); !entry.is_empty(); entry = next_entry()) {
		if (entry == "." || entry == "..") {
			continue;
		}
		// Links are removed as entries and never followed.
		if (current_is_dir() && !is_link(entry)) {
			dirs.push_back(entry);
		} else {
			files.push_back(entry);
		}
	}
	// The names are collected and the listing is closed before anything changes, because the
	// recursion below starts new listings on this same object.
	list_dir_end();

	for (const String &dir : dirs) {
		Error err = change_dir(dir);
		if (err != OK) {
			return err;
		}
		err = remove_all_contents();
		if (err != OK) {
			// Each level steps back once on failure too, so the object ends up where the caller
			// had it, as far as these steps succeed.
			change_dir("..");
			return err;
		}
		err = change_dir("..");
		if (err != OK) {
			return err;
		}
		// The path is built after stepping back, so get_current_dir() is the parent again.
		err = remove(get_current_dir(true).path_join(dir));
		if (err != OK) {
			return err;
		}
	}
	for (const String &file : files) {
		const Error err = remove(get_current_dir(true).path_join(file));
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

// ---- Copying

Error DirAccess::copy(const String &p_from, const String &p_to, int p_chmod_flags) {
	CHECK_FAIL_V_MSG(p_from == p_to, ERR_INVALID_PARAMETER, "Source and destination path are equal.");
	// Another spelling of the same file (a doubled slash, a link) would be truncated by the
	// destination's open before a byte of it is read.
	CHECK_FAIL_V_MSG(is_equivalent(p_from, p_to), ERR_INVALID_PARAMETER, "Source and destination path are equal.");

	Error err = OK;
	{
		// The source is opened first, so a missing source leaves an existing destination
		// untouched. The enclosing block drops both file references before the permissions are set
		// below.
		Ref<FileAccess> fsrc = FileAccess::open(p_from, FileAccess::READ, &err);
		CHECK_FAIL_V_MSG(err != OK, err, vformat("Failed to open '%s'.", p_from));
		Ref<FileAccess> fdst = FileAccess::open(p_to, FileAccess::WRITE, &err);
		CHECK_FAIL_V_MSG(err != OK, err, vformat("Failed to open '%s'.", p_to));

		fsrc->seek_end(0);
		uint64_t size = fsrc->get_position();
		fsrc->seek(0);

		// One buffer of at most 64 KiB, so memory does not grow with the file.
		const uint64_t buffer_size = MIN(size, uint64_t(65536));
		// A file of 150000 bytes goes through in pieces of 65536, 65536 and 18928. An empty source
		// needs no buffer and skips the loop, leaving an empty destination.
		uint8_t *buffer = buffer_size ? static_cast<uint8_t *>(Memory::alloc_static(size_t(buffer_size))) : nullptr;
		while (size > 0) {
			if (fsrc->get_error() != OK) {
				err = fsrc->get_error();
				break;
			}
			if (fdst->get_error() != OK) {
				err = fdst->get_error();
				break;
			}
			const uint64_t bytes_read = fsrc->get_buffer(buffer, MIN(size, buffer_size));
			// A short read is fine, since size falls by what was really read. A read of nothing
			// with bytes still due must end the loop, or it would never finish.
			if (bytes_read == 0) {
				err = FAILED;
				break;
			}
			if (!fdst->store_buffer(buffer, bytes_read)) {
				// The fallback code makes sure that a failed write cannot leave err at OK.
				err = fdst->get_error() != OK ? fdst->get_error() : ERR_FILE_CANT_WRITE;
				break;
			}
			size -= bytes_read;
		}
		if (buffer) {
			Memory::free_static(buffer);
		}
	}

	if (err == OK && p_chmod_flags != -1) {
		err = FileAccess::set_unix_permissions(p_to, uint32_t(p_chmod_flags));
		// On a platform without Unix permissions the copy still counts as a success.
		if (err == ERR_UNAVAILABLE) {
			err = OK;
		}
	}
	return err;
}

// ---- Static helpers on absolute paths

Vector<String> DirAccess::get_files_at(const String &p_path) {
	// An empty result can mean an empty directory or one that could not be opened; only the
	// message tells them apart.
	Ref<DirAccess> da = open(p_path);
	CHECK_FAIL_V_MSG(da.is_null(), PackedStringArray(), vformat("Couldn't open directory at path \"%s\".", p_path));
	return da->get_files();
}

Vector<String> DirAccess::get_directories_at(const String &p_path) {
	Ref<DirAccess> da = open(p_path);
	CHECK_FAIL_V_MSG(da.is_null(), PackedStringArray(), vformat("Couldn't open directory at path \"%s\".", p_path));
	return da->get_directories();
}

// The statics below report a missing creator and return a neutral value: the platform layer
// registers every kind at start-up, so this only shows in a process without an OS layer.
#define ZN_DIR_FOR_PATH_OR_RETURN(m_path, m_retval)                    \
	Ref<DirAccess> da = create_for_path(m_path);                       \
	CHECK_FAIL_V_MSG(da.is_null(), m_retval, vformat("Cannot create DirAccess for path '%s'.", m_path))

// Both macros declare da in the calling function's own scope, so each fits once per function and
// cannot be the body of an unbraced if.
#define ZN_FILESYSTEM_DIR_OR_RETURN(m_retval)   \
	Ref<DirAccess> da = create(ACCESS_FILESYSTEM); \
	CHECK_FAIL_V_MSG(da.is_null(), m_retval, "Cannot create DirAccess for the file system.")

Error DirAccess::make_dir_absolute(const String &p_dir) {
	ZN_DIR_FOR_PATH_OR_RETURN(p_dir, ERR_CANT_CREATE);
	return da->make_dir(p_dir);
}

Error DirAccess::make_dir_recursive_absolute(const String &p_dir) {
	ZN_DIR_FOR_PATH_OR_RETURN(p_dir, ERR_CANT_CREATE);
	return da->make_dir_recursive(p_dir);
}

bool DirAccess::dir_exists_absolute(const String &p_dir) {
	ZN_DIR_FOR_PATH_OR_RETURN(p_dir, false);
	return da->dir_exists(p_dir);
}

Error DirAccess::remove_absolute(const String &p_path) {
	ZN_DIR_FOR_PATH_OR_RETURN(p_path, ERR_CANT_CREATE);
	return da->remove(p_path);
}

// "res://" and "user://" become file-system paths; others pass unchanged.
static String _globalize(const String &p_path) {
	const ProjectSettings *settings = ProjectSettings::get_singleton();
	return settings ? settings->globalize_path(p_path) : p_path;
}

Error DirAccess::copy_absolute(const String &p_from, const String &p_to, int p_chmod_flags) {
	ZN_FILESYSTEM_DIR_OR_RETURN(ERR_CANT_CREATE);
	return da->copy(_globalize(p_from), _globalize(p_to), p_chmod_flags);
}

Error DirAccess::rename_absolute(const String &p_from, const String &p_to) {
	ZN_FILESYSTEM_DIR_OR_RETURN(ERR_CANT_CREATE);
	return da->rename(_globalize(p_from), _globalize(p_to));
}

// The drive functions are virtual and need an object, so a short-lived file-system one is made for
// each call.
int DirAccess::get_drive_count() {
	ZN_FILESYSTEM_DIR_OR_RETURN(0);
	return da->drive_count();
}

String DirAccess::get_drive_name(int p_idx) {
	ZN_FILESYSTEM_DIR_OR_RETURN(String());
	return da->drive_name(p_idx);
}

String DirAccess::get_drive_label(int p_idx) {
	ZN_FILESYSTEM_DIR_OR_RETURN(String());
	return da->drive_label(p_idx);
}

#undef ZN_DIR_FOR_PATH_OR_RETURN
#undef ZN_FILESYSTEM_DIR_OR_RETURN

// The work goes to a newly opened object because the derived part of this one is already
// destroyed, and its virtual functions can no longer be reached from here. That helper is not
// marked temporary, so its own destructor does not repeat the removal. can_enter() covers a
// directory that is already gone.
DirAccess::~DirAccess() {
	if (is_temporary && !keep_temporary && can_enter(temporary_path)) {
		Error err = OK;
		Ref<DirAccess> da = open(temporary_path, &err);
		if (err == OK && da->remove_all_contents() == OK) {
			remove_absolute(temporary_path);
		}
	}
}
