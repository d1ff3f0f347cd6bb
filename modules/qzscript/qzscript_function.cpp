// The compiled function record: type descriptors and their checks, construction and destruction,
// default return values and the debugger's listing of live locals.
#include "modules/qzscript/qzscript_function.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/object/class_db.h"
#include "core/templates/rb_map.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include <typeinfo>

// Decides at run time whether a value fits a declared script type, and looks after the function
// record around its calls. A type check follows the descriptor's kind: built-in types compare the
// Variant type and then the element types of containers, while object kinds go through
// qzscript_object_value_accepted, which walks the script chain or asks ClassDB. On the record
// side, the finished code is scanned once for flags the interpreter relies on, and destruction
// frees the lambdas and withdraws the function from its script's table. Scope records are replayed
// to list live locals.
bool qzscript_object_inherits_script(const Object *p_object, const Script *p_script) {
	if (!p_object || !p_script) {
		return false;
	}
	ScriptInstance *instance = p_object->get_script_instance();
	if (!instance) {
		return false;
	}
	// typeid matches the exact class only, so the static_cast below is valid; an instance of any
	// other class takes the generic walk further down.
	if (typeid(*instance) == typeid(QZScriptInstance)) {
		// Our own instance: its script and every base along the chain are held by the instance
		// (each script holds its base), so the chain is walked by pointer, taking no reference.
		for (const QZScript *script = static_cast<const QZScriptInstance *>(instance)->script.ptr(); script; script = script->base.ptr()) {
			if (script == p_script) {
				return true;
			}
		}
		return false;
	}
	// The Ref keeps the current script alive while its base is being fetched.
	Ref<Script> script = instance->get_script();
	while (script.is_valid()) {
		if (script.ptr() == p_script) {
			return true;
		}
		script = script->get_base_script();
	}
	return false;
}

bool qzscript_object_value_accepted(const Variant &p_value, const StringName &p_native, const Script *p_script, bool &r_freed) {
	r_freed = false;
	if (p_value.get_type() == Variant::NIL) {
		return true;
	}
	if (p_value.get_type() != Variant::OBJECT) {
		return false;
	}
	Object *object = p_value.get_validated_object_with_check(r_freed);
	// Freed has to be told apart from null before the pointer is tested, because null is accepted
	// and a freed object is not.
	if (r_freed) {
		return false;
	}
	if (!object) {
		return true;
	}
	// With a script given, p_native is not consulted: a live object without a script instance is
	// then refused whatever its class.
	return p_script ? qzscript_object_inherits_script(object, p_script) : ClassDB::is_parent_class(object->get_type_name(), p_native);
}

bool qzscript_array_typed_as(const Array &p_array, int64_t p_type, const StringName &p_class, const Variant &p_script) {
	// Compared in 64 bits, so an operand outside the range of the type enum cannot wrap round to a
	// valid type.
	return int64_t(p_array.get_typed_builtin()) == p_type && p_array.get_typed_class_name() == p_class && p_array.get_typed_script() == p_script;
}

namespace {
// The three-way element rule of typed containers: script, else class name, else built-in type.
bool element_matches(const QZScriptDataType &p_type, uint32_t p_builtin, const StringName &p_class, const Variant &p_script) {
	// The match is exact, with no inheritance: an array typed with class Node fits a NATIVE
	// descriptor for Node, but not one for Node2D or for a base of Node. A VARIANT descriptor
	// matches nothing here.
	Object *script = p_script.get_validated_object();
	if (script) {
		return (p_type.kind == QZScriptDataType::SCRIPT || p_type.kind == QZScriptDataType::QZSCRIPT) && p_type.script_type == script;
	}
	if (p_class != StringName()) {
		return p_type.kind == QZScriptDataType::NATIVE && p_type.native_type == p_class;
	}
	return p_type.kind == QZScriptDataType::BUILTIN && uint32_t(p_type.builtin_type) == p_builtin;
}
} // namespace

QZScriptDataType QZScriptDataType::builtin(Variant::Type p_type) {
	QZScriptDataType type;
	type.kind = BUILTIN;
	type.builtin_type = p_type;
	return type;
}

bool QZScriptDataType::is_type(const Variant &p_variant, bool p_allow_implicit_conversion) const {
	switch (kind) {
		case VARIANT:
			return true;
		case BUILTIN: {
			const Variant::Type type = p_variant.get_type();
			// A differing type can pass only by conversion, as an int does for a float. The value
			// itself is left unconverted, and the element types are not looked at on this path.
			if (type != builtin_type) {
				return p_allow_implicit_conversion && Variant::can_convert_strict(type, builtin_type);
			}
			if (container_element_types.is_empty()) {
				return true;
			}
			if (type == Variant::ARRAY) {
				const Array array = p_variant;
				// The container's own element type decides, not its contents, so an untyped array
				// is refused even when it is empty.
				if (!array.is_typed()) {
					return false;
				}
				return element_matches(container_element_types[0], array.get_typed_builtin(), array.get_typed_class_name(), array.get_typed_script());
			}
			if (type == Variant::DICTIONARY) {
				const Dictionary dictionary = p_variant;
				if (!dictionary.is_typed()) {
					return false;
				}
				// Only the sides that the dictionary itself types are compared. That lets a
				// dictionary with typed keys and free values fit a descriptor whose value entry is
				// VARIANT, which element_matches would refuse.
				if (dictionary.is_typed_key() && !element_matches(get_container_element_type_or_variant(0), dictionary.get_typed_key_builtin(), dictionary.get_typed_key_class_name(), dictionary.get_typed_key_script())) {
					return false;
				}
				if (dictionary.is_typed_value() && !element_matches(get_container_element_type_or_variant(1), dictionary.get_typed_value_builtin(), dictionary.get_typed_value_class_name(), dictionary.get_typed_value_script())) {
					return false;
				}
			}
			return true;
		}
		case NATIVE:
		case SCRIPT:
		case QZSCRIPT: {
			bool freed = false;
			// A null script selects the class rule for NATIVE. The freed flag is dropped, since a
			// freed object is simply not of the type.
			return qzscript_object_value_accepted(p_variant, native_type, kind == NATIVE ? nullptr : script_type, freed);
		}
	}
	return false;
}

// Errs towards true: an unknown or untyped content may be an object. Array[int] gives false, a
// plain Array true, and a Dictionary with only its key entry set true, because the missing value
// entry reads as VARIANT.
bool QZScriptDataType::can_contain_object() const {
	if (kind != BUILTIN) {
		return true;
	}
	switch (builtin_type) {
		case Variant::NIL:
		case Variant::OBJECT:
			return true;
		case Variant::ARRAY:
			return container_element_types.is_empty() || container_element_types[0].can_contain_object();
		case Variant::DICTIONARY:
			return container_element_types.is_empty() || get_container_element_type_or_variant(0).can_contain_object() || get_container_element_type_or_variant(1).can_contain_object();
		default:
			return false;
	}
}

QZScriptDataType QZScriptDataType::get_container_element_type(int p_index) const {
	CHECK_INDEX_V(p_index, container_element_types.size(), QZScriptDataType());
	return container_element_types[p_index];
}

QZScriptDataType QZScriptDataType::get_container_element_type_or_variant(int p_index) const {
	if (p_index < 0 || p_index >= container_element_types.size()) {
		return QZScriptDataType();
	}
	return container_element_types[p_index];
}

void QZScriptDataType::set_container_element_type(int p_index, const QZScriptDataType &p_type) {
	CHECK_FAIL(p_index < 0);
	// Entries skipped over become default VARIANT descriptors: setting index 1 on an empty list
	// gives size 2 with entry 0 accepting any value.
	if (p_index >= container_element_types.size()) {
		container_element_types.resize(p_index + 1);
	}
	container_element_types.write[p_index] = p_type;
}

bool QZScriptDataType::operator==(const QZScriptDataType &p_other) const {
	// Scripts are compared by pointer and container elements recursively; script_type_ref takes no
	// part.
	return kind == p_other.kind && builtin_type == p_other.builtin_type && native_type == p_other.native_type && script_type == p_other.script_type && container_element_types == p_other.container_element_types;
}

String QZScriptFunction::get_source_path() const {
	if (script) {
		return script->source_path;
	}
	return String(source);
}

void QZScriptFunction::_report_error(int p_line, const String &p_text) const {
	// Both CharStrings are named locals because the raw pointers passed to err_print_error must
	// stay valid during that call.
	const CharString function_name = String(name).utf8();
	const CharString file = get_source_path().utf8();
	err_print_error(function_name.get_data(), file.get_data(), p_line, p_text, "", false, ERROR_TYPE_SCRIPT);
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		language->set_debug_error(p_text);
		language->debug_break(p_text, false);
	}
}

void QZScriptFunction::_scan_address_use() {
	const int32_t *words = code.ptr();
	const int32_t size = int32_t(code.size());
	bool members = false;
	bool invalid = false;
	bool suspends = false;
	auto check = [&](int32_t p_word) {
		// The bits above ADDR_BITS select the base of the address. The unsigned shift keeps a
		// negative word from being sign-extended.
		const uint32_t kind = uint32_t(p_word) >> ADDR_BITS;
		members = members || kind == ADDR_TYPE_MEMBER;
		invalid = invalid || kind >= ADDR_TYPE_MAX;
	};
	// The whole code, past OPCODE_END too (a jump may lead there); a word that is no opcode ends
	// the scan, as it ends a call that reaches it.
	for (int32_t ip = 0; ip < size;) {
		if (words[ip] < 0 || words[ip] >= OPCODE_MAX) {
			break;
		}
		const int32_t length = qzscript_instruction_length(words + ip, size - ip);
		// Tested before any operand is read. Refusing a length of zero or less also guarantees
		// that the loop advances.
		if (length <= 0 || ip + length > size) {
			invalid = true; // A cut-off instruction: its operands cannot be trusted.
			break;
		}
		suspends = suspends || words[ip] == OPCODE_AWAIT || words[ip] == OPCODE_AWAIT_RESUME;
		const QZScriptInstructionShape &shape = qzscript_instruction_shapes[words[ip]];
		int32_t first = 1;
		// Counted instructions hold a count in word 1, then that many addresses, then the fixed
		// operands. With a count of 3 the addresses are at ip + 2 to ip + 4 and the fixed operands
		// start at ip + 5.
		if (shape.counted_extra >= 0) {
			const int32_t count = words[ip + 1];
			for (int32_t i = 0; i < count; i++) {
				check(words[ip + 2 + i]);
			}
			first = 2 + count;
		}
		for (int32_t i = 0; shape.operands[i]; i++) {
			// Operands of other kinds are skipped, as their bits could pass for a member address
			// by chance.
			if (shape.operands[i] == 'a') {
				check(words[ip + first + i]);
			}
		}
		ip += length;
	}
	uses_members = members;
	has_invalid_addresses = invalid;
	may_suspend = suspends;
}

QZScriptFunction::QZScriptFunction() {}

QZScriptFunction::~QZScriptFunction() {
	if (script) {
		QZScriptFunction **entry = script->member_functions.getptr(name);
		// Another function may have been registered under the same name since; only an entry that
		// still points here is erased. The script pointer is not counted, so it must be valid or
		// null by now.
		if (entry && *entry == this) {
			script->member_functions.erase(name);
		}
	}
	// Deleting a lambda runs this destructor for it, so nested lambdas go too.
	for (QZScriptFunction *lambda : lambdas) {
		memdelete(lambda);
	}
	lambdas.clear();
	for (int i = 0; i < argument_types.size(); i++) {
		argument_types.write[i].script_type_ref.unref();
	}
	return_type.script_type_ref.unref();
}

void QZScriptFunction::debug_get_stack_member_state(int p_line, List<Pair<StringName, int>> *r_stack_vars) const {
	struct Entry {
		int order = 0;
		LocalVector<int> slots;
	};
	HashMap<StringName, Entry> sdmap;
	int order = 0;
	for (int i = 0; i < stack_debug.size(); i++) {
		const StackDebug &sd = stack_debug[i];
		// Stopping here relies on the records being in ascending line order.
		if (sd.line >= p_line) {
			break;
		}
		if (sd.enters) {
			Entry *entry = sdmap.getptr(sd.identifier);
			if (!entry) {
				Entry fresh;
				// A shadowing variable keeps the position of the outer one; a name that went out
				// of scope entirely gets a new position when it returns.
				fresh.order = order++;
				fresh.slots.push_back(sd.slot);
				sdmap.insert(sd.identifier, fresh);
			} else {
				entry->slots.push_back(sd.slot);
			}
		} else {
			// A leave without an enter is skipped; otherwise operator[] would create an empty
			// entry and the resize below would underflow.
			CHECK_CONTINUE(!sdmap.has(sd.identifier));
			Entry &entry = sdmap[sd.identifier];
			entry.slots.resize(entry.slots.size() - 1);
			// Erasing emptied entries is what allows the last slot to be read without a check when
			// the list is built.
			if (entry.slots.is_empty()) {
				sdmap.erase(sd.identifier);
			}
		}
	}
	LocalVector<Pair<int, Pair<StringName, int>>> listed;
	for (const KeyValue<StringName, Entry> &item : sdmap) {
		listed.push_back({ item.value.order, { item.key, item.value.slots[item.value.slots.size() - 1] } });
	}
	struct ByOrder {
		bool operator()(const Pair<int, Pair<StringName, int>> &p_a, const Pair<int, Pair<StringName, int>> &p_b) const { return p_a.first < p_b.first; }
	};
	// Sorting on the recorded position makes the result independent of the map's iteration order.
	listed.sort_custom<ByOrder>();
	for (const Pair<int, Pair<StringName, int>> &item : listed) {
		r_stack_vars->push_back(item.second);
	}
}
