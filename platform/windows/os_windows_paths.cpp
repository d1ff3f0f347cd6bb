// OS_Windows: paths and folders, the environment, dynamic libraries and the shell.

#include "platform/windows/os_windows.h"

#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/io/file_access.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "platform/windows/native_path.h"
#include "platform/windows/pe_section_reader.h"
#include "platform/windows/windows_system_tables.h"
#include "platform/windows/windows_utils.h"

#include "platform/windows/win32_headers.h"
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <mutex>

namespace {

// The cast holds because wchar_t on Windows is a 16-bit UTF-16 unit. Pass the length when the
// system call reports one; without it the text must end in a zero unit, as the folder path in
// get_system_dir does.
String wide_to_string(const wchar_t *p_text, int p_length = -1) {
	return String::parse_utf16((const char16_t *)p_text, p_length);
}

String read_current_directory() {
	// Without a buffer the call returns the size needed, terminating zero included; with one it
	// returns the length without that zero. For "C:\ab" that is 6, then 5. If another thread
	// switches to a much longer directory in between, the second call returns a needed size above
	// the first one, and the check below turns that into an empty string.
	const DWORD size = GetCurrentDirectoryW(0, nullptr);
	Vector<wchar_t> buffer;
	buffer.resize(size + 1);
	const DWORD length = GetCurrentDirectoryW(size + 1, buffer.ptrw());
	return length > 0 && length <= size ? wide_to_string(buffer.ptr(), int(length)) : String();
}

// The two folders looked up once per process (filled racily: two first calls agree anyway).
String &cached_cache_dir() {
	static String value;
	return value;
}
String &cached_temp_dir() {
	static String value;
	return value;
}

} // namespace

// The current directory is looked up only for a relative path; an absolute one is passed on with
// an empty base.
String make_native_path(const String &p_path) {
	return make_native_path_in(p_path, p_path.is_relative_path() ? read_current_directory() : String());
}

String describe_system_error(uint32_t p_code) {
	LPWSTR buffer = nullptr;
	// With ALLOCATE_BUFFER the system allocates the text and stores its address, so the address of
	// the pointer is passed and LocalFree must release it. IGNORE_INSERTS is needed because system
	// messages may hold placeholders such as %1, and no arguments are supplied for them.
	const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
			nullptr, p_code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), (LPWSTR)&buffer, 0, nullptr);
	const String message = length > 0 && buffer ? wide_to_string(buffer, int(length)) : String();
	if (buffer) {
		LocalFree(buffer);
	}
	return compose_system_error_text(p_code, message);
}

// ---- Paths and folders

String OS_Windows::get_executable_path() const {
	wchar_t buffer[4096];
	// A path that does not fit is cut off and the call returns the full buffer size, so the length
	// handed on stays within 4096 units.
	const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
	return wide_to_string(buffer, int(MIN(length, DWORD(4096)))).replace("\\", "/");
}

String OS_Windows::get_current_dir() const {
	return engine_path_from_native(read_current_directory());
}

Error OS_Windows::set_cwd(const String &p_path) {
	return _wchdir((const wchar_t *)p_path.utf16().get_data()) != 0 ? ERR_CANT_OPEN : OK;
}

String OS_Windows::get_config_dir() const {
	return has_environment("APPDATA") ? get_environment("APPDATA").replace("\\", "/") : String(".");
}

String OS_Windows::get_data_dir() const {
	return get_config_dir();
}

String OS_Windows::get_cache_dir() const {
	String &cache = cached_cache_dir();
	// The environment is read until one call finds a folder; after that the stored value is
	// returned, so later changes to LOCALAPPDATA have no effect in this process. The fallbacks run
	// from LOCALAPPDATA to the temporary folder and from there to the config folder.
	if (cache.is_empty() && has_environment("LOCALAPPDATA")) {
		cache = get_environment("LOCALAPPDATA").replace("\\", "/");
	}
	if (cache.is_empty()) {
		cache = get_temp_dir();
	}
	return cache;
}

String OS_Windows::get_temp_dir() const {
	String &temp = cached_temp_dir();
	if (temp.is_empty()) {
		wchar_t buffer[262];
		// When the buffer is too small the call returns the size it needs, not a length, so a
		// result of 262 or more must not be used as one.
		DWORD length = GetTempPathW(262, buffer);
		if (length != 0 && length < 262) {
			temp = wide_to_string(buffer, int(length));
			// Expands short components such as "RUNNER~1" to their long names; the call allows the
			// same buffer for input and output. If it fails, the short form stored just above
			// stays in use.
			length = GetLongPathNameW(buffer, buffer, 262);
			if (length != 0 && length < 262) {
				temp = wide_to_string(buffer, int(length));
			}
		}
	}
	if (temp.is_empty()) {
		temp = get_config_dir();
	}
	// The cached value keeps its native form with the trailing backslash; each call returns a
	// converted copy. "C:\Temp\" becomes "C:/Temp", so that callers can join names to it.
	return temp.replace("\\", "/").trim_suffix("/");
}

String OS_Windows::get_engine_dir_name() const {
	return String("zunar").capitalize();
}

String OS_Windows::get_user_data_dir_for(const String &p_user_dir) const {
	return get_data_dir().path_join(p_user_dir).replace("\\", "/");
}

String OS_Windows::get_system_dir(SystemDir p_dir, bool p_shared_storage) const {
	// The position in this table is the numeric value of p_dir, so its order must match the
	// SystemDir enumeration. Pictures stands at 1 and 6 and Music at 5 and 7, because several
	// values share a folder.
	static const KNOWNFOLDERID *const folders[] = { &FOLDERID_Desktop, &FOLDERID_Pictures, &FOLDERID_Documents, &FOLDERID_Downloads,
		&FOLDERID_Videos, &FOLDERID_Music, &FOLDERID_Pictures, &FOLDERID_Music };
	(void)p_shared_storage;
	HRESULT res = E_INVALIDARG;
	PWSTR path = nullptr;
	if (int(p_dir) >= 0 && int(p_dir) < 8) {
		res = SHGetKnownFolderPath(*folders[p_dir], 0, nullptr, &path);
	}
	if (res != S_OK) {
		// The caller has to free the returned path whether or not the lookup succeeded, hence a
		// release on this way out as well.
		if (path) {
			CoTaskMemFree(path);
		}
		CHECK_FAIL_V(res != ((HRESULT)0L), String());
	}
	const String folder = wide_to_string(path).replace("\\", "/");
	CoTaskMemFree(path);
	return folder;
}

String OS_Windows::expand_home_path(const String &p_path) const {
	// Only a lone "~" or one followed by a separator is expanded. With the profile "C:\Users\me",
	// "~/saves" becomes "C:\Users\me/saves", since substr(1) keeps the separator, while "~other/x"
	// comes back unchanged. Without USERPROFILE the path is also returned as it was.
	if (p_path.begins_with("~/") || p_path.begins_with("~\\") || p_path == "~") {
		const String profile = get_environment("USERPROFILE");
		if (!profile.is_empty()) {
			return profile + p_path.substr(1);
		}
	}
	return p_path;
}

int64_t OS_Windows::get_pack_section_offset() const {
	const Ref<FileAccess> executable = FileAccess::open(get_executable_path(), FileAccess::READ | FileAccess::SKIP_PACK);
	return int64_t(find_pe_section_offset(executable, "pck"));
}

// ---- Environment

bool OS_Windows::has_environment(const String &p_var) const {
	// With no buffer the result is the size needed including the terminating zero. A variable set
	// to an empty text therefore gives 1 and counts as present, though get_environment returns an
	// empty string for it, just as for an unset one.
	return GetEnvironmentVariableW((LPCWSTR)p_var.utf16().get_data(), nullptr, 0) != 0;
}

String OS_Windows::get_environment(const String &p_var) const {
	Vector<wchar_t> buffer;
	buffer.resize(32767);
	const DWORD length = GetEnvironmentVariableW((LPCWSTR)p_var.utf16().get_data(), buffer.ptrw(), 32767);
	if (length < 1 || length >= 32767) {
		return String();
	}
	return wide_to_string(buffer.ptr(), int(length));
}

void OS_Windows::set_environment(const String &p_var, const String &p_value) const {
	if (!check_environment_name(p_var, ZN_ERR_FUNCTION)) {
		return;
	}
	const Char16String var = p_var.utf16();
	const Char16String value = p_value.utf16();
	// The 2 stands for the equals sign and the terminating zero of a "name=value" entry. A name of
	// 10 units leaves room for a value of 32755; one unit more is refused.
	CHECK_FAIL_MSG(var.length() + value.length() + 2 > 32767, vformat("Invalid definition for environment variable '%s', cannot exceed 32767 characters.", p_var));
	SetEnvironmentVariableW((LPCWSTR)var.get_data(), (LPCWSTR)value.get_data());
}

void OS_Windows::unset_environment(const String &p_var) const {
	if (!check_environment_name(p_var, ZN_ERR_FUNCTION)) {
		return;
	}
	// A null value removes the variable from the environment of this process.
	SetEnvironmentVariableW((LPCWSTR)p_var.utf16().get_data(), nullptr);
}

// ---- Dynamic libraries

// The handle parameter keeps the name the load failure's report gives it.
Error OS_Windows::open_dynamic_library(const String &p_path, void *&p_library_handle, DynamicLibraryOptions *p_options) {
	String path = p_path;
	// When the path does not exist as given, the file name alone is looked for beside the
	// executable: "res/bin/a.dll" is then tried as "a.dll" in the program's folder.
	if (!FileAccess::exists(path)) {
		path = get_executable_path().get_base_dir().path_join(p_path.get_file());
	}
	CHECK_FAIL_V(!FileAccess::exists(path), ERR_FILE_NOT_FOUND);

	String load_path = path;
	const bool temp_copy = p_options && p_options->use_temporary_copy;
	if (temp_copy) {
		// A hidden copy beside the library, so that the original can be rebuilt while loaded.
		load_path = path.get_base_dir().path_join("~" + path.get_file());
		// A copy left by an earlier run would be in the way of the new one.
		if (FileAccess::exists(load_path)) {
			DirAccess::remove_absolute(load_path);
		}
		CHECK_FAIL_V_MSG(DirAccess::copy_absolute(path, load_path) != OK, ERR_CANT_CREATE, "Error copying library: " + path);
		FileAccess::set_hidden_attribute(load_path, true);
		const Error pdb = WindowsUtils::copy_and_rename_pdb(load_path);
		// A missing or skipped PDB affects debugging alone, so a failure here warns and the load
		// goes on.
		if (pdb != OK && pdb != ERR_SKIP) {
			WARN_MSG(vformat("Failed to rename the PDB file. The original PDB file for '%s' will be loaded.", path));
		}
	}

	const String native_path = make_native_path(load_path);
	String folder = load_path.get_base_dir();
	if (ProjectSettings::get_singleton()) {
		folder = ProjectSettings::get_singleton()->globalize_path(folder);
	}
	const String native_folder = make_native_path(folder);
	DLL_DIRECTORY_COOKIE cookie = nullptr;
	// Registers the library's own folder for the duration of the load, so that the DLLs it depends
	// on are found there. LOAD_LIBRARY_SEARCH_DEFAULT_DIRS below is what makes the loader look in
	// folders added this way.
	if (p_options && p_options->add_library_directory) {
		cookie = AddDllDirectory((LPCWSTR)native_folder.utf16().get_data());
	}
	const DWORD flags = p_options && p_options->add_library_directory ? LOAD_LIBRARY_SEARCH_DEFAULT_DIRS : 0;
	p_library_handle = (void *)LoadLibraryExW((LPCWSTR)native_path.utf16().get_data(), nullptr, flags);
	// Read straight after the load, because RemoveDllDirectory and the file removal below may
	// overwrite the thread's last error before it is reported.
	const DWORD load_error = GetLastError();
	if (cookie) {
		RemoveDllDirectory(cookie);
	}
	if (!p_library_handle) {
		if (temp_copy) {
			DirAccess::remove_absolute(load_path);
		}
		CHECK_NULL_V_MSG(p_library_handle, ERR_CANT_OPEN, vformat("Can't open dynamic library: %s. Error: %s.", p_path, describe_system_error(load_error)));
	}
	if (p_options && p_options->resolved_path) {
		*p_options->resolved_path = path;
	}
	if (temp_copy) {
		// The handle is the key under which remove_temp_library later finds the copy to delete.
		// Libraries loaded from their own file get no entry, so nothing of theirs is deleted on
		// closing.
		temp_libraries[p_library_handle] = load_path;
	}
	return OK;
}

void OS_Windows::remove_temp_library(void *p_library_handle) {
	if (temp_libraries.has(p_library_handle)) {
		DirAccess::remove_absolute(temp_libraries[p_library_handle]);
		temp_libraries.erase(p_library_handle);
	}
}

Error OS_Windows::close_dynamic_library(void *p_library_handle) {
	// The library has to be released before its temporary copy is removed, because Windows does
	// not delete a file that is still mapped as a loaded module. If the release fails, the copy
	// and its entry stay.
	if (!FreeLibrary((HMODULE)p_library_handle)) {
		return FAILED;
	}
	remove_temp_library(p_library_handle);
	return OK;
}

Error OS_Windows::get_dynamic_library_symbol_handle(void *p_library_handle, const String &p_name, void *&r_symbol_handle, bool p_optional) {
	r_symbol_handle = (void *)GetProcAddress((HMODULE)p_library_handle, p_name.utf8().get_data());
	if (r_symbol_handle) {
		return OK;
	}
	// A missing optional symbol is reported through the return code alone, without an error
	// message.
	if (p_optional) {
		return ERR_CANT_RESOLVE;
	}
	FAIL_V_MSG(ERR_CANT_RESOLVE, vformat("Can't resolve symbol %s, error: \"%s\".", p_name, describe_system_error(GetLastError())));
}

// ---- Shell

namespace {

// ShellExecuteW returns a number above 32 on success and an error code otherwise; the HINSTANCE
// type is historical and holds no real handle. A code without its own case, such as 31 for a file
// type with no associated program, becomes FAILED.
Error shell_result_to_error(INT_PTR p_result) {
	if (p_result > 32) {
		return OK;
	}
	switch (p_result) {
		case 0:
		case 8:
			return ERR_OUT_OF_MEMORY;
		case 2:
		case 32:
			return ERR_FILE_NOT_FOUND;
		case 3:
			return ERR_FILE_BAD_PATH;
		case 5:
			return ERR_UNAUTHORIZED;
		case 11:
			return ERR_FILE_CORRUPT;
		default:
			return FAILED;
	}
}

} // namespace

Error OS_Windows::shell_open(const String &p_uri) {
	const INT_PTR result = (INT_PTR)ShellExecuteW(nullptr, nullptr, (LPCWSTR)p_uri.utf16().get_data(), nullptr, nullptr, SW_SHOWNORMAL);
	return shell_result_to_error(result);
}

Error OS_Windows::shell_show_in_file_manager(const String &p_path, bool p_open_folder) {
	const bool is_folder = DirAccess::dir_exists_absolute(p_path);
	// The quotes keep a path with spaces or commas together as one argument on Explorer's command
	// line.
	String path = p_path.is_quoted() ? p_path : p_path.quoted();
	path = make_native_path(path);
	// "/select," opens the parent folder with the item highlighted. A folder is opened itself only
	// when the caller asks for that; a file is selected in either case.
	const String parameters = is_folder && p_open_folder ? path : "/select," + path;
	const INT_PTR result = (INT_PTR)ShellExecuteW(nullptr, nullptr, L"explorer.exe", (LPCWSTR)parameters.utf16().get_data(), nullptr, SW_SHOWNORMAL);
	return shell_result_to_error(result);
}

Error OS_Windows::move_to_trash(const String &p_path) {
	const Char16String path = p_path.utf16();
	// The source list ends with two zero units.
	Vector<wchar_t> source;
	source.resize(path.length() + 2);
	memcpy(source.ptrw(), path.get_data(), sizeof(wchar_t) * path.length());
	source.write[path.length()] = 0;
	source.write[path.length() + 1] = 0;
	SHFILEOPSTRUCTW operation = {};
	operation.hwnd = (HWND)main_window;
	operation.wFunc = FO_DELETE;
	operation.pFrom = source.ptr();
	// FOF_ALLOWUNDO is what sends the item to the Recycle Bin; without it FO_DELETE would erase it
	// for good. FOF_NOCONFIRMATION answers yes to the prompts.
	operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
	const int result = SHFileOperationW(&operation);
	CHECK_FAIL_V_MSG(result != 0, FAILED, "SHFileOperation error: " + itos(result));
	return OK;
}

String OS_Windows::get_platform_string(int p_id) const {
	switch (p_id) {
		case 0:
			return "Open in File Explorer";
		case 1:
			return "Show in File Explorer";
		default:
			return OS::get_platform_string(p_id);
	}
}
