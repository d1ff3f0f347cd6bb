// The rule by which the Windows layer hands a path to the system (process start, library load,
// shell): absolute, simplified, with backslashes, and with the "\\?\" prefix once it is too long
// for the classic limit. Free of Win32 calls so that every host can test it.
#pragma once

#include "core/string/ustring.h"

// Paths of this many characters or more get the long-path prefix (the classic limit of 260 units
// holds 259 characters and the terminating zero, and a few calls need one more for a slash).
constexpr int NATIVE_PATH_PREFIX_LENGTH = 259;

// p_path made absolute against p_working_dir (as the system reports it: backslashes and a
// "\\?\" prefix are accepted), simplified, with '\' separators, and prefixed with "\\?\" when
// NATIVE_PATH_PREFIX_LENGTH characters or longer, unless it is a network share path or already
// prefixed.
String make_native_path_in(const String &p_path, const String &p_working_dir);

// A path the system gave back, for the engine: without the long-path prefix, '/' separators.
String engine_path_from_native(const String &p_native);
