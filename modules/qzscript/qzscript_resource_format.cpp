// Loading and saving QZScript files through the engine's resource formats.
#include "modules/qzscript/qzscript_resource_format.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"

Ref<Resource> ResourceFormatLoaderQZScript::load(const String &p_path, const String &p_original_path, Error *r_error, bool, std::atomic<float> *, CacheMode p_cache_mode) {
	const String path = p_original_path.is_empty() ? p_path : p_original_path;
	// The ignoring modes read the file again and recompile even a script the cache holds.
	const bool update_from_disk = p_cache_mode == CACHE_MODE_IGNORE || p_cache_mode == CACHE_MODE_IGNORE_DEEP;
	Error err = OK;
	Ref<QZScript> script = QZScriptCache::get_full_script(path, err, String(), update_from_disk);
	if (err != OK && script.is_valid()) {
		err_print_error(__FUNCTION__, __FILE__, __LINE__, vformat("Failed to load script \"%s\" with error \"%s\".", path, error_name(err)));
	}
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

String ResourceFormatLoaderQZScript::get_resource_type(const String &p_path) const {
	const String extension = p_path.get_extension().to_lower();
	return extension == "qz" || extension == "qzc" ? String("QZScript") : String();
}

void ResourceFormatLoaderQZScript::get_dependencies(const String &p_path, List<String> *, bool) {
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
	Error err;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::WRITE, &err);
	CHECK_FAIL_V_MSG(err != OK, err, "Cannot save QZScript file '" + p_path + "'.");
	file->store_string(script->get_source_code());
	if (file->get_error() != OK && file->get_error() != ERR_FILE_EOF) {
		return ERR_CANT_CREATE;
	}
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

void ResourceFormatSaverQZScript::get_recognized_extensions(const Ref<Resource> &p_resource, List<String> *p_extensions) const {
	if (Object::down_cast<QZScript>(p_resource.ptr())) {
		p_extensions->push_back("qz");
	}
}
