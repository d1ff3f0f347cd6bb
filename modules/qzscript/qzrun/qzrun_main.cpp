// qzrun: runs one QZScript file headless. It brings up the core and the script module only, takes
// the script's folder as the project (the global class names its scripts declare included), loads
// the file through the resource loader, makes an instance of its class, calls main() and exits 0;
// a script that does not load exits 1 with the parser's, analyzer's or compiler's message on
// standard error. With --compile-only it stops once the script is compiled; --disassemble prints
// the byte code of every function first; --track-call-stacks keeps the language's call levels.
#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/core_registration/register_core_types.h"
#include "core/errors/error_macros.h"
#include "core/io/dir_access.h"
#include "core/io/resource_loader.h"
#include "core/object/script_language.h"
#include "core/os/thread.h"
#include "drivers/register_core_driver_types.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_function.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/register_types.h"
#include "platform/linux/os_linux.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

void print_usage() {
	fputs("Usage: qzrun [--compile-only] [--disassemble] [--track-call-stacks] <script.qz>\n"
		  "Loads the script, makes an instance of its class and calls its main().\n",
			stderr);
}

// Declares the global class of every script under p_folder ("res://" paths), as a project's class
// list would: scripts may then name each other by class name.
void declare_global_classes(const String &p_folder, int p_depth) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	for (const String &file : DirAccess::get_files_at(p_folder)) {
		if (file.get_extension().to_lower() != "qz") {
			continue;
		}
		const String path = p_folder.path_join(file);
		String base;
		bool is_abstract = false;
		bool is_tool = false;
		const String name = language->get_global_class_name(path, &base, nullptr, &is_abstract, &is_tool);
		if (!name.is_empty()) {
			ScriptServer::add_global_class(name, base, language->get_name(), path, is_abstract, is_tool);
		}
	}
	if (p_depth > 0) {
		for (const String &folder : DirAccess::get_directories_at(p_folder)) {
			if (!folder.begins_with(".")) {
				declare_global_classes(p_folder.path_join(folder), p_depth - 1);
			}
		}
	}
}

// Loads and runs the script; returns the exit code. Every reference it takes is gone on return.
// Prints the byte code of every function of the script and of its inner classes, by name.
void print_functions(const QZScript *p_script) {
	for (const KeyValue<StringName, QZScriptFunction *> &entry : p_script->member_functions) {
		printf("-- %s\n%s", String(entry.key).utf8().get_data(), QZScriptByteCodeVerifier::disassemble(entry.value).utf8().get_data());
	}
	if (p_script->implicit_initializer) {
		printf("-- (member initializer)\n%s", QZScriptByteCodeVerifier::disassemble(p_script->implicit_initializer).utf8().get_data());
	}
	for (const KeyValue<StringName, Ref<QZScript>> &entry : p_script->subclasses) {
		printf("-- class %s\n", String(entry.key).utf8().get_data());
		print_functions(entry.value.ptr());
	}
}

int run_script(const String &p_path, bool p_compile_only, bool p_disassemble) {
	Error err = OK;
	Ref<QZScript> script = ResourceLoader::load(p_path, "", ResourceLoader::CACHE_MODE_REUSE, &err);
	if (script.is_null()) {
		fprintf(stderr, "qzrun: cannot load '%s': %s.\n", p_path.utf8().get_data(), error_name(err));
		return 1;
	}
	if (!script->is_valid()) {
		// The reload has printed the parse, analysis or compile errors.
		fprintf(stderr, "qzrun: '%s' did not compile.\n", p_path.utf8().get_data());
		return 1;
	}
	if (p_disassemble) {
		print_functions(script.ptr());
	}
	if (p_compile_only) {
		return 0;
	}
	Callable::CallError call_error;
	Variant instance = script->callp("new", nullptr, 0, call_error);
	Object *object = instance.get_validated_object();
	if (call_error.error != Callable::CallError::CALL_OK || !object) {
		fprintf(stderr, "qzrun: cannot make an instance of '%s'.\n", p_path.utf8().get_data());
		return 1;
	}
	const bool owned = !Object::down_cast<RefCounted>(object);
	object->callp("main", nullptr, 0, call_error);
	int code = 0;
	if (call_error.error != Callable::CallError::CALL_OK) {
		fprintf(stderr, "qzrun: calling main() failed: %s\n", Variant::get_call_error_text(object, "main", nullptr, 0, call_error).utf8().get_data());
		code = 1;
	}
	instance = Variant();
	if (owned) {
		memdelete(object);
	}
	return code;
}

} // namespace

int main(int argc, char **argv) {
	OS_Linux os;
	setlocale(LC_CTYPE, "");
	bool compile_only = false;
	bool disassemble = false;
	bool track_call_stacks = false;
	const char *file = nullptr;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--compile-only") == 0) {
			compile_only = true;
		} else if (strcmp(argv[i], "--disassemble") == 0) {
			disassemble = true;
		} else if (strcmp(argv[i], "--track-call-stacks") == 0) {
			track_call_stacks = true;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			print_usage();
			return 0;
		} else if (!file) {
			file = argv[i];
		} else {
			print_usage();
			return 2;
		}
	}
	if (!file) {
		print_usage();
		return 2;
	}

	Thread::make_main_thread();
	os.initialize();
	printing_ready = true;
	Engine *engine = memnew(Engine);
	register_core_types();
	register_core_driver_types();
	ProjectSettings *settings = memnew(ProjectSettings);
	register_core_settings();
	// The script's folder is the project: "res://" paths in it resolve there.
	const String given = String::parse_utf8(file);
	const String path = (given.is_absolute_path() ? given : os.get_current_dir().path_join(given)).simplify_path();
	settings->set_resource_path(path.get_base_dir());
	for (ModuleInitializationLevel level : { MODULE_INITIALIZATION_LEVEL_CORE, MODULE_INITIALIZATION_LEVEL_SERVERS }) {
		initialize_qzscript_module(level);
	}
	ScriptServer::init_languages();
	if (track_call_stacks) {
		// Before anything compiles: the code then carries its line instructions.
		QZScriptLanguage::get_singleton()->track_call_stacks = true;
	}
	declare_global_classes("res://", 4);

	const int code = run_script(settings->localize_path(path), compile_only, disassemble);

	ScriptServer::global_classes_clear();
	ScriptServer::finish_languages();
	for (ModuleInitializationLevel level : { MODULE_INITIALIZATION_LEVEL_SERVERS, MODULE_INITIALIZATION_LEVEL_CORE }) {
		uninitialize_qzscript_module(level);
	}
	memdelete(settings);
	unregister_core_driver_types();
	memdelete(engine);
	unregister_core_types();
	printing_ready = false;
	os.finalize_core();
	return code;
}
