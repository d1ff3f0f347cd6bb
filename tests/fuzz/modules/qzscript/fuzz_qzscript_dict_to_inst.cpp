// Fuzzes dict_to_inst, which rebuilds a script instance from saved data: the input (after a first
// control byte) is decoded as a value in the binary value encoding (objects refused) and handed to
// the function. With bit 0 of the control byte, "@path" is pointed at a fixture script with typed
// members (and with bit 1 "@subpath" at its inner class), so that most inputs reach the member
// stores. Every call must end; a made object's typed members must each hold a value of their type
// (compiled code reads them without checking), and the object is freed again.
#include "core/core_constants.h"
#include "core/io/marshalls.h"
#include "core/object/script_language.h"
#include "core/string/node_path.h"
#include "drivers/unix/file_access_unix.h"
#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "modules/qzscript/register_types.h"
#include "tests/fuzz/fuzz_support.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

bool dict_fuzz_ready = false;
std::string dict_fuzz_folder;
String dict_fuzz_path;

const char *const dict_fuzz_script = "extends RefCounted\n"
									 "var hp: int = 3\n"
									 "var speed: float = 1.5\n"
									 "var title: String = \"x\"\n"
									 "var ids: Array[int] = []\n"
									 "var scores: Dictionary[String, int] = {}\n"
									 "var where: Vector2\n"
									 "var anything\n"
									 "var child: RefCounted\n"
									 "func total() -> int:\n\treturn hp + ids.size() + scores.size()\n"
									 "class Inner:\n\textends RefCounted\n\tvar flag: bool = true\n\tvar names: PackedStringArray\n";

void release_dict_fuzz_environment() {
	if (!dict_fuzz_ready) {
		return;
	}
	dict_fuzz_ready = false;
	ScriptServer::finish_languages();
	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	unlink((dict_fuzz_folder + "/saved.qz").c_str());
	rmdir(dict_fuzz_folder.c_str());
	unregister_global_constants();
	Variant::unregister_builtin_tables();
}

// Every typed member of the instance holds a value of its type.
void check_typed_members(Object *p_object) {
	QZScriptInstance *instance = static_cast<QZScriptInstance *>(p_object->get_script_instance());
	FUZZ_ASSERT(instance != nullptr);
	for (const KeyValue<StringName, QZScript::MemberInfo> &entry : instance->script->member_indices) {
		const int index = entry.value.index;
		FUZZ_ASSERT(index >= 0 && index < int(instance->members->values.size()));
		FUZZ_ASSERT(entry.value.data_type.is_type(instance->members->values[index]));
	}
	// Typed code runs on what was stored.
	if (p_object->has_method("total")) {
		Callable::CallError error;
		const Variant total = p_object->callp("total", nullptr, 0, error);
		FUZZ_ASSERT(error.error == Callable::CallError::CALL_OK && total.get_type() == Variant::INT);
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	register_global_constants();
	if (!ClassDB::class_exists("Object")) {
		ClassDB::register_class<Object>();
	}
	if (!ClassDB::class_exists("RefCounted")) {
		ClassDB::register_class<RefCounted>();
	}
	register_unix_file_access();
	char folder[] = "/tmp/zunar-fuzz-dict-XXXXXX";
	FUZZ_ASSERT(mkdtemp(folder) != nullptr);
	dict_fuzz_folder = folder;
	std::ofstream(dict_fuzz_folder + "/saved.qz") << dict_fuzz_script;
	dict_fuzz_path = String::parse_utf8((dict_fuzz_folder + "/saved.qz").c_str());
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	ScriptServer::init_languages();
	dict_fuzz_ready = true;
	// Runs before the engine's own clean-up, which was registered first.
	std::atexit(release_dict_fuzz_environment);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (!dict_fuzz_ready) {
		LLVMFuzzerInitialize(nullptr, nullptr);
	}
	const uint8_t control = size > 0 ? data[0] : 0;
	Variant decoded;
	int used = 0;
	if (size > 1 && decode_variant(decoded, data + 1, int(size - 1), &used, false) != OK) {
		return 0;
	}
	Dictionary dictionary = decoded.get_type() == Variant::DICTIONARY ? Dictionary(decoded) : Dictionary();
	if (control & 0x01) {
		dictionary["@path"] = dict_fuzz_path;
	}
	if (control & 0x02) {
		dictionary["@subpath"] = NodePath(String("Inner"));
	}
	// The argument itself may be any decoded value: the function converts it.
	const Variant argument = (control & 0x04) ? decoded : Variant(dictionary);
	const Variant *arguments[1] = { &argument };
	Variant result;
	Callable::CallError error;
	QZScriptUtilityFunctions::get_function("dict_to_inst")(&result, arguments, 1, error);
	if (error.error != Callable::CallError::CALL_OK) {
		// A failure leaves its message as the result.
		FUZZ_ASSERT(result.get_type() == Variant::STRING);
		return 0;
	}
	Object *object = result.get_validated_object();
	FUZZ_ASSERT(object != nullptr);
	check_typed_members(object);
	return 0;
}
