// Engine strings as std::string, so that GoogleTest compares and prints them as readable text.
#pragma once

#include "core/string/ustring.h"

#include <string>

inline std::string std_string(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}
