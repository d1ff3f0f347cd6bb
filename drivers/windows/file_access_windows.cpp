// Windows file access: C runtime streams on UTF-16 long paths for data, Win32 handles for
// metadata. A safe save writes "<target><digits>.tmp" beside the target and replaces the target
// with it on close, so a crash mid-write never leaves a half-written file under the real name.
#include "drivers/windows/file_access_windows.h"

#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/variant/variant.h"
#include "drivers/windows/windows_path_rules.h"

// Windows' headers define CREATE_NEW as a create disposition: the mode flag of the same name is
// taken before they are included.
static constexpr int MODE_CREATE_NEW = FileAccess::CREATE_NEW;

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

namespace {

// On Windows char16_t and wchar_t are both 16 bits wide, so the cast changes only the type. The
// pointer borrows the text's memory: wide(path.utf16()) lasts to the end of the full call it is
// written in, but storing the pointer needs a named Char16String.
const wchar_t *wide(const Char16String &p_text) {
	return reinterpret_cast<const wchar_t *>(p_text.get_data());
}

} // namespace

// Asks twice: with no buffer Windows returns the size needed including the terminator, with a
// buffer the length without it. For "C:\Games" that is 9, then 8. Any failure gives an empty
// string.
String windows_current_directory() {
	const DWORD length = GetCurrentDirectoryW(0, nullptr);
	if (length == 0) {
		return String();
	}
	Vector<char16_t> buffer;
	buffer.resize(int64_t(length) + 1);
	const DWORD written = GetCurrentDirectoryW(length + 1, reinterpret_cast<wchar_t *>(buffer.ptrw()));
	// A directory changed between the two calls may no longer fit. Windows then returns the size
	// it needs instead of a length, and the buffer must not be read.
	if (written == 0 || written > length) {
		return String();
	}
	return String::parse_utf16(buffer.ptr(), int(written));
}

bool FileAccessWindows::is_reserved_name(const String &p_path) {
	return windows_is_reserved_name(p_path);
}

void FileAccessWindows::startup() {
	// The C runtime allows 512 open streams by default. The message below reads the limit back, so
	// it shows what is really in force.
	_setmaxstdio(8192);
	if (OS::get_singleton() && OS::get_singleton()->is_stdout_verbose()) {
		print_line(vformat("Maximum number of file handles: %d", _getmaxstdio()));
	}
}

void FileAccessWindows::shutdown() {
}

String FileAccessWindows::_to_native_path(const String &p_path) const {
	return windows_native_path(fix_path(p_path), windows_current_directory());
}

String FileAccessWindows::_metadata_path(const String &p_file) const {
	String path = _to_native_path(p_file);
	// One trailing backslash goes: "C:\data\" is looked up as "C:\data".
	if (path.ends_with("\\") && path != "\\") {
		path = path.left(path.length() - 1);
	}
	return path;
}

String FileAccessWindows::get_path_absolute() const {
	return windows_path_from_native(opened_path);
}

Error FileAccessWindows::open_internal(const String &p_path, int p_mode_flags) {
	// Tested before _close, so a refused name leaves the file that is already open untouched. The
	// failures further down come after it has been closed.
	if (is_reserved_name(p_path)) {
		return ERR_INVALID_PARAMETER;
	}
	// Must run before the paths below are overwritten: closing may still have to finish the
	// previous file's safe save, which needs the old opened_path and target_path.
	_close();

	given_path = p_path;
	opened_path = _to_native_path(p_path);

	// The flag is taken out first so that what remains can be compared with the plain modes. It
	// goes only with WRITE and WRITE_READ, since a file that was just created has nothing to read.
	const bool create_new = (p_mode_flags & MODE_CREATE_NEW) != 0;
	p_mode_flags &= ~MODE_CREATE_NEW;
	if (create_new && p_mode_flags != WRITE && p_mode_flags != WRITE_READ) {
		return ERR_INVALID_PARAMETER;
	}

	const wchar_t *mode_string;
	// "rb+" needs an existing file and keeps its contents; "wb" and "wb+" create the file or empty
	// it.
	switch (p_mode_flags) {
		case READ:
			mode_string = L"rb";
			break;
		case WRITE:
			mode_string = L"wb";
			break;
		case READ_WRITE:
			mode_string = L"rb+";
			break;
		case WRITE_READ:
			mode_string = L"wb+";
			break;
		default:
			return ERR_INVALID_PARAMETER;
	}

	if (windows_is_bare_drive(opened_path)) {
		return ERR_FILE_CANT_OPEN;
	}
	{
		const DWORD attributes = GetFileAttributesW(wide(opened_path.utf16()));
		// INVALID_FILE_ATTRIBUTES has all bits set and would pass for a directory, so it is ruled
		// out first. A missing file goes on to the open, which reports its own error.
		if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
			return ERR_FILE_CANT_OPEN;
		}
	}

	if (create_new) {
		// CREATE_NEW: the name is claimed by this open or not at all.
		HANDLE handle = CreateFileW(wide(opened_path.utf16()), p_mode_flags == WRITE ? GENERIC_WRITE : (GENERIC_READ | GENERIC_WRITE), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (handle == INVALID_HANDLE_VALUE) {
			const DWORD error = GetLastError();
			// A name that is already taken gets its own error, so a caller can tell it from a
			// missing folder or a refused access.
			latest_error = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? ERR_ALREADY_EXISTS : (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN);
			return latest_error;
		}
		// Ownership moves up in layers: the descriptor takes over the handle, then the stream
		// takes over the descriptor. From then on only the outermost layer may be closed, and the
		// cleanup below releases whichever one was reached.
		const int fd = _open_osfhandle(intptr_t(handle), _O_BINARY | (p_mode_flags == WRITE ? _O_WRONLY : _O_RDWR));
		f = fd == -1 ? nullptr : _wfdopen(fd, p_mode_flags == WRITE ? L"wb" : L"wb+");
		if (!f) {
			if (fd != -1) {
				::_close(fd);
			} else {
				CloseHandle(handle);
			}
			// This open created the file, so a failure removes it again; otherwise the next
			// attempt would find the name taken.
			DeleteFileW(wide(opened_path.utf16()));
			latest_error = ERR_FILE_CANT_OPEN;
			return latest_error;
		}
		// Returns before the safe-save part, with target_path empty. The data goes straight to the
		// new name and _close has nothing to swap.
		latest_error = OK;
		open_mode = p_mode_flags;
		last_stream_op = STREAM_OP_NONE;
		return OK;
	}

	const bool save_and_swap = is_save_and_swap_enabled();
	// Only plain WRITE goes through a temporary file. The two read-write modes work directly on
	// the target, even when safe saves are on.
	if (save_and_swap && p_mode_flags == WRITE) {
		// Reserve a fresh temporary name beside the target; CREATE_NEW makes the claim atomic.
		target_path = opened_path;
		const OS *os = OS::get_singleton();
		// The clock is only a starting point. For "a.txt" and 500 the first try is "a.txt500.tmp";
		// if that is taken, "a.txt501.tmp" follows.
		uint64_t counter = os ? os->get_ticks_usec() : 0;
		while (true) {
			const String candidate = target_path + itos(int64_t(counter)) + ".tmp";
			HANDLE handle = CreateFileW(wide(candidate.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (handle != INVALID_HANDLE_VALUE) {
				// The empty file stays behind as the claim on the name. The handle shares nothing,
				// so it must be closed before _wfsopen can open the file again below.
				CloseHandle(handle);
				opened_path = candidate;
				break;
			}
			const DWORD error = GetLastError();
			// Only a name in use is worth another number. Any other error, such as a missing
			// folder, would come back for each name and the loop would not end.
			if (error != ERROR_FILE_EXISTS && error != ERROR_SHARING_VIOLATION) {
				// An empty target_path means that no safe save is pending.
				target_path = String();
				latest_error = ERR_FILE_CANT_WRITE;
				return FAILED;
			}
			counter++;
		}
	}

	// With safe saves off, other programs may read and write the file meanwhile. With them on, a
	// reader shuts out writers and a writer shuts out everyone.
	const int share = !save_and_swap ? _SH_DENYNO : (p_mode_flags == READ ? _SH_DENYWR : _SH_DENYRW);
	f = _wfsopen(wide(opened_path.utf16()), mode_string, share);
	if (!f) {
		latest_error = errno == ENOENT ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN;
		// A target is set here only if the loop above made a temporary file, so this deletes that
		// file and not the caller's.
		if (!target_path.is_empty()) {
			DeleteFileW(wide(opened_path.utf16()));
			target_path = String();
		}
		return latest_error;
	}
	latest_error = OK;
	open_mode = p_mode_flags;
	last_stream_op = STREAM_OP_NONE;
	return OK;
}

// Closes the stream and, after a safe save, moves the temporary file over the target. With no open
// stream it does nothing, so close followed by the destructor runs the swap once.
void FileAccessWindows::_close() {
	if (!f) {
		return;
	}
	// fclose writes out the last buffered bytes, so a full disk may show up only here. It also has
	// to come before the swap, because the stream denies others access to the temporary file.
	const bool close_error = fclose(f) != 0;
	f = nullptr;
	if (close_error) {
		latest_error = ERR_FILE_CANT_WRITE;
	}
	if (target_path.is_empty()) {
		return;
	}
	// Both names are copied and target_path is cleared before any exit below, so the object is
	// ready for the next open whatever becomes of the swap.
	const Char16String temporary = opened_path.utf16();
	const Char16String target = target_path.utf16();
	target_path = String();
	if (close_error) {
		// An incomplete temporary file must not replace the target: the old contents stay.
		DeleteFileW(wide(temporary));
		FAIL_MSG("Safe save failed: the data could not be written, so the target keeps its previous contents.");
	}
	bool rename_error = true;
	// Another program may hold the target for a moment. A thousand attempts with a pause of 1 ms
	// after each wait for about a second or more before giving up.
	for (int attempt = 0; attempt < 1000 && rename_error; attempt++) {
		// ReplaceFileW keeps the target's identity and attributes; MoveFileW covers a target that
		// does not exist yet.
		if (ReplaceFileW(wide(target), wide(temporary), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) || MoveFileW(wide(temporary), wide(target))) {
			rename_error = false;
			break;
		}
		if (OS::get_singleton()) {
			OS::get_singleton()->delay_usec(1000);
		}
	}
	if (rename_error) {
		// The data never reached the target: the caller must learn it from get_error.
		latest_error = ERR_FILE_CANT_WRITE;
	}
	CHECK_FAIL_MSG(rename_error, "Safe save failed. This may be a permissions problem, but also may happen because you are running a paranoid antivirus. If this is the case, please switch to Windows Defender or disable the 'safe save' option in editor settings. This makes it work, but increases the risk of file corruption in a crash.");
}

void FileAccessWindows::_check_read_errors() const {
	latest_error = stdio_stream::read_status(f);
}

void FileAccessWindows::_check_write_errors() const {
	latest_error = stdio_stream::write_status(f);
}

void FileAccessWindows::_seek(int64_t p_offset, int p_whence) {
	// The 64-bit seek is handed in because long has 32 bits on Windows, so plain fseek cannot take
	// offsets of 2 GiB and beyond.
	stdio_stream::seek(f, p_offset, p_whence, last_stream_op, latest_error, _fseeki64);
}

void FileAccessWindows::seek(uint64_t p_position) {
	CHECK_NULL(f);
	// A larger value would turn negative in the cast and ask for a place before the start.
	CHECK_FAIL(p_position > uint64_t(INT64_MAX));
	_seek(int64_t(p_position), SEEK_SET);
}

void FileAccessWindows::seek_end(int64_t p_position) {
	CHECK_NULL(f);
	// The offset counts from the end: 0 is the end itself, -4 is four bytes before it.
	_seek(p_position, SEEK_END);
}

uint64_t FileAccessWindows::get_position() const {
	CHECK_NULL_V_MSG(f, 0, "File must be opened before use.");
	return stdio_stream::position(f, latest_error, _ftelli64);
}

// Measures by moving to the end and back, so the caller's position is kept. A successful seek
// clears the stream's end-of-file mark, which eof_reached reads.
uint64_t FileAccessWindows::get_length() const {
	CHECK_NULL_V(f, 0);
	const uint64_t position = get_position();
	_fseeki64(f, 0, SEEK_END);
	const uint64_t length = get_position();
	_fseeki64(f, int64_t(position), SEEK_SET);
	return length;
}

bool FileAccessWindows::eof_reached() const {
	// A closed file counts as ended, so a loop that reads until the end stops. On an open one the
	// mark appears only after a read has tried to go past the last byte.
	CHECK_NULL_V(f, true);
	return feof(f) != 0;
}

uint64_t FileAccessWindows::get_buffer(uint8_t *p_dst, uint64_t p_length) const {
	CHECK_NULL_V(f, uint64_t(-1));
	CHECK_FAIL_V(!p_dst && p_length > 0, uint64_t(-1));
	// The mask test holds only for modes that contain all the bits of READ_WRITE. C streams open
	// in both directions need a seek or flush between writing and reading, hence last_stream_op is
	// passed along.
	return stdio_stream::read(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op, latest_error, p_dst, p_length);
}

bool FileAccessWindows::store_buffer(const uint8_t *p_src, uint64_t p_length) {
	CHECK_NULL_V(f, false);
	CHECK_FAIL_V(!p_src && p_length > 0, false);
	return stdio_stream::write(f, (open_mode & READ_WRITE) == READ_WRITE, last_stream_op, latest_error, p_src, p_length, _fseeki64);
}

Error FileAccessWindows::resize(int64_t p_length) {
	CHECK_NULL_V_MSG(f, FAILED, "File must be opened before use.");
	// _chsize_s works on the descriptor below the stream's buffer. Bytes still waiting there could
	// otherwise be written after the cut and make the file longer again.
	fflush(f);
	// _chsize_s returns the error code itself. The result goes to the caller only; latest_error
	// keeps its value.
	switch (_chsize_s(_fileno(f), p_length)) {
		case 0:
			return OK;
		case EBADF:
		case EACCES:
			return ERR_FILE_CANT_OPEN;
		case EINVAL:
			return ERR_INVALID_PARAMETER;
		case ENOSPC:
			return ERR_OUT_OF_MEMORY;
		default:
			return FAILED;
	}
}

void FileAccessWindows::flush() {
	CHECK_NULL(f);
	stdio_stream::flush(f, last_stream_op, latest_error);
}

bool FileAccessWindows::file_exists(const String &p_name) {
	if (is_reserved_name(p_name)) {
		return false;
	}
	const DWORD attributes = GetFileAttributesW(wide(_to_native_path(p_name).utf16()));
	// A directory of that name does not count as a file.
	return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

uint64_t FileAccessWindows::_get_time(const String &p_file, bool p_access) {
	if (is_reserved_name(p_file)) {
		return 0;
	}
	// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, so folders have times
	// too. Asking for attributes only, with full sharing, also works on files that others are
	// using.
	HANDLE handle = CreateFileW(wide(_metadata_path(p_file).utf16()), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return 0;
	}
	FILETIME created, accessed, written;
	const bool ok = GetFileTime(handle, &created, &accessed, &written);
	CloseHandle(handle);
	if (!ok) {
		return 0;
	}
	FILETIME chosen = p_access ? accessed : written;
	// A file system that does not record the chosen time leaves it zero; the creation time stands
	// in.
	if (chosen.dwLowDateTime == 0 && chosen.dwHighDateTime == 0) {
		chosen = created;
	}
	// A FILETIME comes in two 32-bit halves and counts steps of 100 nanoseconds from 1601, hence
	// the joining and the conversion.
	return windows_file_time_to_unix((uint64_t(chosen.dwHighDateTime) << 32) | chosen.dwLowDateTime);
}

uint64_t FileAccessWindows::_get_modified_time(const String &p_file) {
	return _get_time(p_file, false);
}

uint64_t FileAccessWindows::_get_access_time(const String &p_file) {
	// Repeated from _get_time so that a device name gives a quiet 0, while any other 0 is reported
	// as an error.
	if (is_reserved_name(p_file)) {
		return 0;
	}
	const uint64_t time = _get_time(p_file, true);
	if (time == 0) {
		FAIL_V_MSG(0, "Failed to get access time for: " + p_file);
	}
	return time;
}

int64_t FileAccessWindows::_get_size(const String &p_file) {
	if (is_reserved_name(p_file)) {
		return 0;
	}
	const Char16String path = _metadata_path(p_file).utf16();
	const DWORD attributes = GetFileAttributesW(wide(path));
	HANDLE handle = CreateFileW(wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	LARGE_INTEGER size;
	// A file that cannot be queried is treated like a directory: neither has a size, and both end
	// in -1.
	const bool is_directory = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
	const bool ok = handle != INVALID_HANDLE_VALUE && !is_directory && GetFileSizeEx(handle, &size);
	// Closed before the error exit, since a directory does get a handle through the backup flag.
	if (handle != INVALID_HANDLE_VALUE) {
		CloseHandle(handle);
	}
	if (!ok) {
		FAIL_V_MSG(-1, "Failed to get size for: " + p_file);
	}
	return int64_t(size.QuadPart);
}

uint32_t FileAccessWindows::_get_unix_permissions(const String &) {
	return 0;
}

Error FileAccessWindows::_set_unix_permissions(const String &, uint32_t) {
	return ERR_UNAVAILABLE;
}

bool FileAccessWindows::_get_attribute_bit(const String &p_file, uint32_t p_bit) {
	const DWORD attrib = GetFileAttributesW(wide(_to_native_path(p_file).utf16()));
	CHECK_FAIL_V_MSG(attrib == INVALID_FILE_ATTRIBUTES, false, "Failed to get attributes for: " + p_file);
	// Any bit that is set converts to true, whatever its value.
	return attrib & p_bit;
}

Error FileAccessWindows::_set_attribute_bit(const String &p_file, uint32_t p_bit, bool p_set) {
	const Char16String path = _to_native_path(p_file).utf16();
	const DWORD attrib = GetFileAttributesW(wide(path));
	CHECK_FAIL_V_MSG(attrib == INVALID_FILE_ATTRIBUTES, FAILED, "Failed to get attributes for: " + p_file);
	// SetFileAttributesW replaces the whole set, so the current bits are read first. From 0x21
	// (archive, read-only), setting hidden (0x02) gives 0x23, and clearing read-only (0x01) gives
	// 0x20.
	const bool ok = SetFileAttributesW(wide(path), p_set ? (attrib | p_bit) : (attrib & ~DWORD(p_bit)));
	CHECK_FAIL_V_MSG(!ok, FAILED, "Failed to set attributes for: " + p_file);
	return OK;
}

bool FileAccessWindows::_get_hidden_attribute(const String &p_file) {
	return _get_attribute_bit(p_file, FILE_ATTRIBUTE_HIDDEN);
}

Error FileAccessWindows::_set_hidden_attribute(const String &p_file, bool p_hidden) {
	return _set_attribute_bit(p_file, FILE_ATTRIBUTE_HIDDEN, p_hidden);
}

bool FileAccessWindows::_get_read_only_attribute(const String &p_file) {
	return _get_attribute_bit(p_file, FILE_ATTRIBUTE_READONLY);
}

Error FileAccessWindows::_set_read_only_attribute(const String &p_file, bool p_ro) {
	return _set_attribute_bit(p_file, FILE_ATTRIBUTE_READONLY, p_ro);
}

Vector<uint8_t> FileAccessWindows::_get_extended_attribute(const String &p_file, const String &p_attribute_name) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), Vector<uint8_t>());
	// An attribute is kept as an alternate data stream: "author" on "notes.txt" is the stream
	// "notes.txt:author".
	const String stream = _to_native_path(p_file) + ":" + p_attribute_name;
	HANDLE handle = CreateFileW(wide(stream.utf16()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return Vector<uint8_t>();
	}
	Vector<uint8_t> data;
	int64_t length = 0;
	// Grows by a block before each read and trims at the end. For 5000 bytes the reads give 4096,
	// 904 and 0, and the final resize cuts 9096 back to 5000.
	while (true) {
		data.resize(length + 4096);
		DWORD read = 0;
		if (!ReadFile(handle, data.ptrw() + length, 4096, &read, nullptr) || read == 0) {
			break;
		}
		length += read;
	}
	data.resize(length);
	CloseHandle(handle);
	return data;
}

Error FileAccessWindows::_set_extended_attribute(const String &p_file, const String &p_attribute_name, const Vector<uint8_t> &p_data) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), FAILED);
	const String stream = _to_native_path(p_file) + ":" + p_attribute_name;
	// CREATE_ALWAYS empties an existing stream, so a shorter value leaves no tail of the old one.
	HANDLE handle = CreateFileW(wide(stream.utf16()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return FAILED;
	}
	bool ok = true;
	DWORD written = 0;
	// An empty value leaves an empty stream; written stays 0, which matches the size in the check
	// below.
	if (!p_data.is_empty()) {
		ok = WriteFile(handle, p_data.ptr(), DWORD(p_data.size()), &written, nullptr);
	}
	CloseHandle(handle);
	CHECK_FAIL_V_MSG(!ok || written != p_data.size(), FAILED, "Failed to set extended attributes for: " + p_file);
	return OK;
}

Error FileAccessWindows::_remove_extended_attribute(const String &p_file, const String &p_attribute_name) {
	CHECK_FAIL_V(p_attribute_name.is_empty(), FAILED);
	const String stream = _to_native_path(p_file) + ":" + p_attribute_name;
	// With a stream name DeleteFileW removes that stream only; the file and its contents stay.
	return DeleteFileW(wide(stream.utf16())) ? OK : FAILED;
}

Vector<String> FileAccessWindows::_get_extended_attributes_list(const String &p_file) {
	// An access of 0 is enough to query a file, so no right to read its data is needed. Without
	// the backup flag a directory does not open and gives an empty list.
	HANDLE handle = CreateFileW(wide(_to_native_path(p_file).utf16()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (handle == INVALID_HANDLE_VALUE) {
		return Vector<String>();
	}
	Vector<uint8_t> block;
	block.resize(65536);
	// The entries vary in length and need not fill the block. Zeroing it keeps the rest defined
	// for the parser, which is given the full size.
	memset(block.ptrw(), 0, size_t(block.size()));
	const bool ok = GetFileInformationByHandleEx(handle, FileStreamInfo, block.ptrw(), DWORD(block.size()));
	CloseHandle(handle);
	if (!ok) {
		return Vector<String>();
	}
	return windows_named_data_streams(block.ptr(), size_t(block.size()));
}

FileAccessWindows::~FileAccessWindows() {
	// Dropping the object without calling close still finishes a pending safe save.
	_close();
}
