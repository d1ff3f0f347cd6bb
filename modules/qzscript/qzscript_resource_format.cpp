// Loading and saving QZScript files through the engine's resource formats.
#include "modules/qzscript/qzscript_resource_format.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_tokenizer.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/object/class_db.h"

// Connects script files to the engine's resource loading and saving. Loading asks QZScriptCache
// for the compiled script under the original path when one is given, so a remapped file shares the
// entry of its source path. Saving goes the other way: it writes the script's source text and may
// then have the language reload the script. The query for used classes loads the script through
// ResourceLoader and passes its text to the static scan, which tokenizes it and has the language
// resolve the identifiers one by one.
Ref<Resource> ResourceFormatLoaderQZScript::load(const String &p_path, const String &p_original_path, Error *r_error, bool, std::atomic<float> *, CacheMode p_cache_mode) {
	const String path = p_original_path.is_empty() ? p_path : p_original_path;
	// The ignoring modes read the file again and recompile even a script the cache holds.
	const bool update_from_disk = p_cache_mode == CACHE_MODE_IGNORE || p_cache_mode == CACHE_MODE_IGNORE_DEEP;
	Error err = OK;
	Ref<QZScript> script = QZScriptCache::get_full_script(path, err, String(), update_from_disk);
	if (err != OK && script.is_valid()) {
		err_print_error(__FUNCTION__, __FILE__, __LINE__, vformat("Failed to load script \"%s\" with error \"%s\".", path, error_name(err)));
	}
	// A null script is not printed above, so its error reaches the caller through r_error alone.
	// The caller may pass null here.
	if (r_error) {
		*r_error = script.is_valid() ? OK : err;
	}
	return script;
}

void ResourceFormatLoaderQZScript::get_recognized_extensions(List<String> *p_extensions) const {
	p_extensions->push_back("qz");
	p_extensions->push_back("qzc");
}

bool ResourceFormatLoaderQZScript::handles_type(const String &p_type) const {
	return p_type == "Script" || p_type == "QZScript";
}

// The extension decides alone, in any letter case, and the file is not opened. Another extension
// gives an empty string.
String ResourceFormatLoaderQZScript::get_resource_type(const String &p_path) const {
	const String extension = p_path.get_extension().to_lower();
	return extension == "qz" || extension == "qzc" ? String("QZScript") : String();
}

void ResourceFormatLoaderQZScript::get_classes_used(const String &p_path, HashSet<StringName> *r_classes) {
	CHECK_NULL(r_classes);
	const Ref<QZScript> script = ResourceLoader::load(p_path, "", ResourceLoader::CACHE_MODE_REUSE);
	if (script.is_null()) {
		return;
	}
	collect_classes_used(script->get_source_code(), p_path, script->get_language(), r_classes);
}

// Names are added to what r_classes already holds. The cost is one lookup, on a full copy of the
// text, per identifier.
void ResourceFormatLoaderQZScript::collect_classes_used(const String &p_source, const String &p_path, ScriptLanguage *p_language, HashSet<StringName> *r_classes) {
	CHECK_NULL(p_language);
	CHECK_NULL(r_classes);
	// The existence check is the filter for everything passed in: a hint string, for example,
	// often holds something other than a class name.
	const auto add_known = [r_classes](const String &p_name) {
		if (!p_name.is_empty() && ClassDB::class_exists(StringName(p_name))) {
			r_classes->insert(StringName(p_name));
		}
	};
	// The offset at which each line starts, so that a token's line and column find its place.
	LocalVector<int> line_starts;
	line_starts.push_back(0);
	for (int i = 0; i < p_source.length(); i++) {
		if (p_source[i] == '\n') {
			line_starts.push_back(i + 1);
		}
	}
	QZScriptTokenizerText tokenizer;
	tokenizer.set_source_code(p_source);
	// Error tokens are passed over like any other non-identifier, so a script with mistakes is
	// still scanned to its end.
	for (QZScriptTokenizer::Token token = tokenizer.scan(); token.type != QZScriptTokenizer::Token::TK_EOF; token = tokenizer.scan()) {
		if (token.type != QZScriptTokenizer::Token::TK_IDENTIFIER) {
			continue;
		}
		const int line = CLAMP(token.start_line, 1, int(line_starts.size())) - 1;
		// Columns count a tab as several, so the mark is kept inside the text.
		const int at = MIN(line_starts[line] + token.start_column, p_source.length());
		ScriptLanguage::LookupResult result;
		// U+FFFF is the cursor mark. Columns count from 1, so it lands after the identifier's
		// first character: for "bc" in "a\nbc" it goes to 2 + 1 = 3, between b and c.
		if (p_language->lookup_code(p_source.insert(at, String::chr(0xFFFF)), String(token.literal), p_path, nullptr, result) != OK) {
			continue;
		}
		add_known(result.class_name);
		// For a property or method the class of its value is added too, besides the class that
		// owns the member.
		if (result.type == ScriptLanguage::LOOKUP_RESULT_CLASS_PROPERTY) {
			PropertyInfo property;
			if (ClassDB::get_property_info(StringName(result.class_name), StringName(result.class_member), &property)) {
				add_known(property.class_name);
				add_known(property.hint_string);
			}
		} else if (result.type == ScriptLanguage::LOOKUP_RESULT_CLASS_METHOD) {
			MethodInfo method;
			if (ClassDB::get_method_info(StringName(result.class_name), StringName(result.class_member), &method)) {
				add_known(method.return_val.class_name);
				add_known(method.return_val.hint_string);
			}
		}
	}
}

void ResourceFormatLoaderQZScript::get_dependencies(const String &p_path, List<String> *, bool) {
	// Opening the file serves to report one that cannot be read; the list is left as it came.
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::READ);
	CHECK_FAIL_MSG(file.is_null(), "Cannot open file '" + p_path + "'.");
}

Error ResourceFormatSaverQZScript::save(const Ref<Resource> &p_resource, const String &p_path, uint32_t) {
	Ref<QZScript> script = p_resource;
	CHECK_FAIL_V(script.is_null(), ERR_INVALID_PARAMETER);
	// A script read from a token stream has no source text to write: saving it would empty the
	// file and still report success.
	if (script->source.is_empty() && !script->token_stream.is_empty()) {
		FAIL_V_MSG(ERR_UNAVAILABLE, "Cannot save QZScript file '" + p_path + "': the script was read from a token stream and has no source text.");
	}
	// Opening for writing empties an existing file, so the refusals above have to come first.
	Error err;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::WRITE, &err);
	CHECK_FAIL_V_MSG(err != OK, err, "Cannot save QZScript file '" + p_path + "'.");
	file->store_string(script->get_source_code());
	if (file->get_error() != OK && file->get_error() != ERR_FILE_EOF) {
		return ERR_CANT_CREATE;
	}
	// Closed before the reload, so that a reload reading this file finds the whole text.
	file->close();
	if (ScriptServer::is_reload_scripts_on_save_enabled()) {
		if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
			language->reload_tool_script(p_resource, true);
		}
	}
	return OK;
}

bool ResourceFormatSaverQZScript::recognize(const Ref<Resource> &p_resource) const {
	return Object::down_cast<QZScript>(p_resource.ptr()) != nullptr;
}

// "qzc" is not offered, because save writes text and not a token stream.
void ResourceFormatSaverQZScript::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (Object::down_cast<QZScript>(p_resource.ptr())) {
		p_extensions->push_back("qz");
	}
}
