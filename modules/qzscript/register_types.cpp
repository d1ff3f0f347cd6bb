// Registration of the QZScript module. The language itself (script class, loader, saver) joins
// here once it exists; the front end needs only its shared tables released at shutdown.
#include "modules/qzscript/register_types.h"

#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"
#include "modules/qzscript/qzscript_tokenizer_buffer.h"

#include "core/io/compression.h"
#include "core/os/memory.h"

namespace {
QZScriptLanguage *script_language = nullptr;

// Token streams of exported games may be Zstandard-compressed: the engine's compression service
// reads them. (Constants in streams wait for the value decoder.)
int64_t decompress_stream_zstd(uint8_t *p_dst, int64_t p_dst_max, const uint8_t *p_src, int64_t p_src_size) {
	return Compression::decompress(p_dst, p_dst_max, p_src, p_src_size, Compression::MODE_ZSTD);
}
} // namespace

void initialize_qzscript_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	script_language = memnew(QZScriptLanguage);
	QZScriptStreamServices services = QZScriptTokenizerBuffer::get_stream_services();
	services.decompress_zstd = &decompress_stream_zstd;
	QZScriptTokenizerBuffer::set_stream_services(services);
}

void uninitialize_qzscript_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	QZScriptParser::release_static_tables();
	if (script_language) {
		memdelete(script_language);
		script_language = nullptr;
	}
}
