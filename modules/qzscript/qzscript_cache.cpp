#include "modules/qzscript/qzscript_cache.h"

String QZScriptCache::canonical_script_path(const String &p_path) {
	if (p_path.get_extension() == "qzc") {
		return p_path.get_basename() + ".qz";
	}
	return p_path;
}
