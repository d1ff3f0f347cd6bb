// Native path composition for the Windows layer (see the header).

#include "platform/windows/native_path.h"

// Converts paths between the engine's form and the one Win32 takes; make_native_path_in uses the
// reverse conversion on the working directory before joining.
String engine_path_from_native(const String &p_native) {
	String path = p_native;
	if (path.begins_with("\\\\?\\")) {
		path = path.substr(4);
	}
	return path.replace("\\", "/");
}

String make_native_path_in(const String &p_path, const String &p_working_dir) {
	String path = p_path;
	if (path.is_relative_path()) {
		path = engine_path_from_native(p_working_dir).path_join(path);
	}
	path = path.simplify_path().replace("/", "\\");
	// Measured after joining and simplifying: 258 characters stay plain, 259 get the prefix.
	if (path.length() >= NATIVE_PATH_PREFIX_LENGTH && !path.is_network_share_path() && !path.begins_with("\\\\?\\")) {
		path = "\\\\?\\" + path;
	}
	return path;
}
