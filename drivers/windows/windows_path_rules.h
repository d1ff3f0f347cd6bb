// Path rules of the Windows file and directory drivers that need no Windows call, kept apart so
// they build and are tested on every host: reserved device names, the long-path native form, bare
// drives, file times, the walk over a file's stream information, and the check that a dropped
// item's name stays inside the drop's folder.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/vector.h"

#include <cstddef>
#include <cstdint>

// True when the file part of p_path (after the last '/' or '\') names a device ("con", "aux",
// "com1", "lpt³" ... with any extension, in any case) or ends with a dot or a space.
bool windows_is_reserved_name(const String &p_path);

// The native form of an already fixed path: made absolute against p_current_dir (which may carry
// the long-path prefix and backslashes), simplified, with backslashes, and prefixed with "\\?\"
// unless it is a network share path or prefixed already.
String windows_native_path(const String &p_path, const String &p_current_dir);

// The path with a leading "\\?\" removed and backslashes turned into '/'.
String windows_path_from_native(const String &p_native);

// A native path that names a drive and nothing more: it ends with ":" or ":\".
bool windows_is_bare_drive(const String &p_native);

// A file time (100-nanosecond units since 1601) in Unix seconds; 0 before 1970.
uint64_t windows_file_time_to_unix(uint64_t p_file_time);

// The names of the named data streams in a file's stream-information block of p_size bytes (the
// entries linked by their next-entry offsets): ":name:$DATA" gives "name"; the unnamed main
// stream and streams of other types are left out. The walk never leaves the block: an entry that
// does not fit ends it.
Vector<String> windows_named_data_streams(const uint8_t *p_block, size_t p_size);

// Whether a name another program gave a dropped item may be joined to the drop's folder: not
// empty, not absolute or rooted, no drive, no ':' (which would name a data stream), and no ".."
// part. Subfolders ("folder\file.txt") are allowed.
bool windows_drop_name_is_safe(const String &p_name);

// Whether a native target path of a dropped item holds no ".." part and no ':' other than the
// drive's (after an optional "\\?\" prefix).
bool windows_drop_target_is_safe(const String &p_native_target);

// The target path of a dropped item: its name joined to the drop's folder with '\', or an empty
// String when the name is not safe.
String windows_join_drop_name(const String &p_folder, const String &p_name);
