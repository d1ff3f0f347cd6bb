// ShaderIncludeDB: registration, script access and the expansion of include lines.
#include "servers/rendering/storage/shader_include_db.h"

#include "core/object/class_db.h"
#include "core/templates/local_vector.h"

HashMap<String, String> ShaderIncludeDB::built_in_includes;

void ShaderIncludeDB::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_static_method(cls, "list_built_in_include_files", &ShaderIncludeDB::list_built_in_include_files);
	ClassDB::bind_static_method(cls, "has_built_in_include_file", &ShaderIncludeDB::has_built_in_include_file);
	ClassDB::bind_static_method(cls, "get_built_in_include_file", &ShaderIncludeDB::get_built_in_include_file);
}

void ShaderIncludeDB::register_built_in_include_file(const String &p_filename, const String &p_content) {
	built_in_includes[p_filename] = p_content;
}

bool ShaderIncludeDB::has_built_in_include_file(const String &p_filename) {
	return built_in_includes.has(p_filename);
}

String ShaderIncludeDB::get_built_in_include_file(const String &p_filename) {
	const String *content = built_in_includes.getptr(p_filename);
	return content ? *content : String();
}

PackedStringArray ShaderIncludeDB::list_built_in_include_files() {
	PackedStringArray names;
	for (const KeyValue<String, String> &E : built_in_includes) {
		names.push_back(E.key);
	}
	return names;
}

void ShaderIncludeDB::clear_built_in_include_files() {
	built_in_includes.clear();
}

namespace {

constexpr const char *INCLUDE_PREFIX = "#include ";

struct IncludeExpansion {
	String result;
	// The files being expanded, outermost first: a name found here again is a cycle.
	LocalVector<String> chain;
	int expansions = 0;
	bool reported_limit = false;

	// The registered name an include line asks for, or empty when the line does not name one.
	static String included_name(const String &p_line) {
		const String rest = p_line.replace(INCLUDE_PREFIX, "").strip_edges();
		if (!rest.begins_with("\"")) {
			return String();
		}
		const int close = rest.find("\"", 1);
		if (close == -1) {
			return String();
		}
		return rest.substr(1, close - 1);
	}

	bool in_chain(const String &p_name) const {
		for (const String &name : chain) {
			if (name == p_name) {
				return true;
			}
		}
		return false;
	}

	// Appends the lines of p_text, expanding registered includes in place: the same result as
	// walking a line list into which each file's lines are inserted after its include line.
	void expand(const String &p_text, const HashMap<String, String> &p_includes) {
		const Vector<String> lines = p_text.split("\n");
		for (const String &line : lines) {
			if (!line.begins_with(INCLUDE_PREFIX)) {
				result += line + "\n";
				continue;
			}
			const String name = included_name(line);
			const String *content = name.is_empty() ? nullptr : p_includes.getptr(name);
			if (!content || content->is_empty()) {
				result += line + "\n";
				continue;
			}
			if (in_chain(name)) {
				ERROR_MSG("Shader include cycle: \"" + name + "\" includes itself; the include line is kept.");
				result += line + "\n";
				continue;
			}
			if (int(chain.size()) >= ShaderIncludeDB::MAX_INCLUDE_DEPTH || expansions >= ShaderIncludeDB::MAX_INCLUDE_EXPANSIONS) {
				if (!reported_limit) {
					ERROR_MSG("Shader includes nest too deeply or expand too often; further include lines are kept.");
					reported_limit = true;
				}
				result += line + "\n";
				continue;
			}
			expansions++;
			chain.push_back(name);
			expand(*content, p_includes);
			chain.resize(chain.size() - 1);
		}
	}
};

} // namespace

String ShaderIncludeDB::parse_include_files(const String &p_code) {
	if (!p_code.contains(INCLUDE_PREFIX)) {
		return p_code;
	}
	IncludeExpansion expansion;
	expansion.expand(p_code, built_in_includes);
	return expansion.result;
}
