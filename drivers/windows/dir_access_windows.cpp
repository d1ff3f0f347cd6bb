// Windows directories: listing, drives, changing, creating, renaming (case-only renames through a
// temporary name), removing, links, free space, file-system type, case sensitivity and identity.
#include "drivers/windows/dir_access_windows.h"

#include "core/errors/error_macros.h"
#include "core/os/os.h"
#include "drivers/windows/file_access_windows.h"
#include "drivers/windows/file_access_windows_pipe.h"
#include "drivers/windows/windows_path_rules.h"

#include <windows.h>

namespace {

// Reinterprets UTF-16 text for the wide Windows calls, which works because wchar_t is 16 bits wide
// there. The pointer belongs to p_text, so a temporary passed in stays valid only until the end of
// the full expression that makes the call.
const wchar_t *wide(const Char16String &p_text) {
	return reinterpret_cast<const wchar_t *>(p_text.get_data());
}

// Holds the engine-wide global mutex for a scope.
struct GlobalMutexHold {
	GlobalMutexHold() { global_mutex_lock(); }
	~GlobalMutexHold() { global_mutex_unlock(); }
	// A copy would unlock the mutex a second time when it went out of scope, so copying is ruled
	// out.
	GlobalMutexHold(const GlobalMutexHold &) = delete;
	GlobalMutexHold &operator=(const GlobalMutexHold &) = delete;
};

// The per-directory case-sensitivity query of ntdll, looked up once.
struct CaseSensitivityStatusBlock {
	// The pointer member widens the union to pointer size, so on 64-bit builds information sits at
	// offset 8, where ntdll writes it.
	union {
		LONG status;
		PVOID pointer;
	};
	ULONG_PTR information;
};
typedef LONG(NTAPI *QueryInformationFileFunc)(HANDLE, CaseSensitivityStatusBlock *, PVOID, ULONG, int);
constexpr int FILE_CASE_SENSITIVE_INFORMATION_CLASS = 71;
constexpr ULONG CASE_SENSITIVE_DIR_FLAG = 1;

} // namespace

// State of one listing. While the handle is valid, entry holds the item that next_entry will
// report next; INVALID_HANDLE_VALUE means that no listing is open or that the last one ran out.
struct DirAccessWindows::SearchState {
	HANDLE handle = INVALID_HANDLE_VALUE;
	WIN32_FIND_DATAW entry = {};
};

DirAccessWindows::DirAccessWindows() {
	search = memnew(SearchState);
	// current_path needs a value before change_dir runs, since both the path conversion and the
	// process directory switch start from it.
	current_path = windows_current_directory();
	change_dir(".");
}

DirAccessWindows::~DirAccessWindows() {
	// The search handle lives inside the state, so it has to be closed before the state is freed.
	list_dir_end();
	memdelete(search);
}

String DirAccessWindows::_to_native_path(const String &p_path) const {
	String path = fix_path(windows_path_from_native(p_path));
	// Windows reads a bare "C:" as the current directory of that drive; the added slash makes it
	// the drive's root.
	if (path.ends_with(":")) {
		path += "/";
	}
	return windows_native_path(path, current_path);
}

Error DirAccessWindows::list_dir_begin() {
	entry_is_dir = false;
	entry_is_hidden = false;
	list_dir_end();
	// The find call already fetches the first match into entry, which is why next_entry reports
	// first and advances afterwards.
	search->handle = FindFirstFileExW(wide((current_path + "\\*").utf16()), FindExInfoStandard, &search->entry, FindExSearchNameMatch, nullptr, 0);
	return search->handle == INVALID_HANDLE_VALUE ? ERR_CANT_OPEN : OK;
}

String DirAccessWindows::next_entry() {
	if (search->handle == INVALID_HANDLE_VALUE) {
		return String();
	}
	// The flags and the name are copied out before the search advances, because the next find call
	// overwrites entry. They therefore describe the name being returned, not the one read ahead.
	entry_is_dir = search->entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
	entry_is_hidden = search->entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN;
	const String name = String::parse_utf16(reinterpret_cast<const char16_t *>(search->entry.cFileName));
	if (!FindNextFileW(search->handle, &search->entry)) {
		// Running out of entries closes the search at once. The last name is still returned, and
		// the following call sees the invalid handle and gives an empty string.
		list_dir_end();
	}
	return name;
}

void DirAccessWindows::list_dir_end() {
	if (search->handle != INVALID_HANDLE_VALUE) {
		FindClose(search->handle);
		search->handle = INVALID_HANDLE_VALUE;
	}
}

void DirAccessWindows::_scan_drives() {
	drive_list.clear();
	// Bit 0 stands for A, bit 1 for B and so on: a mask of 0x0C has bits 2 and 3 set and yields
	// "C:" and "D:".
	const DWORD mask = GetLogicalDrives();
	for (int i = 0; i < 26; i++) {
		if (!(mask & (DWORD(1) << i))) {
			continue;
		}
		DriveInfo drive;
		drive.path = String::chr(char32_t('A' + i)) + ":";
		const Char16String root = (drive.path + "\\").utf16();
		if (GetDriveTypeW(wide(root)) == DRIVE_REMOTE) {
			drive.label = "<network>";
		} else {
			wchar_t label[4096];
			// When the query fails, as for a drive without a medium, the drive stays in the list
			// with an empty label.
			if (GetVolumeInformationW(wide(root), label, 4096, nullptr, nullptr, nullptr, nullptr, 0)) {
				drive.label = String::parse_utf16(reinterpret_cast<const char16_t *>(label));
			}
		}
		drive_list.push_back(drive);
	}
}

// The drives are scanned on first use and the list is reused while it is not empty, so indices
// stay matched between the count, name and label calls.
int DirAccessWindows::drive_count() {
	if (drive_list.is_empty()) {
		_scan_drives();
	}
	return int(drive_list.size());
}

String DirAccessWindows::drive_name(int p_drive) {
	if (drive_list.is_empty()) {
		_scan_drives();
	}
	return p_drive >= 0 && p_drive < int(drive_list.size()) ? drive_list[p_drive].path : String();
}

String DirAccessWindows::drive_label(int p_drive) {
	if (drive_list.is_empty()) {
		_scan_drives();
	}
	return p_drive >= 0 && p_drive < int(drive_list.size()) ? drive_list[p_drive].label : String();
}

// Lets Windows resolve and check the target by really entering it, then reads back the resulting
// absolute path. The current directory belongs to the whole process, so the global mutex is held
// from the switch to the restore. On failure current_path keeps its old value.
Error DirAccessWindows::change_dir(const String &p_dir) {
	GlobalMutexHold hold;
	const String target = _to_native_path(p_dir);
	const String previous = windows_current_directory();
	// Relative targets must resolve against this object's directory, not against whatever the
	// process happens to be in.
	SetCurrentDirectoryW(wide(current_path.utf16()));
	bool ok = SetCurrentDirectoryW(wide(target.utf16()));
	const String root = root_directory();
	const String now = windows_current_directory();
	if (ok && !root.is_empty()) {
		ok = windows_path_from_native(now).begins_with(root);
	}
	if (ok) {
		current_path = now;
	}
	// Runs on success and failure alike, so the process directory is left as it was found.
	SetCurrentDirectoryW(wide(previous.utf16()));
	return ok ? OK : ERR_INVALID_PARAMETER;
}

String DirAccessWindows::get_current_dir(bool p_include_drive) const {
	const String text = windows_path_from_native(current_path);
	const String root = root_directory();
	if (!root.is_empty()) {
		String rest = text;
		const int at = rest.find(root);
		if (at != -1) {
			rest = rest.left(at) + rest.substr(at + root.length());
		}
		if (rest.begins_with("/")) {
			rest = rest.substr(1);
		}
		return root_prefix() + rest;
	}
	if (p_include_drive) {
		return text;
	}
	const int colon = text.find_char(':');
	return (root_prefix().is_empty() && colon != -1) ? text.substr(colon + 1) : text;
}

Error DirAccessWindows::make_dir(const String &p_dir) {
	GlobalMutexHold hold;
	if (FileAccessWindows::is_reserved_name(p_dir)) {
		return ERR_INVALID_PARAMETER;
	}
	if (CreateDirectoryW(wide(_to_native_path(p_dir).utf16()), nullptr)) {
		return OK;
	}
	const DWORD error = GetLastError();
	return (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) ? ERR_ALREADY_EXISTS : ERR_CANT_CREATE;
}

bool DirAccessWindows::file_exists(const String &p_file) {
	GlobalMutexHold hold;
	const DWORD attributes = GetFileAttributesW(wide(_to_native_path(p_file).utf16()));
	// A failed query returns a value with all bits set, the directory bit included, so failure
	// needs its own test; dir_exists would otherwise report missing paths as directories.
	return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirAccessWindows::dir_exists(const String &p_dir) {
	GlobalMutexHold hold;
	const DWORD attributes = GetFileAttributesW(wide(_to_native_path(p_dir).utf16()));
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t DirAccessWindows::get_space_left() {
	String path = _to_native_path(current_path);
	if (!path.ends_with("\\")) {
		path += "\\";
	}
	// Receives the bytes available to the calling user, which a quota can make smaller than the
	// free space of the volume. A failed query returns 0, the same as a full disk.
	ULARGE_INTEGER available;
	if (!GetDiskFreeSpaceExW(wide(path.utf16()), &available, nullptr, nullptr)) {
		return 0;
	}
	return available.QuadPart;
}

Error DirAccessWindows::rename(const String &p_from, const String &p_to) {
	const String from = _to_native_path(p_from);
	const String to = _to_native_path(p_to);
	if (from.to_lower() == to.to_lower()) {
		// Directories can change letter case with a direct move, so only files take the detour
		// below.
		if (dir_exists(from)) {
			return MoveFileW(wide(from.utf16()), wide(to.utf16())) ? OK : FAILED;
		}
		// A change of letter case only: through a temporary name in the same folder.
		const OS *os = OS::get_singleton();
		uint64_t counter = os ? os->get_ticks_usec() : 0;
		String temporary;
		while (true) {
			temporary = from + itos(int64_t(counter)) + ".tmp";
			// CREATE_NEW fails if the name exists, so checking and claiming the name are one step.
			// A name already taken raises the counter and tries again; any other error, such as a
			// missing folder, ends the loop.
			HANDLE handle = CreateFileW(wide(temporary.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (handle != INVALID_HANDLE_VALUE) {
				CloseHandle(handle);
				break;
			}
			const DWORD error = GetLastError();
			if (error != ERROR_FILE_EXISTS && error != ERROR_SHARING_VIOLATION) {
				return FAILED;
			}
			counter++;
		}
		// The empty placeholder is replaced by the source file, which disappears under its old
		// name and leaves the new spelling free for the final move. If this fails, the placeholder
		// is deleted again.
		if (!ReplaceFileW(wide(temporary.utf16()), wide(from.utf16()), nullptr, 0, nullptr, nullptr)) {
			DeleteFileW(wide(temporary.utf16()));
			return FAILED;
		}
		return MoveFileW(wide(temporary.utf16()), wide(to.utf16())) ? OK : FAILED;
	}
	// MoveFileW refuses an existing destination, so a file there is removed first. A directory
	// there is left alone and makes the move fail.
	if (file_exists(to) && remove(to) != OK) {
		return FAILED;
	}
	return MoveFileW(wide(from.utf16()), wide(to.utf16())) ? OK : FAILED;
}

Error DirAccessWindows::remove(const String &p_name) {
	const Char16String path = _to_native_path(p_name).utf16();
	const DWORD attributes = GetFileAttributesW(wide(path));
	if (attributes == INVALID_FILE_ATTRIBUTES) {
		return FAILED;
	}
	// RemoveDirectoryW takes only empty directories, so a folder with contents gives FAILED and
	// nothing is deleted recursively.
	const bool ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide(path)) : DeleteFileW(wide(path));
	return ok ? OK : FAILED;
}

bool DirAccessWindows::is_link(const String &p_file) {
	const DWORD attributes = GetFileAttributesW(wide(_to_native_path(p_file).utf16()));
	// The attributes are those of the link itself, not of its target. Junctions and other reparse
	// points count as well as symbolic links.
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

String DirAccessWindows::read_link(const String &p_file) {
	const String path = _to_native_path(p_file);
	// Opening without the reparse-point flag follows the link, so the handle refers to the final
	// target. The backup-semantics flag is what allows a directory to be opened.
	HANDLE handle = CreateFileW(wide(path.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return path;
	}
	// With no buffer the call returns the needed size including the terminator; the second call
	// returns the length without it. For an 8-character path these are 9 and 8, so a result above
	// the first size means the path no longer fitted.
	const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, VOLUME_NAME_DOS);
	if (length == 0) {
		CloseHandle(handle);
		return path;
	}
	Vector<char16_t> buffer;
	buffer.resize(int64_t(length) + 1);
	const DWORD written = GetFinalPathNameByHandleW(handle, reinterpret_cast<wchar_t *>(buffer.ptrw()), length + 1, VOLUME_NAME_DOS);
	CloseHandle(handle);
	if (written == 0 || written > length) {
		return path;
	}
	return windows_path_from_native(String::parse_utf16(buffer.ptr(), int(written)));
}

// p_source is what the link points to and p_target is the link to be created, the reverse of the
// argument order of CreateSymbolicLinkW.
Error DirAccessWindows::create_link(const String &p_source, const String &p_target) {
	const String source = _to_native_path(p_source);
	const String target = _to_native_path(p_target);
	const DWORD attributes = GetFileAttributesW(wide(source.utf16()));
	DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
	// Windows fixes the kind of link at creation. A source that does not exist yet gets a
	// directory link.
	if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
		flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
	}
	return CreateSymbolicLinkW(wide(target.utf16()), wide(source.utf16()), flags) ? OK : FAILED;
}

String DirAccessWindows::get_filesystem_type() const {
	String path = current_path;
	// Drops the long-path prefix so that the drive letter comes first: "\\?\C:\data" becomes
	// "C:\data", whose root is "C:\".
	if (path.begins_with("\\\\?\\")) {
		path = path.substr(4);
	}
	if (path.is_network_share_path()) {
		return "Network Share";
	}
	const int unit_end = path.find_char(':');
	CHECK_FAIL_V(unit_end == -1, String());
	const String root = path.left(unit_end + 1) + "\\";
	wchar_t volume_name[200];
	wchar_t file_system[20];
	DWORD serial = 0, max_component = 0, flags = 0;
	if (!GetVolumeInformationW(wide(root.utf16()), volume_name, 200, &serial, &max_component, &flags, file_system, 20)) {
		FAIL_V(String());
	}
	return String::parse_utf16(reinterpret_cast<const char16_t *>(file_system)).to_upper();
}

bool DirAccessWindows::is_case_sensitive(const String &p_path) const {
	static const QueryInformationFileFunc query = reinterpret_cast<QueryInformationFileFunc>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
	HANDLE handle = CreateFileW(wide(_to_native_path(p_path).utf16()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return false;
	}
	ULONG flags = 0;
	CaseSensitivityStatusBlock status = {};
	// Without the ntdll function, or when the system rejects the query, the result is negative and
	// the path counts as case-insensitive.
	const LONG result = query ? query(handle, &status, &flags, sizeof(flags), FILE_CASE_SENSITIVE_INFORMATION_CLASS) : -1;
	CloseHandle(handle);
	return result >= 0 && (flags & CASE_SENSITIVE_DIR_FLAG);
}

// Two paths are equivalent when the opened objects share volume serial number and file identifier,
// so different spellings, hard links and links to the same target all match. If either path cannot
// be opened, the base class decides.
bool DirAccessWindows::is_equivalent(const String &p_path_a, const String &p_path_b) const {
	FILE_ID_INFO ids[2] = {};
	const String paths[2] = { p_path_a, p_path_b };
	for (int i = 0; i < 2; i++) {
		HANDLE handle = CreateFileW(wide(_to_native_path(paths[i]).utf16()), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (handle == INVALID_HANDLE_VALUE) {
			return DirAccess::is_equivalent(p_path_a, p_path_b);
		}
		const bool ok = GetFileInformationByHandleEx(handle, FileIdInfo, &ids[i], sizeof(ids[i]));
		CloseHandle(handle);
		if (!ok) {
			// No identity to compare: the path texts decide.
			return DirAccess::is_equivalent(p_path_a, p_path_b);
		}
	}
	return ids[0].VolumeSerialNumber == ids[1].VolumeSerialNumber && memcmp(&ids[0].FileId, &ids[1].FileId, sizeof(ids[0].FileId)) == 0;
}

// Resource, user-data and file-system access share the same file and directory classes and differ
// only in access type. Pipes get their own file class and no directory class.
void register_windows_file_access() {
	FileAccess::make_default<FileAccessWindows>(FileAccess::ACCESS_RESOURCES);
	FileAccess::make_default<FileAccessWindows>(FileAccess::ACCESS_USERDATA);
	FileAccess::make_default<FileAccessWindows>(FileAccess::ACCESS_FILESYSTEM);
	FileAccess::make_default<FileAccessWindowsPipe>(FileAccess::ACCESS_PIPE);
	DirAccess::make_default<DirAccessWindows>(DirAccess::ACCESS_RESOURCES);
	DirAccess::make_default<DirAccessWindows>(DirAccess::ACCESS_USERDATA);
	DirAccess::make_default<DirAccessWindows>(DirAccess::ACCESS_FILESYSTEM);
}
