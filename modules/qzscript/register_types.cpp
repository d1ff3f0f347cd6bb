// Registration of the QZScript module: the language joins the script server, the script classes
// join the class database and ".qz"/".qzc" files join the resource loader and saver.
#include "modules/qzscript/register_types.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_function_state.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_resource_format.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/io/compression.h"
#include "core/object/class_db.h"
#include "core/io/marshalls.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/os/memory.h"

namespace {
QZScriptLanguage *script_language = nullptr;
QZScriptCache *script_cache = nullptr;
Ref<ResourceFormatLoaderQZScript> resource_loader_qzscript;
Ref<ResourceFormatSaverQZScript> resource_saver_qzscript;

// Token streams of exported games may be Zstandard-compressed: the engine's compression service
// reads them.
// A parser asks the cache for the parse state of another script it depends on.
Ref<RefCounted> depended_parser_from_cache(const String &p_path, const String &p_owner_path) {
	Error err = OK;
	return QZScriptCache::get_parser(p_path, QZScriptParserRef::EMPTY, err, p_owner_path);
}

// The script object of a class of a script that may not be compiled yet: its shallow script.
Error class_script_from_cache(const String &p_path, const String &p_fully_qualified_name, Ref<Script> &r_script) {
	Error err = OK;
	const Ref<QZScript> script = QZScriptCache::get_shallow_script(p_path, err);
	if (script.is_null()) {
		return err == OK ? ERR_CANT_OPEN : err;
	}
	r_script = Ref<Script>(script->find_class(p_fully_qualified_name));
	return r_script.is_valid() ? OK : ERR_DOES_NOT_EXIST;
}

int64_t decompress_stream_zstd(uint8_t *p_dst, int64_t p_dst_max, const uint8_t *p_src, int64_t p_src_size) {
	return Compression::decompress(p_dst, p_dst_max, p_src, p_src_size, Compression::MODE_ZSTD);
}

// Constants of token streams are values in the binary value encoding. A stream comes from a file,
// so it may never make objects or load scripts.
Error decode_stream_value(Variant &r_value, const uint8_t *p_buffer, int p_len, int *r_len) {
	return decode_variant(r_value, p_buffer, p_len, r_len, false);
}
} // namespace

void initialize_qzscript_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	ClassDB::register_class<QZScript>();
	ClassDB::register_internal_class<QZScriptFunctionState>();
	ClassDB::register_internal_class<QZScriptNativeClass>();
	ClassDB::register_internal_class<QZScriptLanguage>();
	ClassDB::register_internal_class<QZScriptParserRef>();
	ClassDB::register_internal_class<ResourceFormatLoaderQZScript>();
	ClassDB::register_internal_class<ResourceFormatSaverQZScript>();
	script_language = memnew(QZScriptLanguage);
	ScriptServer::register_language(script_language);
	// At the back of their lists: formats registered earlier are asked first.
	resource_loader_qzscript.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_qzscript);
	resource_saver_qzscript.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_qzscript);
	script_cache = memnew(QZScriptCache);
	QZScriptParser::set_dependency_parser_source(&depended_parser_from_cache);
	QZScriptParser::set_class_script_source(&class_script_from_cache);
	QZScriptStreamServices services = QZScriptTokenizerBuffer::get_stream_services();
	services.decompress_zstd = &decompress_stream_zstd;
	services.decode_value = &decode_stream_value;
	QZScriptTokenizerBuffer::set_stream_services(services);
	QZScriptUtilityFunctions::register_functions();
	QZScriptByteCodeGenerator::set_script_utility_lookup(&QZScriptUtilityFunctions::get_function);
}

void uninitialize_qzscript_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	if (script_language) {
		ScriptServer::unregister_language(script_language);
	}
	// The cache goes first: the scripts it releases leave the language's list as they go.
	if (script_cache) {
		QZScriptParser::set_dependency_parser_source(nullptr);
		QZScriptParser::set_class_script_source(nullptr);
		memdelete(script_cache);
		script_cache = nullptr;
	}
	if (script_language) {
		memdelete(script_language);
		script_language = nullptr;
	}
	if (resource_loader_qzscript.is_valid()) {
		ResourceLoader::remove_resource_format_loader(resource_loader_qzscript);
		resource_loader_qzscript.unref();
	}
	if (resource_saver_qzscript.is_valid()) {
		ResourceSaver::remove_resource_format_saver(resource_saver_qzscript);
		resource_saver_qzscript.unref();
	}
	QZScriptParser::release_static_tables();
	QZScriptUtilityFunctions::unregister_functions();
}
