// The QZScript script cache: for now only the path rule shared by the parser and the loaders.
#pragma once

#include "core/string/ustring.h"

class QZScriptCache {
public:
	// The path a script is known by: a script stored as a token stream (".qzc") is known by the
	// path of its source (".qz"); any other path is returned unchanged.
	static String canonical_script_path(const String &p_path);
};
