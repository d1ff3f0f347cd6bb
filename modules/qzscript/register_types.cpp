// Registration of the QZScript module. The language itself (script class, loader, saver) joins
// here once it exists; the front end needs only its shared tables released at shutdown.
#include "modules/qzscript/register_types.h"

#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_parser.h"

#include "core/os/memory.h"

namespace {
QZScriptLanguage *script_language = nullptr;
}

void initialize_qzscript_module(ModuleInitializationLevel p_level) {
	if (p_level != MODULE_INITIALIZATION_LEVEL_SERVERS) {
		return;
	}
	script_language = memnew(QZScriptLanguage);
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
