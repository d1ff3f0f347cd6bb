// Windows path rules as plain string computations.

#include "drivers/windows/windows_path_rules.h"

#include <cstring>

namespace {

// Kept in lower case and without extensions, because windows_is_reserved_name() reduces a name to
// that form before comparing.
const char *const RESERVED_DEVICE_NAMES[] = {
	"con", "prn", "aux", "nul",
	"com0", "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9", "com\u00b9", "com\u00b2", "com\u00b3",
	"lpt0", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9", "lpt\u00b9", "lpt\u00b2", "lpt\u00b3"
};

// Four characters long once unescaped; the substr(4) calls below rely on that.
const char *const LONG_PATH_PREFIX = "\\\\?\\";

// Splits on both separators; empty parts are kept out.
Vector<String> path_parts(const String &p_path) {
	return p_path.replace_char('\\', '/').split("/", false);
}

} // namespace

// Checks only the last path component. Without a separator cut is -1, so the whole string is
// taken.
bool windows_is_reserved_name(const String &p_path) {
	const int cut = MAX(p_path.rfind_char('/'), p_path.rfind_char('\\'));
	String name = p_path.substr(cut + 1).to_lower();
	// Windows strips trailing dots and spaces, so such a name would refer to a different file.
	if (name.ends_with(".") || name.ends_with(" ")) {
		return true;
	}
	const int dot = name.find_char('.');
	if (dot != -1) {
		// The part before the first dot decides: "dir/CON.tar.gz" becomes "con" and is reserved,
		// while "console.txt" becomes "console" and is not.
		name = name.left(dot);
	}
	for (const char *reserved : RESERVED_DEVICE_NAMES) {
		if (name == String::parse_utf8(reserved)) {
			return true;
		}
	}
	return false;
}

String windows_path_from_native(const String &p_native) {
	String path = p_native;
	if (path.begins_with(LONG_PATH_PREFIX)) {
		path = path.substr(4);
	}
	return path.replace_char('\\', '/');
}

// With the current directory C:\dir\, "a/../b.txt" becomes C:/dir/a/../b.txt, then C:\dir\b.txt,
// and finally \\?\C:\dir\b.txt.
String windows_native_path(const String &p_path, const String &p_current_dir) {
	String path = p_path.replace_char('\\', '/');
	if (path.is_relative_path()) {
		String base = windows_path_from_native(p_current_dir);
		while (base.ends_with("/")) {
			base = base.left(base.length() - 1);
		}
		while (path.begins_with("/")) {
			path = path.substr(1);
		}
		path = base + "/" + path;
	}
	path = path.simplify_path().replace_char('/', '\\');
	if (!path.is_network_share_path() && !path.begins_with(LONG_PATH_PREFIX)) {
		path = LONG_PATH_PREFIX + path;
	}
	return path;
}

bool windows_is_bare_drive(const String &p_native) {
	return p_native.ends_with(":\\") || p_native.ends_with(":");
}

uint64_t windows_file_time_to_unix(uint64_t p_file_time) {
	const uint64_t unix_epoch = 116444736000000000ull;
	// File times count 100-nanosecond steps from 1601, and this is 1970 on that scale. Earlier
	// times give 0 instead of wrapping around. 116444736010000000 gives 1, and fractions of a
	// second are dropped.
	if (p_file_time < unix_epoch) {
		return 0;
	}
	return (p_file_time - unix_epoch) / 10000000ull;
}

Vector<String> windows_named_data_streams(const uint8_t *p_block, size_t p_size) {
	// Each entry: next-entry offset (4 bytes), name length in bytes (4), stream size (8),
	// allocation size (8), then the UTF-16 name.
	const size_t header = 24;
	Vector<String> names;
	if (!p_block) {
		return names;
	}
	size_t offset = 0;
	// Testing offset against p_size first keeps the unsigned subtraction from wrapping. A
	// malformed entry ends the walk, and the names found so far are returned.
	while (offset <= p_size && p_size - offset >= header) {
		uint32_t next = 0;
		uint32_t name_bytes = 0;
		// Copied with memcpy because an entry's offset need not be aligned.
		memcpy(&next, p_block + offset, 4);
		memcpy(&name_bytes, p_block + offset + 4, 4);
		if (name_bytes > p_size - offset - header) {
			break;
		}
		if (name_bytes != 0) {
			const size_t units = name_bytes / 2;
			Vector<char16_t> utf16;
			utf16.resize(int64_t(units));
			memcpy(utf16.ptrw(), p_block + offset + header, units * 2);
			String name = String::parse_utf16(utf16.ptr(), int(units));
			if (name.ends_with(":$DATA")) {
				if (name.begins_with(":")) {
					name = name.substr(1);
				}
				// Removes the six characters of ":$DATA". ":notes:$DATA" yields "notes", while the
				// file's main stream, "::$DATA", yields an empty name and is skipped.
				name = name.left(name.length() - 6);
				if (!name.is_empty()) {
					names.push_back(name);
				}
			}
		}
		if (next == 0) {
			break;
		}
		offset += next;
	}
	return names;
}

bool windows_drop_name_is_safe(const String &p_name) {
	// Refuses rooted names and any colon, which could introduce a drive or a named stream.
	if (p_name.is_empty() || p_name[0] == '/' || p_name[0] == '\\' || p_name.find_char(':') != -1) {
		return false;
	}
	for (const String &part : path_parts(p_name)) {
		// Only a whole ".." component is refused, so "a..b" passes.
		if (part == "..") {
			return false;
		}
	}
	return true;
}

bool windows_drop_target_is_safe(const String &p_native_target) {
	String path = p_native_target;
	if (path.begins_with(LONG_PATH_PREFIX)) {
		// The prefix goes first, since it would move the drive colon from index 1 to 5.
		path = path.substr(4);
	}
	// A drive letter's colon is the only one allowed.
	const int colon = path.find_char(':');
	if (colon != -1 && (colon != 1 || path.find_char(':', 2) != -1)) {
		return false;
	}
	for (const String &part : path_parts(path)) {
		if (part == "..") {
			return false;
		}
	}
	return true;
}

String windows_join_drop_name(const String &p_folder, const String &p_name) {
	if (!windows_drop_name_is_safe(p_name)) {
		return String();
	}
	String folder = p_folder;
	while (folder.ends_with("\\") || folder.ends_with("/")) {
		folder = folder.left(folder.length() - 1);
	}
	return folder + "\\" + p_name.replace_char('/', '\\');
}
