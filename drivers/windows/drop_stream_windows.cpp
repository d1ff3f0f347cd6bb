// A dropped item's contents stream copied into a new file, 4096 bytes at a time.

#include "drivers/windows/drop_stream_windows.h"

#include "core/errors/error_macros.h"
#include "core/io/dir_access.h"
#include "drivers/windows/windows_path_rules.h"

#include <windows.h>

#include <objidl.h>
#include <shlobj.h>

bool save_stream_to_file(IStream *p_stream, const _FILEDESCRIPTORW *p_descriptor, const String &p_target_path) {
	CHECK_NULL_V(p_stream, false);
	// The name came from another program: a target that climbs out of the drop's folder or names
	// a data stream is refused here too, whoever joined it.
	CHECK_FAIL_V_MSG(!windows_drop_target_is_safe(p_target_path), false, "Refusing to save a dropped item outside its folder: " + p_target_path);
	if (DirAccess::make_dir_recursive_absolute(windows_path_from_native(p_target_path).get_base_dir()) != OK) {
		return false;
	}
	const DWORD attributes = (p_descriptor && (p_descriptor->dwFlags & FD_ATTRIBUTES)) ? p_descriptor->dwFileAttributes : FILE_ATTRIBUTE_NORMAL;
	const Char16String path = p_target_path.utf16();
	HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(path.get_data()), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
	if (file == INVALID_HANDLE_VALUE) {
		return false;
	}
	bool ok = true;
	uint8_t buffer[4096];
	while (true) {
		ULONG read = 0;
		const HRESULT hr = p_stream->Read(buffer, sizeof(buffer), &read);
		if (hr != S_OK && hr != S_FALSE) {
			ok = false;
			break;
		}
		if (read == 0) {
			break;
		}
		// A stream may claim more than it was asked for: never more than the buffer holds.
		ULONG left = MIN(read, ULONG(sizeof(buffer)));
		const uint8_t *at = buffer;
		while (left > 0) {
			DWORD written = 0;
			if (!WriteFile(file, at, left, &written, nullptr) || written == 0) {
				ok = false;
				break;
			}
			at += written;
			left -= written;
		}
		if (!ok) {
			break;
		}
	}
	CloseHandle(file);
	return ok;
}
