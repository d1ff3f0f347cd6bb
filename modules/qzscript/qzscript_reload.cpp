// Turning a script's text into its compiled class: reading the file (load_source_code) and the
// reload that parses, analyses and compiles it, reporting each failure as a script error.
#include "modules/qzscript/qzscript.h"

#include "modules/qzscript/qzscript_analyzer.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_compiler.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/object/script_language.h"

namespace {
// A script that cannot be parsed stops an attached debugger at its first error.
void break_on_parse_error(const String &p_path, int p_line, const String &p_message) {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		language->debug_enter_parse_break(p_path, p_line, "Parser Error: " + p_message);
	}
}

// One script error of a reload, attributed to the script's file (or "built-in").
void report_reload_error(const String &p_path, int p_line, const String &p_message) {
	const String file = p_path.is_empty() ? String("built-in") : p_path;
	err_print_error("QZScript::reload", file.utf8().get_data(), p_line, p_message, "", false, ERROR_TYPE_SCRIPT);
}
} // namespace

ScriptLanguage *QZScript::get_language() const {
	return QZScriptLanguage::get_singleton();
}

ScriptLanguage *QZScriptInstance::get_language() {
	return QZScriptLanguage::get_singleton();
}

Error QZScript::load_source_code(const String &p_path) {
	// A script inside another resource (a scene) has no file of its own. A file with a script
	// extension is not asked about: the type query would have every loader read its header.
	const String container = p_path.get_slice("::", 0);
	const String extension = container.get_extension().to_lower();
	const bool script_file = extension == "qz" || extension == "qzc";
	if (p_path.is_empty() || p_path.begins_with("qzscript://") || (!script_file && ResourceLoader::get_resource_type(container) == "PackedScene")) {
		return OK;
	}
	Error err;
	Ref<FileAccess> file = FileAccess::open(p_path, FileAccess::READ, &err);
	if (file.is_null()) {
		const String name = int(err) > 48 ? String("(invalid error code)") : String(error_name(err));
		FAIL_V_MSG(err, "Attempt to open script '" + p_path + "' resulted in error '" + name + "'.");
	}
	const uint64_t length = file->get_length();
	Vector<uint8_t> bytes;
	bytes.resize(length + 1);
	const uint64_t read = file->get_buffer(bytes.ptrw(), length);
	CHECK_FAIL_V(read != length, ERR_CANT_OPEN);
	bytes.write[length] = 0;
	String text;
	if (text.append_utf8(reinterpret_cast<const char *>(bytes.ptr()), int(length)) != OK) {
		FAIL_V_MSG(ERR_INVALID_DATA, "Script '" + p_path + "' contains invalid unicode (UTF-8), so it was not loaded. Please ensure that scripts are saved in valid UTF-8 unicode.");
	}
	source = text;
	source_path = p_path;
	return OK;
}

Error QZScript::reload(bool p_keep_state) {
	if (reloading) {
		return OK;
	}
	reloading = true;
	bool has_instances;
	{
		MutexLock lock(instances_lock);
		has_instances = !instances.is_empty();
	}
	if (!p_keep_state && has_instances) {
		reloading = false;
		FAIL_V_MSG(ERR_ALREADY_IN_USE, "Cannot reload script while instances exist.");
	}
	// The cache hands this script to the scripts that depend on it while it compiles; a parse state
	// the cache holds for an older text of the file is dropped.
	const String cache_path = source_path.is_empty() ? get_path() : source_path;
	if (!cache_path.is_empty()) {
		if (QZScriptCache::get_cached_script(cache_path).is_null()) {
			QZScriptCache::register_reloading_script(cache_path, this);
		}
		if (QZScriptCache::has_parser(cache_path)) {
			Error parser_error = OK;
			const Ref<QZScriptParserRef> cached = QZScriptCache::get_parser(cache_path, QZScriptParserRef::EMPTY, parser_error);
			if (cached.is_valid()) {
				const uint32_t hash = token_stream.is_empty() ? source.hash() : QZScriptCache::hash_token_stream(token_stream.ptr(), token_stream.size());
				if (hash != cached->get_source_hash()) {
					QZScriptCache::remove_parser(cache_path);
				}
			}
		}
	}
	valid = false;

	QZScriptParser parser;
	Error err = token_stream.is_empty() ? parser.parse(source, source_path, false) : parser.parse_binary(token_stream, source_path);
	if (err != OK) {
		const QZScriptParser::ParserError &first = parser.get_errors().front()->get();
		break_on_parse_error(get_debug_path(), first.start_line, first.message);
		report_reload_error(source_path, first.start_line, "Parse Error: " + first.message);
		reloading = false;
		return ERR_PARSE_ERROR;
	}
	QZScriptAnalyzer analyzer(&parser);
	err = analyzer.analyze();
	if (err != OK) {
		if (!parser.get_errors().is_empty()) {
			const QZScriptParser::ParserError &first = parser.get_errors().front()->get();
			break_on_parse_error(get_debug_path(), first.start_line, first.message);
		}
		for (const QZScriptParser::ParserError &error : parser.get_errors()) {
			report_reload_error(source_path, error.start_line, "Parse Error: " + error.message);
		}
		reloading = false;
		return ERR_PARSE_ERROR;
	}
	const bool can_run = ScriptServer::is_scripting_enabled() || parser.is_tool_script();
	QZScriptCompiler compiler;
	err = compiler.compile(&parser, this, p_keep_state);
	if (err != OK) {
		report_reload_error(source_path, compiler.get_error_line(), "Compile Error: " + compiler.get_error_message());
		reloading = false;
		if (!can_run) {
			return err;
		}
		break_on_parse_error(get_debug_path(), compiler.get_error_line(), compiler.get_error_message());
		return ERR_COMPILATION_FAILED;
	}
	if (can_run) {
		err = run_static_initializers();
	}
	reloading = false;
	return err;
}
