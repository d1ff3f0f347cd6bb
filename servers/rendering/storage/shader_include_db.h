// ShaderIncludeDB: the process-wide table of built-in shader include files, named snippets of GLSL
// that renderers register at start-up and that shader source pulls in with `#include "name"`.
// The rendering device expands those lines before compiling; scripts may list and read the files.
#pragma once

#include "core/object/object.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"

class ShaderIncludeDB : public Object {
	ZCLASS(ShaderIncludeDB, Object);

public:
	// Nesting bound of the expansion: real include chains are a few files deep.
	static constexpr int MAX_INCLUDE_DEPTH = 64;
	// Bound on the include lines one call expands, so that files that include each other many
	// times over cannot grow the result without limit.
	static constexpr int MAX_INCLUDE_EXPANSIONS = 16384;

	static void register_built_in_include_file(const String &p_filename, const String &p_content);
	static bool has_built_in_include_file(const String &p_filename);
	// The stored text, or an empty string.
	static String get_built_in_include_file(const String &p_filename);
	// Every registered name, in registration order.
	static PackedStringArray list_built_in_include_files();
	// The code with every `#include "name"` line of a registered, non-empty file replaced by that
	// file's lines, expanded in turn. A file that includes itself (directly or through others) is
	// reported and its include line kept.
	static String parse_include_files(const String &p_code);

	// Empties the table (engine shutdown and tests).
	static void clear_built_in_include_files();

protected:
	static void _bind_methods();

private:
	static HashMap<String, String> built_in_includes;
};
