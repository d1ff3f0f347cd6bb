// The byte-code generator: declarations, scopes and temporaries, the constant, name and
// function-pointer tables, every writer, and the finishing step that hands the function over.
#include "modules/qzscript/qzscript_byte_codegen.h"

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_byte_code_verifier.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/object/class_db.h"
#include "core/object/method_bind.h"

// While this is set, writers that can choose between a validated or typed instruction and the
// general one emit the general one. It is shared by all generators, hence the atomic.
std::atomic<bool> QZScriptByteCodeGenerator::general_instructions_only{ false };
// The number of indices an address word can carry: ADDR_MASK is the largest one, hence the + 1.
// check_index compares with >=, so the last usable index is one below this limit.
std::atomic<uint32_t> QZScriptByteCodeGenerator::operand_index_limit{ uint32_t(ADDR_MASK) + 1 };
// Until a lookup is stored here, write_call_qzscript_utility treats each name as unknown and
// writes a null assignment instead of the call.
std::atomic<QZScriptByteCodeGenerator::ScriptUtilityLookup> QZScriptByteCodeGenerator::script_utility_lookup{ nullptr };

namespace {
// Picks the pool a temporary belongs to. Built-in types up to RID, and Callable and Signal, have
// slots of their own. Objects, arrays, dictionaries and packed arrays share the untyped NIL pool
// with everything that is not a built-in type.
Variant::Type pool_type_of(const QZScriptDataType &p_type) {
	if (p_type.kind != QZScriptDataType::BUILTIN) {
		return Variant::NIL;
	}
	const Variant::Type type = p_type.builtin_type;
	if (type <= Variant::RID || type == Variant::CALLABLE || type == Variant::SIGNAL) {
		return type;
	}
	return Variant::NIL;
}
} // namespace

// Without a language singleton nothing is tracked. The answer has to stay the same while a
// generator is in use, because start_block pushes to debug_scope_stack and end_block pops from it
// under separate calls of this method.
bool QZScriptByteCodeGenerator::track_locals() const {
	const QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	return language && language->track_local_variables;
}

// Records an overflow instead of stopping; the writers go on, and write_end turns the recorded
// text into a null result. With a limit of 4, the indices 0 to 3 pass and 4 is the first to fail.
// A later overflow does not replace the first text.
void QZScriptByteCodeGenerator::check_index(uint32_t p_index, const char *p_what) {
	if (p_index >= operand_index_limit.load(std::memory_order_relaxed) && index_overflow.is_empty()) {
		index_overflow = vformat("Function \"%s\" has too many %s: an operand holds at most %d of them.", function ? String(function->name) : String(), p_what, int64_t(operand_index_limit.load()));
	}
}

// Gives each new pointer the next number and a known pointer its old one. The numbers therefore
// run from 0 to the map's size minus 1 without gaps, which is what fill_table needs to size its
// table and fill each slot.
int QZScriptByteCodeGenerator::table_index(HashMap<const void *, int> &p_map, const void *p_pointer) {
	if (const int *index = p_map.getptr(p_pointer)) {
		return *index;
	}
	const int index = p_map.size();
	p_map.insert(p_pointer, index);
	return index;
}

void QZScriptByteCodeGenerator::append_address(const Address &p_address) {
	switch (p_address.mode) {
		case Address::SELF:
			append(ADDR_STACK_SELF);
			break;
		case Address::CLASS:
			append(ADDR_STACK_CLASS);
			break;
		case Address::NIL:
			append(ADDR_STACK_NIL);
			break;
		case Address::MEMBER:
			check_index(p_address.address, "members");
			// The index is masked even when check_index has just recorded an overflow, so an
			// oversized index cannot spill into the kind bits while the writers carry on.
			append(int32_t(p_address.address & ADDR_MASK) | ADDR_MEMBER_BIT);
			break;
		case Address::CONSTANT:
			check_index(p_address.address, "constants");
			append(int32_t(p_address.address & ADDR_MASK) | ADDR_CONSTANT_BIT);
			break;
		case Address::LOCAL_VARIABLE:
		case Address::FUNCTION_PARAMETER:
			check_index(p_address.address, "stack slots");
			append(int32_t(p_address.address & ADDR_MASK));
			break;
		case Address::TEMPORARY:
			// Temporaries live behind the last local, and the number of locals is not settled
			// until the function ends. The position of the word is remembered and -1 holds its
			// place until write_end fills in the slot.
			temporaries.write[p_address.address].operand_positions.push_back(int(code.size()));
			append(-1);
			break;
	}
}

void QZScriptByteCodeGenerator::append_operator_function(Variant::ValidatedOperatorEvaluator p_function) {
	// Function pointers are stored as const void * so that tables of different signatures can
	// share table_index; fill_table casts them back to the type of their own table.
	append(table_index(operator_func_map, reinterpret_cast<const void *>(p_function)));
}

void QZScriptByteCodeGenerator::append_method_bind(MethodBind *p_method) {
	append(table_index(method_bind_map, p_method));
}

// Call instructions name a result slot even when the caller wants no result, so a NIL target is
// replaced by a new temporary. Each writer calls cleanup after the instruction is written, when
// the position of the temporary's word has been recorded.
QZScriptByteCodeGenerator::CallTarget QZScriptByteCodeGenerator::get_call_target(const Address &p_target, Variant::Type p_type) {
	if (p_target.mode != Address::NIL) {
		return CallTarget{ p_target, false, this };
	}
	const QZScriptDataType type = p_type != Variant::NIL ? QZScriptDataType::builtin(p_type) : QZScriptDataType();
	const uint32_t index = add_temporary(type);
	return CallTarget{ Address(Address::TEMPORARY, index, type), true, this };
}

// p_address is the position of the jump's operand word, not of its opcode. The target becomes the
// next word to be written, so call this after emitting whatever the jump has to skip.
void QZScriptByteCodeGenerator::patch_jump(int p_address) {
	code[p_address] = int32_t(code.size());
}

// ---- Declarations, scopes, temporaries and tables.

uint32_t QZScriptByteCodeGenerator::add_parameter(const StringName &p_name, bool p_is_optional, const QZScriptDataType &p_type) {
	// A parameter is a local as well, so parameters must be declared before other locals to get
	// the slots right after the fixed ones. The default count kept here is provisional:
	// start_default_arguments tests it for zero, and write_end replaces it with one derived from
	// the recorded entries.
	function->argument_count++;
	function->argument_types.push_back(p_type);
	if (p_is_optional) {
		function->default_argument_count++;
	}
	return add_local(p_name, p_type);
}

uint32_t QZScriptByteCodeGenerator::add_local(const StringName &p_name, const QZScriptDataType &p_type) {
	// A position kept for a typed local is skipped: an unnamed slot fills it while this scope lasts.
	while (typed_local_slots.has(FIXED_ADDRESSES_MAX + locals.size())) {
		StackSlot kept;
		kept.can_contain_object = false;
		locals.push_back(kept);
	}
	const int position = FIXED_ADDRESSES_MAX + locals.size();
	StackSlot slot;
	slot.type = p_type.builtin_type;
	slot.can_contain_object = p_type.can_contain_object();
	// True when the locals have not reached this depth before, so no earlier local used the slot.
	// It has to be read before max_locals is raised; keep_local_typed depends on it.
	slot.first_use = locals.size() >= max_locals;
	locals.push_back(slot);
	if (locals.size() > max_locals) {
		max_locals = locals.size();
	}
	scope_names[p_name] = position;
	if (track_locals()) {
		debug_scope_names[p_name] = position;
		QZScriptFunction::StackDebug record;
		record.line = current_line;
		record.slot = position;
		record.enters = true;
		record.identifier = p_name;
		stack_debug.push_back(record);
	}
	return uint32_t(position);
}

// The value goes into the common constant pool, so a local constant equal to a literal takes no
// second entry. write_end uses the remembered index to fill named_constants.
uint32_t QZScriptByteCodeGenerator::add_local_constant(const StringName &p_name, const Variant &p_value) {
	const uint32_t index = add_constant(p_value);
	local_constant_map[p_name] = int(index);
	return index;
}

// Equal values share an entry. The new index is the map's size before the insertion, which keeps
// the numbering dense, so write_end can resize the table to the map's size and place each value by
// its index.
uint32_t QZScriptByteCodeGenerator::add_constant(const Variant &p_value) {
	if (const int *index = constant_map.getptr(p_value)) {
		return uint32_t(*index);
	}
	const int index = constant_map.size();
	constant_map.insert(p_value, index);
	return uint32_t(index);
}

uint32_t QZScriptByteCodeGenerator::add_global_name(const StringName &p_name) {
	if (const int *index = global_name_map.getptr(p_name)) {
		return uint32_t(*index);
	}
	const int index = global_name_map.size();
	global_name_map.insert(p_name, index);
	return uint32_t(index);
}

// Reuses a free slot of the matching pool and makes a new one only when the pool is empty, so a
// pool grows no larger than the number of its temporaries alive at once. The result is an index
// into temporaries, not a stack slot.
uint32_t QZScriptByteCodeGenerator::add_temporary(const QZScriptDataType &p_type) {
	const Variant::Type pool_type = pool_type_of(p_type);
	List<int> &pool = temporaries_pool[pool_type];
	if (pool.is_empty()) {
		StackSlot slot;
		slot.type = pool_type;
		slot.can_contain_object = p_type.can_contain_object();
		pool.push_back(temporaries.size());
		temporaries.push_back(slot);
	}
	const int index = pool.front()->get();
	pool.pop_front();
	used_temporaries.push_back(index);
	return uint32_t(index);
}

// Releases the temporary added last, so temporaries have to be given back in the reverse order of
// their creation. The slot can be handed out again at once. If it may hold an object it is also
// queued, a single time, for clear_temporaries; otherwise the object would stay referenced until
// the slot is overwritten or the frame ends.
void QZScriptByteCodeGenerator::pop_temporary() {
	CHECK_FAIL(used_temporaries.is_empty());
	const int index = used_temporaries.back()->get();
	const StackSlot &slot = temporaries[index];
	if (slot.can_contain_object && temporaries_to_clear.find(index) < 0) {
		temporaries_to_clear.push_back(index);
	}
	temporaries_pool[slot.type].push_back(index);
	used_temporaries.pop_back();
}

// Writes instructions that reset the queued slots. None of them may be in use again at this point,
// since clearing would wipe a live value, so the natural place for this call is the end of a
// statement.
void QZScriptByteCodeGenerator::clear_temporaries() {
	for (int index : temporaries_to_clear) {
		if (temporaries[index].can_contain_object) {
			clear_address(Address(Address::TEMPORARY, uint32_t(index)));
		}
	}
	temporaries_to_clear.clear();
}

// Resets a slot to the empty value of its type and not simply to null, so that a typed variable
// stays typed: an int becomes 0, and a typed array becomes an empty array with the same element
// type. Types that are not built-in get null.
void QZScriptByteCodeGenerator::clear_address(const Address &p_address) {
	const QZScriptDataType &type = p_address.type;
	if (type.kind == QZScriptDataType::BUILTIN) {
		switch (type.builtin_type) {
			case Variant::NIL:
			case Variant::OBJECT:
				write_assign_null(p_address);
				break;
			case Variant::BOOL:
				write_assign_false(p_address);
				break;
			case Variant::ARRAY:
				if (type.has_container_element_types()) {
					write_construct_typed_array(p_address, type.get_container_element_type(0), Vector<Address>());
				} else {
					write_construct(p_address, type.builtin_type, Vector<Address>());
				}
				break;
			case Variant::DICTIONARY:
				if (type.has_container_element_types()) {
					write_construct_typed_dictionary(p_address, type.get_container_element_type_or_variant(0), type.get_container_element_type_or_variant(1), Vector<Address>());
				} else {
					write_construct(p_address, type.builtin_type, Vector<Address>());
				}
				break;
			default:
				write_construct(p_address, type.builtin_type, Vector<Address>());
				break;
		}
	} else {
		write_assign_null(p_address);
	}
	// The slot no longer holds a value from an ended scope. The mode is tested because a
	// temporary's address is an index into temporaries and could be mistaken for the number of a
	// local's slot.
	if (p_address.mode == Address::LOCAL_VARIABLE) {
		dirty_locals.erase(int(p_address.address));
	}
}

// A slot is dirty from the moment end_block drops its local until clear_address resets it. In
// between it still holds the old value, which a new variable declared there without an initial
// value would show.
bool QZScriptByteCodeGenerator::is_local_dirty(const Address &p_address) const {
	CHECK_FAIL_V(p_address.mode != Address::LOCAL_VARIABLE, false);
	return dirty_locals.has(int(p_address.address));
}

// Tries to reserve the local's slot for int or float for the rest of the function. True means that
// the slot is reserved for exactly this type, now or by an earlier call; false leaves the variable
// an ordinary local. A reserved slot is avoided by add_local and set up with its type through
// write_end.
bool QZScriptByteCodeGenerator::keep_local_typed(const Address &p_local) {
	const QZScriptDataType &type = p_local.type;
	if (p_local.mode != Address::LOCAL_VARIABLE || type.kind != QZScriptDataType::BUILTIN || (type.builtin_type != Variant::INT && type.builtin_type != Variant::FLOAT) || type.has_container_element_types()) {
		return false;
	}
	const int position = int(p_local.address);
	if (const Variant::Type *kept = typed_local_slots.getptr(position)) {
		return *kept == type.builtin_type;
	}
	const int index = position - FIXED_ADDRESSES_MAX;
	// The local must still be open and must be the first one in its slot, because code written
	// earlier for another local may have left a different type there.
	if (index < 0 || index >= locals.size() || !locals[index].first_use) {
		return false;
	}
	typed_local_slots.insert(position, type.builtin_type);
	return true;
}

void QZScriptByteCodeGenerator::start_default_arguments() {
	// The entry recorded here is the start of the first default value's code, used when all
	// defaults are needed. write_assign_default_parameter adds one entry after each assignment, so
	// n defaults make n + 1 entries.
	if (function->default_argument_count > 0) {
		append_opcode(OPCODE_JUMP_TO_DEFAULT_ARGUMENT);
		function->default_arguments.push_back(int32_t(code.size()));
	}
}

// Turns the order of writing into an order by the number of missing arguments. Two defaults with
// the entries 10, 16, 22 become 22, 16, 10: index 0 skips both assignments, index 1 runs the
// second one and index 2 runs both. The middle entry of an odd count stays where it is.
void QZScriptByteCodeGenerator::end_default_arguments() {
	LocalVector<int32_t> &entries = function->default_arguments;
	for (uint32_t i = 0, j = entries.size(); i + 1 < j; i++, j--) {
		std::swap(entries[i], entries[j - 1]);
	}
}

// Saves the number of open locals and a full copy of the name map, so that end_block can undo both
// new names and shadowed ones by putting the copy back. The debug map is emptied instead, as it
// holds just the names of the current block.
void QZScriptByteCodeGenerator::start_block() {
	scope_local_counts.push_back(locals.size());
	scope_stack.push_back(scope_names);
	if (track_locals()) {
		debug_scope_stack.push_back(debug_scope_names);
		debug_scope_names.clear();
	}
}

void QZScriptByteCodeGenerator::end_block() {
	const int count = scope_local_counts.back()->get();
	scope_local_counts.pop_back();
	scope_names = scope_stack.back()->get();
	scope_stack.pop_back();
	// These slots stay in the frame and will be handed out again with their old values, so they
	// are marked before the resize loses track of how many there were.
	for (int i = count; i < locals.size(); i++) {
		dirty_locals.insert(FIXED_ADDRESSES_MAX + i);
	}
	locals.resize(count);
	if (track_locals()) {
		// Each record carries the name and slot that add_local stored when the variable came into
		// view, now with enters false, so the two together bound the stretch in which the name is
		// visible.
		for (const KeyValue<StringName, int> &entry : debug_scope_names) {
			QZScriptFunction::StackDebug record;
			record.line = current_line;
			record.slot = entry.value;
			record.enters = false;
			record.identifier = entry.key;
			stack_debug.push_back(record);
		}
		debug_scope_names = debug_scope_stack.back()->get();
		debug_scope_stack.pop_back();
	}
}

// Creates the function the other writers fill, so it has to come before add_parameter and before
// any writer that touches function. The generator owns the object until write_end succeeds.
void QZScriptByteCodeGenerator::write_start(QZScript *p_script, const StringName &p_function_name, bool p_static, Variant p_rpc_config, const QZScriptDataType &p_return_type) {
	function = memnew(QZScriptFunction);
	function->name = p_function_name;
	function->script = p_script;
	function->source = p_script ? StringName(p_script->source_path) : StringName();
	function->is_static = p_static;
	function->return_type = p_return_type;
	function->rpc_config = p_rpc_config;
	function->argument_count = 0;
}

void QZScriptByteCodeGenerator::set_initial_line(int p_line) {
	function->initial_line = p_line;
}

namespace {
// Inverts a pointer-to-index map into a table that instructions index. The indices are dense, so
// no slot is left unwritten after the resize. T must be the pointer type the keys were cast from.
template <typename T>
void fill_table(LocalVector<T> &r_table, const HashMap<const void *, int> &p_map) {
	r_table.resize(p_map.size());
	for (const KeyValue<const void *, int> &entry : p_map) {
		r_table[entry.value] = reinterpret_cast<T>(const_cast<void *>(entry.key));
	}
}
} // namespace

QZScriptFunction *QZScriptByteCodeGenerator::write_end() {
	// Written before the code is copied, so it is part of what is handed over. It also gives jumps
	// patched to the very end of the body an instruction to land on.
	append_opcode(OPCODE_END);

	// Kept typed locals start as their type's zero value, like the typed temporaries.
	for (const KeyValue<int, Variant::Type> &entry : typed_local_slots) {
		function->temporaries.push_back(Pair<int, Variant::Type>(entry.key, entry.value));
	}
	// The frame holds the fixed slots, then as many locals as were open at the deepest point, then
	// the temporaries. With 4 locals and 3 temporaries, the temporaries take FIXED_ADDRESSES_MAX +
	// 4 to FIXED_ADDRESSES_MAX + 6, and stack_size becomes FIXED_ADDRESSES_MAX + 7.
	const int temporaries_base = max_locals + FIXED_ADDRESSES_MAX;
	function->first_temporary_slot = temporaries_base;
	// append_address could not check temporaries because their slots were unknown, so the highest
	// slot is tested here for all of them. The conditional keeps a negative number from turning
	// into a huge unsigned one.
	check_index(uint32_t(temporaries_base + temporaries.size() - 1 < 0 ? 0 : temporaries_base + temporaries.size() - 1), "stack slots");
	for (int t = 0; t < temporaries.size(); t++) {
		const int position = temporaries_base + t;
		// Replaces the -1 words left by append_address. This has to happen before the code is
		// copied into the function.
		for (int operand : temporaries[t].operand_positions) {
			code[operand] = position;
		}
		if (temporaries[t].type != Variant::NIL) {
			function->temporaries.push_back(Pair<int, Variant::Type>(position, temporaries[t].type));
		}
	}

	if (!constant_map.is_empty()) {
		function->constants.resize(constant_map.size());
		for (const KeyValue<Variant, int> &entry : constant_map) {
			function->constants[entry.value] = entry.key;
		}
		// The named constants take their values from the table just filled. With an empty constant
		// map there are none to copy, because add_local_constant puts each value in both maps.
		for (const KeyValue<StringName, int> &entry : local_constant_map) {
			function->named_constants[entry.key] = function->constants[entry.value];
		}
	}
	if (!global_name_map.is_empty()) {
		function->global_names.resize(global_name_map.size());
		for (const KeyValue<StringName, int> &entry : global_name_map) {
			function->global_names[entry.value] = entry.key;
		}
	}
	function->code = code;
	// There is one entry more than there are defaults, hence the minus one. A function without
	// defaults has no entry at all, since start_default_arguments pushes nothing for it.
	function->default_argument_count = function->default_arguments.is_empty() ? 0 : int(function->default_arguments.size()) - 1;

	fill_table(function->operator_evaluators, operator_func_map);
	fill_table(function->setters, setters_map);
	fill_table(function->getters, getters_map);
	fill_table(function->keyed_setters, keyed_setters_map);
	fill_table(function->keyed_getters, keyed_getters_map);
	fill_table(function->indexed_setters, indexed_setters_map);
	fill_table(function->indexed_getters, indexed_getters_map);
	fill_table(function->builtin_methods, builtin_method_map);
	fill_table(function->constructors, constructors_map);
	fill_table(function->utilities, utilities_map);
	fill_table(function->script_utilities, script_utilities_map);
	fill_table(function->native_methods, method_bind_map);
	fill_table(function->lambdas, lambda_map);
	// The lambdas now belong to this function; nothing else may delete them.
	if (track_locals()) {
		function->stack_debug = stack_debug;
	}
	function->stack_size = temporaries_base + temporaries.size();
	function->instruction_args_size = max_call_arguments;

	// On this path finished stays false, so the destructor still owns the function and deletes it
	// after the caller has received null.
	if (!index_overflow.is_empty()) {
		// A word could not hold one of the operands: the function cannot run as written.
		ERROR_MSG(index_overflow);
		return nullptr;
	}
#ifndef NDEBUG
	// A malformed result is reported but still returned, so this check informs whoever works on
	// the generator and does not change what the caller gets.
	Vector<String> problems;
	if (!QZScriptByteCodeVerifier::verify(function, &problems)) {
		for (const String &problem : problems) {
			ERROR_MSG("Generated byte code of \"" + String(function->name) + "\" is malformed: " + problem);
		}
	}
#endif
	// From here on the caller owns the function and the destructor leaves it alone.
	finished = true;
	return function;
}

QZScriptByteCodeGenerator::~QZScriptByteCodeGenerator() {
	if (!finished && function) {
		memdelete(function);
	}
}

// ---- Operators, assignment, conversion, type tests and member access.

Variant QZScriptByteCodeGenerator::script_constant(const QZScriptDataType &p_type) {
	// The counted reference is preferred because the constant then keeps the script alive. If both
	// fields are empty, the constant is a null object.
	if (p_type.script_type_ref.is_valid()) {
		return Variant(p_type.script_type_ref);
	}
	return Variant(static_cast<Object *>(p_type.script_type));
}

Variant QZScriptByteCodeGenerator::native_class_constant(const StringName &p_class) const {
	// A class registered in the language's globals yields the value stored there, so repeated
	// casts or assignments to it end in one entry of the constant pool.
	if (const QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		if (const int *index = language->globals.getptr(p_class)) {
			return language->global_array[*index];
		}
	}
	// Without a registered global the class still needs a value that names it.
	return Variant(Ref<QZScriptNativeClass>(memnew(QZScriptNativeClass(p_class))));
}

// The script constant and the type and name words are written by separate calls because the layout
// groups them: a typed dictionary puts both script constants first, then the key's type and name,
// then the value's.
void QZScriptByteCodeGenerator::append_element_operands(const QZScriptDataType &p_element, bool p_script_only) {
	if (p_script_only) {
		append_constant(script_constant(p_element));
		return;
	}
	append(int32_t(p_element.builtin_type));
	append_name(p_element.native_type);
}

// VARIANT_MAX stands for an address that is not a temporary, because NIL already means an untyped
// temporary.
Variant::Type QZScriptByteCodeGenerator::temporary_slot_type(const Address &p_address) const {
	return p_address.mode == Address::TEMPORARY ? temporaries[p_address.address].type : Variant::VARIANT_MAX;
}

// Validated calls write their result straight into the storage of the target, which therefore has
// to hold a value of the result type beforehand. The adjustment must be emitted ahead of the call;
// a temporary taken from the right pool needs none.
void QZScriptByteCodeGenerator::adjust_result_type(const Address &p_target, Variant::Type p_type) {
	if (p_target.mode == Address::TEMPORARY && temporaries[p_target.address].type != p_type) {
		write_type_adjust(p_target, p_type);
	}
}

// The adjust opcodes have to follow the order of the Variant types starting with BOOL, which is 1.
// INT is 2 and so gives OPCODE_TYPE_ADJUST_BOOL + 1. NIL has no such opcode and writes nothing.
void QZScriptByteCodeGenerator::write_type_adjust(const Address &p_target, Variant::Type p_new_type) {
	if (p_new_type <= Variant::NIL || p_new_type >= Variant::VARIANT_MAX) {
		return;
	}
	append_opcode(OPCODE_TYPE_ADJUST_BOOL + (int32_t(p_new_type) - 1));
	append_address(p_target);
}

// Chooses the evaluator now, from the operand types, when p_allow_validated says these are
// certain; otherwise the operator number is stored and resolved at run time. Both forms take the
// operands in the order left, right, target.
void QZScriptByteCodeGenerator::write_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left, const Address &p_right, bool p_allow_validated) {
	if (p_allow_validated && !is_general_instructions_only()) {
		const Variant::Type left = p_left.type.builtin_type;
		// A unary operator passes an empty right address. Its evaluator is registered under NIL as
		// the right type, so NIL is used whatever type the address carries.
		const Variant::Type right = p_right.mode == Address::NIL ? Variant::NIL : p_right.type.builtin_type;
		const Variant::ValidatedOperatorEvaluator evaluator = Variant::get_validated_operator_evaluator(p_operator, left, right);
		// No validated evaluator for the pair: the general form keeps the program safe.
		if (evaluator) {
			adjust_result_type(p_target, Variant::get_operator_return_type(p_operator, left, right));
			append_opcode(OPCODE_OPERATOR_VALIDATED);
			append_address(p_left);
			append_address(p_right);
			append_address(p_target);
			append_operator_function(evaluator);
			return;
		}
	}
	append_opcode(OPCODE_OPERATOR);
	append_address(p_left);
	append_address(p_right);
	append_address(p_target);
	append(int32_t(p_operator));
	// The number of these words is part of the instruction's length and has to agree with its
	// shape; otherwise the next instruction would be looked for at the wrong position.
	for (int i = 0; i < 4; i++) {
		append(0); // The inline cache, filled at run time.
	}
}

void QZScriptByteCodeGenerator::write_unary_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left_operand) {
	write_operator(p_target, p_operator, p_left_operand, Address(), is_known_builtin(p_left_operand));
}

void QZScriptByteCodeGenerator::write_binary_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left_operand, const Address &p_right_operand) {
	bool validated = is_known_builtin(p_left_operand) && is_known_builtin(p_right_operand);
	if (validated && (p_operator == Variant::OP_DIVIDE || p_operator == Variant::OP_MODULE)) {
		// Integer division and remainder keep the run-time checks of the general path.
		const Variant::Type left = p_left_operand.type.builtin_type;
		const Variant::Type right = p_right_operand.type.builtin_type;
		// An int divided by an int stays general because the divisor may be zero, while an int
		// divided by a float can be validated, as floating-point division by zero has a defined
		// result. A remainder with an int on the left stays general whatever the right type is.
		if (left == Variant::INT && (right == Variant::INT || p_operator == Variant::OP_MODULE)) {
			validated = false;
		}
		// Integer vectors divide each component as an integer, so they meet the same zero divisor,
		// both with a single int and with a vector of their own type.
		if ((left == Variant::VECTOR2I || left == Variant::VECTOR3I || left == Variant::VECTOR4I) && (right == Variant::INT || right == left)) {
			validated = false;
		}
	}
	write_operator(p_target, p_operator, p_left_operand, p_right_operand, validated);
}

// Serves type tests, casts, converting assignments and typed returns. The kind of p_type selects
// one opcode of the family, the operands follow in the caller's order, and words describing the
// type come last. False is returned before anything is written, so a caller can emit a fallback in
// its place.
bool QZScriptByteCodeGenerator::write_typed(const TypedOpcodes &p_opcodes, std::initializer_list<Address> p_operands, const QZScriptDataType &p_type, bool p_native_by_name) {
	int32_t opcode = -1;
	switch (p_type.kind) {
		case QZScriptDataType::BUILTIN:
			opcode = is_typed_array(p_type) ? p_opcodes.array : is_typed_dictionary(p_type) ? p_opcodes.dictionary : -1;
			// A family without container forms has -1 for them, and a typed container then uses
			// the built-in opcode.
			if (opcode < 0) {
				opcode = p_opcodes.builtin;
			}
			break;
		case QZScriptDataType::NATIVE:
			opcode = p_opcodes.native;
			break;
		case QZScriptDataType::SCRIPT:
		case QZScriptDataType::QZSCRIPT:
			opcode = p_opcodes.script;
			break;
		default:
			return false;
	}
	append_opcode(opcode);
	for (const Address &operand : p_operands) {
		append_address(operand);
	}
	// The opcode is compared here and not the kind, so a typed array that is cast as a plain Array
	// takes the built-in branch and gets a single type word. The opcodes of one family that are
	// not -1 therefore have to differ from each other.
	if (opcode == p_opcodes.array) {
		const QZScriptDataType element = p_type.get_container_element_type(0);
		append_element_operands(element, true);
		append_element_operands(element, false);
	} else if (opcode == p_opcodes.dictionary) {
		const QZScriptDataType key = p_type.get_container_element_type_or_variant(0);
		const QZScriptDataType value = p_type.get_container_element_type_or_variant(1);
		append_element_operands(key, true);
		append_element_operands(value, true);
		append_element_operands(key, false);
		append_element_operands(value, false);
	} else if (opcode == p_opcodes.builtin) {
		append(int32_t(p_type.builtin_type));
	} else if (opcode == p_opcodes.native) {
		// Type tests carry the class as a name, whereas casts, assignments and returns carry the
		// class value itself as a constant address.
		if (p_native_by_name) {
			append_name(p_type.native_type);
		} else {
			append_constant(native_class_constant(p_type.native_type));
		}
	} else {
		append_constant(script_constant(p_type));
	}
	return true;
}

void QZScriptByteCodeGenerator::write_type_test(const Address &p_target, const Address &p_source, const QZScriptDataType &p_type) {
	static constexpr TypedOpcodes opcodes = { OPCODE_TYPE_TEST_ARRAY, OPCODE_TYPE_TEST_DICTIONARY, OPCODE_TYPE_TEST_BUILTIN, OPCODE_TYPE_TEST_NATIVE, OPCODE_TYPE_TEST_SCRIPT };
	if (!write_typed(opcodes, { p_target, p_source }, p_type, true)) {
		ERROR_MSG("Compiler bug: unresolved type in type test.");
		// The code that follows will read a bool from the target, so it gets one even though the
		// test could not be written.
		write_assign_false(p_target);
	}
}

void QZScriptByteCodeGenerator::write_cast(const Address &p_target, const Address &p_source, const QZScriptDataType &p_type) {
	// Casts have no container forms: a typed Array or Dictionary casts as its built-in type.
	static constexpr TypedOpcodes opcodes = { -1, -1, OPCODE_CAST_TO_BUILTIN, OPCODE_CAST_TO_NATIVE, OPCODE_CAST_TO_SCRIPT };
	// Casts put the source before the target, the other way round from type tests and typed
	// assignments.
	write_typed(opcodes, { p_source, p_target }, p_type, false);
}

// Goes from the narrowest form to the widest: an indexed getter for a known int index, then a
// keyed getter, then the general instruction. A lookup gives null for a type without that kind of
// access, and the next form is tried.
void QZScriptByteCodeGenerator::write_get(const Address &p_target, const Address &p_index, const Address &p_source) {
	if (is_known_builtin(p_source) && !is_general_instructions_only()) {
		const Variant::Type type = p_source.type.builtin_type;
		if (is_known_builtin(p_index) && p_index.type.builtin_type == Variant::INT) {
			if (Variant::ValidatedIndexedGetter getter = Variant::get_member_validated_indexed_getter(type)) {
				append_opcode(OPCODE_GET_INDEXED_VALIDATED);
				append_address(p_source);
				append_address(p_index);
				append_address(p_target);
				append(table_index(indexed_getters_map, reinterpret_cast<const void *>(getter)));
				return;
			}
		}
		if (Variant::ValidatedKeyedGetter getter = Variant::get_member_validated_keyed_getter(type)) {
			append_opcode(OPCODE_GET_KEYED_VALIDATED);
			append_address(p_source);
			append_address(p_index);
			append_address(p_target);
			append(table_index(keyed_getters_map, reinterpret_cast<const void *>(getter)));
			return;
		}
	}
	append_opcode(OPCODE_GET_KEYED);
	append_address(p_source);
	append_address(p_index);
	append_address(p_target);
}

void QZScriptByteCodeGenerator::write_set(const Address &p_target, const Address &p_index, const Address &p_source) {
	if (is_known_builtin(p_target) && !is_general_instructions_only()) {
		const Variant::Type type = p_target.type.builtin_type;
		const Variant::Type element = Variant::get_indexed_element_type(type);
		// The indexed setter reads the source as the element type without converting it, so the
		// types have to be equal. Storing an int in a PackedFloat32Array does not qualify, because
		// its element type is float. An element type of NIL gives nothing to compare with and
		// rules the form out as well.
		if (is_known_builtin(p_index) && p_index.type.builtin_type == Variant::INT && element != Variant::NIL && is_known_builtin(p_source) && p_source.type.builtin_type == element) {
			if (Variant::ValidatedIndexedSetter setter = Variant::get_member_validated_indexed_setter(type)) {
				append_opcode(OPCODE_SET_INDEXED_VALIDATED);
				append_address(p_target);
				append_address(p_index);
				append_address(p_source);
				append(table_index(indexed_setters_map, reinterpret_cast<const void *>(setter)));
				return;
			}
		}
		if (Variant::ValidatedKeyedSetter setter = Variant::get_member_validated_keyed_setter(type)) {
			append_opcode(OPCODE_SET_KEYED_VALIDATED);
			append_address(p_target);
			append_address(p_index);
			append_address(p_source);
			append(table_index(keyed_setters_map, reinterpret_cast<const void *>(setter)));
			return;
		}
	}
	append_opcode(OPCODE_SET_KEYED);
	append_address(p_target);
	append_address(p_index);
	append_address(p_source);
}

// With a known built-in source, a member such as the x of a Vector2 is resolved now and becomes a
// table index. When no getter is found, the name is stored and looked up at run time.
void QZScriptByteCodeGenerator::write_get_named(const Address &p_target, const StringName &p_name, const Address &p_source) {
	if (is_known_builtin(p_source) && !is_general_instructions_only()) {
		if (Variant::ValidatedGetter getter = Variant::get_member_validated_getter(p_source.type.builtin_type, p_name)) {
			append_opcode(OPCODE_GET_NAMED_VALIDATED);
			append_address(p_source);
			append_address(p_target);
			append(table_index(getters_map, reinterpret_cast<const void *>(getter)));
			return;
		}
	}
	append_opcode(OPCODE_GET_NAMED);
	append_address(p_source);
	append_address(p_target);
	append_name(p_name);
}

void QZScriptByteCodeGenerator::write_set_named(const Address &p_target, const StringName &p_name, const Address &p_source) {
	if (is_known_builtin(p_target) && is_known_builtin(p_source) && !is_general_instructions_only()) {
		const Variant::Type member_type = Variant::get_member_type(p_target.type.builtin_type, p_name);
		Variant::ValidatedSetter setter = Variant::get_member_validated_setter(p_target.type.builtin_type, p_name);
		// The validated setter does not convert, so the member type and the source type must be
		// equal. Assigning a float to the x of a Vector2 can take this path; assigning an int goes
		// through the general form, which converts it.
		if (setter && member_type != Variant::NIL && member_type == p_source.type.builtin_type) {
			append_opcode(OPCODE_SET_NAMED_VALIDATED);
			append_address(p_target);
			append_address(p_source);
			append(table_index(setters_map, reinterpret_cast<const void *>(setter)));
			return;
		}
	}
	append_opcode(OPCODE_SET_NAMED);
	append_address(p_target);
	append_address(p_source);
	append_name(p_name);
}

void QZScriptByteCodeGenerator::write_set_member(const Address &p_value, const StringName &p_name) {
	append_opcode(OPCODE_SET_MEMBER);
	append_address(p_value);
	append_name(p_name);
}

void QZScriptByteCodeGenerator::write_get_member(const Address &p_target, const StringName &p_name) {
	append_opcode(OPCODE_GET_MEMBER);
	append_address(p_target);
	append_name(p_name);
}

// The words are the value, the class and the index; the getter has its target in the value's
// place. p_index is a plain word without address encoding, so operand_index_limit does not apply
// to it.
void QZScriptByteCodeGenerator::write_set_static_variable(const Address &p_value, const Address &p_class, int p_index) {
	append_opcode(OPCODE_SET_STATIC_VARIABLE);
	append_address(p_value);
	append_address(p_class);
	append(p_index);
}

void QZScriptByteCodeGenerator::write_get_static_variable(const Address &p_target, const Address &p_class, int p_index) {
	append_opcode(OPCODE_GET_STATIC_VARIABLE);
	append_address(p_target);
	append_address(p_class);
	append(p_index);
}

// Decides from the static types whether a plain copy will do. Typed containers go through the
// conversion even when both types match, and an int assigned to a float variable is converted to
// float. A source of unknown type is copied as it is, so a caller that needs it checked has to use
// write_assign_with_conversion.
void QZScriptByteCodeGenerator::write_assign(const Address &p_target, const Address &p_source) {
	if (is_typed_array(p_target.type) || is_typed_dictionary(p_target.type)) {
		write_assign_with_conversion(p_target, p_source);
		return;
	}
	if (is_known_builtin(p_target) && is_known_builtin(p_source) && p_source.type.builtin_type != p_target.type.builtin_type) {
		append_opcode(OPCODE_ASSIGN_TYPED_BUILTIN);
		append_address(p_target);
		append_address(p_source);
		append(int32_t(p_target.type.builtin_type));
		return;
	}
	append_opcode(OPCODE_ASSIGN);
	append_address(p_target);
	append_address(p_source);
}

// The target's type alone selects the instruction; the source's type is not consulted, which makes
// this the form to use when that type is unknown.
void QZScriptByteCodeGenerator::write_assign_with_conversion(const Address &p_target, const Address &p_source) {
	static constexpr TypedOpcodes opcodes = { OPCODE_ASSIGN_TYPED_ARRAY, OPCODE_ASSIGN_TYPED_DICTIONARY, OPCODE_ASSIGN_TYPED_BUILTIN, OPCODE_ASSIGN_TYPED_NATIVE, OPCODE_ASSIGN_TYPED_SCRIPT };
	if (!write_typed(opcodes, { p_target, p_source }, p_target.type, false)) {
		ERROR_MSG("Compiler bug: unresolved assign.");
		append_opcode(OPCODE_ASSIGN);
		append_address(p_target);
		append_address(p_source);
	}
}

void QZScriptByteCodeGenerator::write_assign_null(const Address &p_target) {
	append_opcode(OPCODE_ASSIGN_NULL);
	append_address(p_target);
}

void QZScriptByteCodeGenerator::write_assign_true(const Address &p_target) {
	append_opcode(OPCODE_ASSIGN_TRUE);
	append_address(p_target);
}

void QZScriptByteCodeGenerator::write_assign_false(const Address &p_target) {
	append_opcode(OPCODE_ASSIGN_FALSE);
	append_address(p_target);
}

void QZScriptByteCodeGenerator::write_assign_default_parameter(const Address &p_dst, const Address &p_src, bool p_use_conversion) {
	if (p_use_conversion) {
		write_assign_with_conversion(p_dst, p_src);
	} else {
		write_assign(p_dst, p_src);
	}
	// This is where execution starts when this parameter was passed and the next default is the
	// first one needed. Defaults must be written in parameter order, between
	// start_default_arguments and end_default_arguments, for the reversed list to fit.
	function->default_arguments.push_back(int32_t(code.size()));
}

void QZScriptByteCodeGenerator::write_load_global(const Address &p_target, int p_index) {
	append_opcode(OPCODE_LOAD_GLOBAL);
	append_address(p_target);
	append(p_index);
}

void QZScriptByteCodeGenerator::write_load_named_global(const Address &p_target, const StringName &p_name) {
	append_opcode(OPCODE_LOAD_NAMED_GLOBAL);
	append_address(p_target);
	append_name(p_name);
}

// ---- Calls, construction, lambdas and await.

void QZScriptByteCodeGenerator::write_counted(int32_t p_opcode, const Vector<Address> &p_arguments, std::initializer_list<Address> p_more, std::initializer_list<int32_t> p_trailing) {
	// The common layout of calls, constructions and lambdas is opcode, number of addresses,
	// arguments, further addresses such as base and target, then plain words. The stored number
	// has to include the further addresses, because readers find the plain words by skipping that
	// many.
	append_opcode_and_argcount(p_opcode, p_arguments.size() + int(p_more.size()));
	for (const Address &argument : p_arguments) {
		append_address(argument);
	}
	for (const Address &address : p_more) {
		append_address(address);
	}
	for (int32_t word : p_trailing) {
		append(word);
	}
}

// Puts a value into the constant pool and wraps its index as an address, so that it can travel
// among the counted addresses of an instruction.
QZScriptCodeGenerator::Address QZScriptByteCodeGenerator::constant_address(const Variant &p_value) {
	return Address(Address::CONSTANT, add_constant(p_value));
}

// The order matters: the target needs a slot before the instruction can name it, and that slot may
// be given back only after the instruction is complete.
void QZScriptByteCodeGenerator::write_call_general(int32_t p_opcode, const Address &p_target, const Address &p_base, const StringName &p_name, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	write_counted(p_opcode, p_arguments, { p_base, target.target }, { int32_t(p_arguments.size()), int32_t(add_global_name(p_name)) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_call(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	// The opcode depends on the target the caller passed, not on the temporary that may replace
	// it. Both forms have the same operands, so an unused result still has a slot in the
	// instruction.
	write_call_general(p_target.mode == Address::NIL ? OPCODE_CALL : OPCODE_CALL_RETURN, p_target, p_base, p_function_name, p_arguments);
}

void QZScriptByteCodeGenerator::write_call_script_function(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	write_call(p_target, p_base, p_function_name, p_arguments);
}

void QZScriptByteCodeGenerator::write_call_async(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	write_call_general(OPCODE_CALL_ASYNC, p_target, p_base, p_function_name, p_arguments);
}

void QZScriptByteCodeGenerator::write_call_self(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	write_call(p_target, Address(Address::SELF), p_function_name, p_arguments);
}

void QZScriptByteCodeGenerator::write_call_self_async(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	write_call_async(p_target, Address(Address::SELF), p_function_name, p_arguments);
}

// Unlike the other calls by name, this one writes no base address, and it uses one opcode whether
// or not the result is wanted.
void QZScriptByteCodeGenerator::write_super_call(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	write_counted(OPCODE_CALL_SUPER, p_arguments, { target.target }, { int32_t(p_arguments.size()), int32_t(add_global_name(p_function_name)) });
	target.cleanup();
}

namespace {
// The argument match rule of validated built-in methods and utility functions.
template <typename TypeOf>
bool arguments_match(const Vector<QZScriptCodeGenerator::Address> &p_arguments, int p_declared_count, TypeOf p_type_of) {
	// Validated functions read their arguments without checking or converting them, so count and
	// types must match exactly. An int passed where a float is declared fails here and leads to
	// the general call. A parameter declared as NIL accepts any value and has no single type to
	// match, so it fails as well.
	if (p_arguments.size() != p_declared_count) {
		return false;
	}
	for (int i = 0; i < p_arguments.size(); i++) {
		const Variant::Type declared = p_type_of(i);
		if (declared == Variant::NIL || p_arguments[i].type.kind != QZScriptDataType::BUILTIN || p_arguments[i].type.builtin_type != declared) {
			return false;
		}
	}
	return true;
}
} // namespace

void QZScriptByteCodeGenerator::write_call_utility(const Address &p_target, const StringName &p_function, const Vector<Address> &p_arguments) {
	// The function's existence is tested before its properties are asked for. A call such as
	// sin(1.0) can be validated, while sin(1) passes an int for a float parameter and takes the
	// general path.
	const bool validated = !is_general_instructions_only() && Variant::has_utility_function(p_function) && !Variant::is_utility_function_vararg(p_function) &&
			arguments_match(p_arguments, Variant::get_utility_function_argument_count(p_function), [&](int i) { return Variant::get_utility_function_argument_type(p_function, i); });
	if (validated) {
		const Variant::Type result = Variant::has_utility_function_return_value(p_function) ? Variant::get_utility_function_return_type(p_function) : Variant::NIL;
		// With the result type given, an unused result takes a temporary from that type's pool
		// where it has one, and then needs no adjustment. A function without a return value gives
		// NIL: the slot is still named in the instruction, and no adjustment is written.
		CallTarget target = get_call_target(p_target, result);
		adjust_result_type(target.target, result);
		write_counted(OPCODE_CALL_UTILITY_VALIDATED, p_arguments, { target.target }, { int32_t(p_arguments.size()), table_index(utilities_map, reinterpret_cast<const void *>(Variant::get_validated_utility_function(p_function))) });
		target.cleanup();
		return;
	}
	CallTarget target = get_call_target(p_target);
	write_counted(OPCODE_CALL_UTILITY, p_arguments, { target.target }, { int32_t(p_arguments.size()), int32_t(add_global_name(p_function)) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_call_qzscript_utility(const Address &p_target, const StringName &p_function, const Vector<Address> &p_arguments) {
	// The lookup is loaded once, so that the null test and the call see the same pointer. An
	// unknown name still leaves null in the target for the code that reads it.
	const ScriptUtilityLookup lookup = script_utility_lookup.load();
	const QZScriptFunction::ScriptUtilityFunction utility = lookup ? lookup(p_function) : nullptr;
	if (!utility) {
		ERROR_MSG("Compiler bug: unknown language utility function \"" + String(p_function) + "\".");
		write_assign_null(p_target);
		return;
	}
	CallTarget target = get_call_target(p_target);
	write_counted(OPCODE_CALL_QZSCRIPT_UTILITY, p_arguments, { target.target }, { int32_t(p_arguments.size()), table_index(script_utilities_map, reinterpret_cast<const void *>(utility)) });
	target.cleanup();
}

// Handles instance and static methods of built-in types. When the arguments do not qualify for the
// validated form, an instance method becomes an ordinary call by name on its base. A static method
// has no base to look it up on, so its instruction carries the type as an extra word.
void QZScriptByteCodeGenerator::write_builtin_call(const Address &p_target, const Address &p_base, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments, bool p_is_static) {
	const bool validated = !is_general_instructions_only() && Variant::has_builtin_method(p_type, p_method) && !Variant::is_builtin_method_vararg(p_type, p_method) &&
			arguments_match(p_arguments, Variant::get_builtin_method_argument_count(p_type, p_method), [&](int i) { return Variant::get_builtin_method_argument_type(p_type, p_method, i); });
	if (validated) {
		const Variant::Type result = Variant::has_builtin_method_return_value(p_type, p_method) ? Variant::get_builtin_method_return_type(p_type, p_method) : Variant::NIL;
		CallTarget target = get_call_target(p_target, result);
		adjust_result_type(target.target, result);
		const int32_t method = table_index(builtin_method_map, reinterpret_cast<const void *>(Variant::get_validated_builtin_method(p_type, p_method)));
		// A static method puts an empty address in the place of the base, so the number of
		// addresses is the argument count plus 2 in both cases.
		write_counted(OPCODE_CALL_BUILTIN_TYPE_VALIDATED, p_arguments, { p_is_static ? Address() : p_base, target.target }, { int32_t(p_arguments.size()), method });
		target.cleanup();
		return;
	}
	if (!p_is_static) {
		write_call(p_target, p_base, p_method, p_arguments);
		return;
	}
	CallTarget target = get_call_target(p_target);
	write_counted(OPCODE_CALL_BUILTIN_STATIC, p_arguments, { target.target }, { int32_t(p_type), int32_t(add_global_name(p_method)), int32_t(p_arguments.size()) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_call_builtin_type(const Address &p_target, const Address &p_base, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments) {
	write_builtin_call(p_target, p_base, p_type, p_method, p_arguments, false);
}

void QZScriptByteCodeGenerator::write_call_builtin_type_static(const Address &p_target, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments) {
	write_builtin_call(p_target, Address(), p_type, p_method, p_arguments, true);
}

void QZScriptByteCodeGenerator::write_call_native_static(const Address &p_target, const StringName &p_class, const StringName &p_method, const Vector<Address> &p_arguments) {
	MethodBind *method = ClassDB::get_method(p_class, p_method);
	if (!method) {
		ERROR_MSG("Compiler bug: unknown static method \"" + String(p_class) + "." + String(p_method) + "\".");
		write_assign_null(p_target);
		return;
	}
	CallTarget target = get_call_target(p_target);
	// The trailing words are the method and then the count, the reverse of the other method calls;
	// the order has to agree with the shape of this instruction.
	write_counted(OPCODE_CALL_NATIVE_STATIC, p_arguments, { target.target }, { table_index(method_bind_map, method), int32_t(p_arguments.size()) });
	target.cleanup();
}

// A null p_base marks a static method and leaves the base address out. The choice between the two
// opcodes follows the method's own signature and not whether the caller wants the result.
void QZScriptByteCodeGenerator::write_method_bind_validated(int32_t p_return_opcode, int32_t p_no_return_opcode, const Address &p_target, const Address *p_base, MethodBind *p_method, const Vector<Address> &p_arguments) {
	const bool returns = p_method->has_return();
	const Variant::Type result = returns ? p_method->get_return_info().type : Variant::NIL;
	CallTarget target = get_call_target(p_target, result);
	if (returns) {
		adjust_result_type(target.target, result);
	}
	// Keeping the list in a variable keeps its elements alive to the end of the method, so both
	// branches can pass it on.
	const std::initializer_list<int32_t> trailing = { int32_t(p_arguments.size()), table_index(method_bind_map, p_method) };
	if (p_base) {
		write_counted(returns ? p_return_opcode : p_no_return_opcode, p_arguments, { *p_base, target.target }, trailing);
	} else {
		write_counted(returns ? p_return_opcode : p_no_return_opcode, p_arguments, { target.target }, trailing);
	}
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_call_native_static_validated(const Address &p_target, MethodBind *p_method, const Vector<Address> &p_arguments) {
	if (is_general_instructions_only()) {
		// The general writer starts from class and name and looks the method up again, so the bind
		// is taken apart here.
		write_call_native_static(p_target, p_method->get_instance_class(), p_method->get_name(), p_arguments);
		return;
	}
	write_method_bind_validated(OPCODE_CALL_NATIVE_STATIC_VALIDATED_RETURN, OPCODE_CALL_NATIVE_STATIC_VALIDATED_NO_RETURN, p_target, nullptr, p_method, p_arguments);
}

void QZScriptByteCodeGenerator::write_call_method_bind(const Address &p_target, const Address &p_base, MethodBind *p_method, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	write_counted(p_target.mode == Address::NIL ? OPCODE_CALL_METHOD_BIND : OPCODE_CALL_METHOD_BIND_WITH_RESULT, p_arguments, { p_base, target.target }, { int32_t(p_arguments.size()), table_index(method_bind_map, p_method) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_call_method_bind_validated(const Address &p_target, const Address &p_base, MethodBind *p_method, const Vector<Address> &p_arguments) {
	if (is_general_instructions_only()) {
		write_call_method_bind(p_target, p_base, p_method, p_arguments);
		return;
	}
	write_method_bind_validated(OPCODE_CALL_METHOD_BIND_VALIDATED_RETURN, OPCODE_CALL_METHOD_BIND_VALIDATED_NO_RETURN, p_target, &p_base, p_method, p_arguments);
}

void QZScriptByteCodeGenerator::write_lambda(const Address &p_target, QZScriptFunction *p_function, const Vector<Address> &p_captures, bool p_use_self) {
	CallTarget target = get_call_target(p_target);
	// The captured variables are written as the counted arguments, and the lambda itself as an
	// index into the table that write_end builds from lambda_map.
	write_counted(p_use_self ? OPCODE_CREATE_SELF_LAMBDA : OPCODE_CREATE_LAMBDA, p_captures, { target.target }, { int32_t(p_captures.size()), table_index(lambda_map, p_function) });
	target.cleanup();
}

// Takes the first constructor whose argument types equal the known types of the arguments.
// Vector2(1.0, 2.0) finds the one taking two floats; Vector2(1, 2) finds none, and the general
// instruction sorts out the conversion at run time. Without arguments there is nothing unknown, so
// a constructor taking none can be chosen too.
void QZScriptByteCodeGenerator::write_construct(const Address &p_target, Variant::Type p_type, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	bool all_known = !is_general_instructions_only();
	for (const Address &argument : p_arguments) {
		all_known = all_known && is_known_builtin(argument);
	}
	int found = -1;
	if (all_known) {
		const int count = Variant::get_constructor_count(p_type);
		for (int c = 0; c < count && found < 0; c++) {
			if (Variant::get_constructor_argument_count(p_type, c) != p_arguments.size()) {
				continue;
			}
			bool match = true;
			for (int i = 0; i < p_arguments.size() && match; i++) {
				match = Variant::get_constructor_argument_type(p_type, c, i) == p_arguments[i].type.builtin_type;
			}
			if (match) {
				found = c;
			}
		}
	}
	if (found >= 0) {
		const int32_t constructor = table_index(constructors_map, reinterpret_cast<const void *>(Variant::get_validated_constructor(p_type, found)));
		write_counted(OPCODE_CONSTRUCT_VALIDATED, p_arguments, { target.target }, { int32_t(p_arguments.size()), constructor });
	} else {
		write_counted(OPCODE_CONSTRUCT, p_arguments, { target.target }, { int32_t(p_arguments.size()), int32_t(p_type) });
	}
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_construct_array(const Address &p_target, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	write_counted(OPCODE_CONSTRUCT_ARRAY, p_arguments, { target.target }, { int32_t(p_arguments.size()) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_construct_typed_array(const Address &p_target, const QZScriptDataType &p_element_type, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	// The element's script is an address and has to stand among the counted operands, while its
	// built-in type and class name are plain words behind them. An array of 3 values therefore
	// stores 5 addresses and the count 3.
	write_counted(OPCODE_CONSTRUCT_TYPED_ARRAY, p_arguments, { target.target, constant_address(script_constant(p_element_type)) },
			{ int32_t(p_arguments.size()), int32_t(p_element_type.builtin_type), int32_t(add_global_name(p_element_type.native_type)) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_construct_dictionary(const Address &p_target, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	// Keys and values alternate in p_arguments, so its size must be even, and the count is the
	// number of pairs. Two pairs make 4 arguments plus the target: 5 addresses with the count 2.
	write_counted(OPCODE_CONSTRUCT_DICTIONARY, p_arguments, { target.target }, { int32_t(p_arguments.size() / 2) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_construct_typed_dictionary(const Address &p_target, const QZScriptDataType &p_key_type, const QZScriptDataType &p_value_type, const Vector<Address> &p_arguments) {
	CallTarget target = get_call_target(p_target);
	// Three addresses follow the pairs: the target, the key's script and the value's script. Two
	// pairs therefore store 7 addresses and the count 2.
	write_counted(OPCODE_CONSTRUCT_TYPED_DICTIONARY, p_arguments, { target.target, constant_address(script_constant(p_key_type)), constant_address(script_constant(p_value_type)) },
			{ int32_t(p_arguments.size() / 2), int32_t(p_key_type.builtin_type), int32_t(add_global_name(p_key_type.native_type)), int32_t(p_value_type.builtin_type), int32_t(add_global_name(p_value_type.native_type)) });
	target.cleanup();
}

void QZScriptByteCodeGenerator::write_await(const Address &p_target, const Address &p_operand) {
	// The operand belongs to the first instruction and the target to the second, where execution
	// goes on once the result is there. Nothing may be written between the two, and verify checks
	// that they are adjacent.
	append_opcode(OPCODE_AWAIT);
	append_address(p_operand);
	append_opcode(OPCODE_AWAIT_RESUME);
	append_address(p_target);
}

// ---- Control flow and function entry.

// A conditional jump with a forward placeholder whose position goes on p_placeholders.
void QZScriptByteCodeGenerator::write_jump_placeholder(int32_t p_opcode, const Address &p_condition, List<int> &p_placeholders) {
	append_opcode(p_opcode);
	append_address(p_condition);
	// Read after the condition has been appended, so that it is the position of the jump's own
	// word. The lists serve as stacks: a nested construct pushes and pops its own entries before
	// the outer one patches its jump.
	p_placeholders.push_back(int(code.size()));
	append(0);
}

// The end of "and" (p_and) or "or": the result when no operand jumped, a jump over the other
// result, the two operand jumps patched to it, and the other result.
void QZScriptByteCodeGenerator::write_end_logic(const Address &p_target, bool p_and) {
	// Reached when neither operand jumped, so both were true for "and" or both false for "or".
	append_opcode(p_and ? OPCODE_ASSIGN_TRUE : OPCODE_ASSIGN_FALSE);
	append_address(p_target);
	append_opcode(OPCODE_JUMP);
	// The size is read before the append and so is the position of this very word. If that is 30,
	// the assignment below takes 31 and 32, and the target 33 is the first word behind it.
	append(int32_t(code.size()) + 3);
	patch_jump(logic_op_jump_pos1.back()->get());
	patch_jump(logic_op_jump_pos2.back()->get());
	logic_op_jump_pos1.pop_back();
	logic_op_jump_pos2.pop_back();
	append_opcode(p_and ? OPCODE_ASSIGN_FALSE : OPCODE_ASSIGN_TRUE);
	append_address(p_target);
}

// Call this after the left operand's code and before the right operand's, so that a false left
// side skips the right side entirely. The two operands use separate stacks, which lets a nested
// "and" or "or" inside the right operand come and go in between.
void QZScriptByteCodeGenerator::write_and_left_operand(const Address &p_left_operand) {
	write_jump_placeholder(OPCODE_JUMP_IF_NOT, p_left_operand, logic_op_jump_pos1);
}

void QZScriptByteCodeGenerator::write_and_right_operand(const Address &p_right_operand) {
	write_jump_placeholder(OPCODE_JUMP_IF_NOT, p_right_operand, logic_op_jump_pos2);
}

void QZScriptByteCodeGenerator::write_end_and(const Address &p_target) {
	write_end_logic(p_target, true);
}

// Here the first true operand settles the result, so the jump condition is the opposite of the one
// for "and".
void QZScriptByteCodeGenerator::write_or_left_operand(const Address &p_left_operand) {
	write_jump_placeholder(OPCODE_JUMP_IF, p_left_operand, logic_op_jump_pos1);
}

void QZScriptByteCodeGenerator::write_or_right_operand(const Address &p_right_operand) {
	write_jump_placeholder(OPCODE_JUMP_IF, p_right_operand, logic_op_jump_pos2);
}

void QZScriptByteCodeGenerator::write_end_or(const Address &p_target) {
	write_end_logic(p_target, false);
}

// The calls must come in the order start, condition, true expression, false expression, end. The
// target is kept on a stack because each part may hold another ternary.
void QZScriptByteCodeGenerator::write_start_ternary(const Address &p_target) {
	ternary_result.push_back(p_target);
}

void QZScriptByteCodeGenerator::write_ternary_condition(const Address &p_condition) {
	write_jump_placeholder(OPCODE_JUMP_IF_NOT, p_condition, ternary_jump_fail_pos);
}

void QZScriptByteCodeGenerator::write_ternary_true_expr(const Address &p_expr) {
	append_opcode(OPCODE_ASSIGN);
	append_address(ternary_result.back()->get());
	append_address(p_expr);
	append_opcode(OPCODE_JUMP);
	ternary_jump_skip_pos.push_back(int(code.size()));
	append(0);
	// Patched after the skip jump is complete, so a false condition lands at the start of the
	// false branch. Done earlier, it would land on that jump and miss the false branch.
	patch_jump(ternary_jump_fail_pos.back()->get());
	ternary_jump_fail_pos.pop_back();
}

void QZScriptByteCodeGenerator::write_ternary_false_expr(const Address &p_expr) {
	append_opcode(OPCODE_ASSIGN);
	append_address(ternary_result.back()->get());
	append_address(p_expr);
}

void QZScriptByteCodeGenerator::write_end_ternary() {
	patch_jump(ternary_jump_skip_pos.back()->get());
	ternary_jump_skip_pos.pop_back();
	ternary_result.pop_back();
}

void QZScriptByteCodeGenerator::write_if(const Address &p_condition) {
	write_jump_placeholder(OPCODE_JUMP_IF_NOT, p_condition, if_jmp_addrs);
}

// Ends the true branch with a jump over the false one and sends the condition's jump to what
// follows. The new jump takes the old one's place on the stack, so write_endif needs no knowledge
// of whether there was an else.
void QZScriptByteCodeGenerator::write_else() {
	append_opcode(OPCODE_JUMP);
	const int else_jump = int(code.size());
	append(0);
	patch_jump(if_jmp_addrs.back()->get());
	if_jmp_addrs.pop_back();
	if_jmp_addrs.push_back(else_jump);
}

void QZScriptByteCodeGenerator::write_endif() {
	patch_jump(if_jmp_addrs.back()->get());
	if_jmp_addrs.pop_back();
}

// The placeholder goes on the stack that "if" uses, so this pair has to be nested properly with
// surrounding "if" blocks. The code written up to the matching end is skipped when the jump is
// taken.
void QZScriptByteCodeGenerator::write_jump_if_shared(const Address &p_value) {
	write_jump_placeholder(OPCODE_JUMP_IF_SHARED, p_value, if_jmp_addrs);
}

void QZScriptByteCodeGenerator::write_end_jump_if_shared() {
	write_endif();
}

// Declares the hidden locals of a loop in the current scope, so the caller needs a block around
// the loop for them to be released. Ranges keep their bounds and step, other loops their
// container. The addresses are stacked for nested loops, and write_endfor must be given the same
// p_is_range to pop the right ones.
void QZScriptByteCodeGenerator::start_for(const QZScriptDataType &p_iterator_type, const QZScriptDataType &p_list_type, bool p_is_range) {
	const uint32_t counter = add_local("@counter_pos", p_iterator_type);
	for_counter_variables.push_back(Address(Address::LOCAL_VARIABLE, counter, p_iterator_type));
	if (p_is_range) {
		const QZScriptDataType int_type = QZScriptDataType::builtin(Variant::INT);
		for_range_from_variables.push_back(Address(Address::LOCAL_VARIABLE, add_local("@range_from", int_type), int_type));
		for_range_to_variables.push_back(Address(Address::LOCAL_VARIABLE, add_local("@range_to", int_type), int_type));
		for_range_step_variables.push_back(Address(Address::LOCAL_VARIABLE, add_local("@range_step", int_type), int_type));
	} else {
		for_container_variables.push_back(Address(Address::LOCAL_VARIABLE, add_local("@container_pos", p_list_type), p_list_type));
	}
}

// The loop iterates over its own local, so giving the source variable a new value in the body does
// not change what is being iterated.
void QZScriptByteCodeGenerator::write_for_container_assignment(const Address &p_list) {
	append_opcode(OPCODE_ASSIGN);
	append_address(for_container_variables.back()->get());
	append_address(p_list);
}

void QZScriptByteCodeGenerator::write_for_range_assignment(const Address &p_from, const Address &p_to, const Address &p_step) {
	const Address pairs[3][2] = {
		{ for_range_from_variables.back()->get(), p_from },
		{ for_range_to_variables.back()->get(), p_to },
		{ for_range_step_variables.back()->get(), p_step },
	};
	for (const auto &pair : pairs) {
		// The range locals are ints. A bound of the same type is simply assigned, while a float or
		// a value of unknown type goes through the conversion to int.
		if (pair[0].type == pair[1].type) {
			write_assign(pair[0], pair[1]);
		} else {
			write_assign_with_conversion(pair[0], pair[1]);
		}
	}
}

// Writes the head of the loop: a begin instruction, a jump over the step, and the step itself. The
// first round goes from begin straight to the body, and later rounds enter through the step. Both
// instructions carry an exit jump, taken when there is no further element.
void QZScriptByteCodeGenerator::write_for_iteration(const Address &p_variable, bool p_use_conversion, bool p_is_range) {
	const Address counter = for_counter_variables.back()->get();
	current_breaks_to_patch.push_back(List<int>());

	int32_t begin_opcode = OPCODE_ITERATE_BEGIN;
	int32_t iterate_opcode = OPCODE_ITERATE;
	Address container;
	if (p_is_range) {
		begin_opcode = OPCODE_ITERATE_BEGIN_RANGE;
		iterate_opcode = OPCODE_ITERATE_RANGE;
	} else {
		container = for_container_variables.back()->get();
		const QZScriptDataType &type = container.type;
		if (is_general_instructions_only()) {
			// The general pair serves every container through the value's own iteration.
		} else if (type.kind == QZScriptDataType::BUILTIN) {
			static const Variant::Type typed_order[] = { Variant::INT, Variant::FLOAT, Variant::VECTOR2, Variant::VECTOR2I, Variant::VECTOR3, Variant::VECTOR3I, Variant::STRING, Variant::DICTIONARY, Variant::ARRAY,
				Variant::PACKED_BYTE_ARRAY, Variant::PACKED_INT32_ARRAY, Variant::PACKED_INT64_ARRAY, Variant::PACKED_FLOAT32_ARRAY, Variant::PACKED_FLOAT64_ARRAY, Variant::PACKED_STRING_ARRAY,
				Variant::PACKED_VECTOR2_ARRAY, Variant::PACKED_VECTOR3_ARRAY, Variant::PACKED_COLOR_ARRAY, Variant::PACKED_VECTOR4_ARRAY };
			// The list must keep the order of the typed opcodes, because its position is added to
			// the INT opcode of both families: VECTOR2 at position 2 gives
			// OPCODE_ITERATE_BEGIN_INT + 2. A built-in type that is not listed keeps the general
			// pair.
			for (int k = 0; k < int(std::size(typed_order)); k++) {
				if (typed_order[k] == type.builtin_type) {
					begin_opcode = OPCODE_ITERATE_BEGIN_INT + k;
					iterate_opcode = OPCODE_ITERATE_INT + k;
					break;
				}
			}
		} else if (type.kind != QZScriptDataType::VARIANT) {
			begin_opcode = OPCODE_ITERATE_BEGIN_OBJECT;
			iterate_opcode = OPCODE_ITERATE_OBJECT;
		}
	}

	Address iterator = p_variable;
	// The iteration then writes into an extra untyped local, and the loop variable receives the
	// converted value at the start of the body.
	if (p_use_conversion) {
		iterator = Address(Address::LOCAL_VARIABLE, add_local("@iterator_temp", QZScriptDataType()));
	}

	append_opcode(begin_opcode);
	append_address(counter);
	if (p_is_range) {
		append_address(for_range_from_variables.back()->get());
		append_address(for_range_to_variables.back()->get());
		append_address(for_range_step_variables.back()->get());
	} else {
		append_address(container);
	}
	append_address(iterator);
	for_jmp_addrs.push_back(int(code.size()));
	append(0);

	append_opcode(OPCODE_JUMP);
	// Jumps over the step into the body. The step begins one word behind this one and is 5 words
	// long, or 6 for a range, which has a limit and a step value in place of the container; hence
	// 6 and 7. Changing the operands of the step means changing these numbers.
	append(int32_t(code.size()) + (p_is_range ? 7 : 6));

	// "continue" jumps here, and write_endfor also reads the operands of the range step from this
	// position.
	continue_addrs.push_back(int(code.size()));

	append_opcode(iterate_opcode);
	append_address(counter);
	if (p_is_range) {
		append_address(for_range_to_variables.back()->get());
		append_address(for_range_step_variables.back()->get());
	} else {
		append_address(container);
	}
	append_address(iterator);
	for_jmp_addrs.push_back(int(code.size()));
	append(0);

	// Both the first round and the later ones pass this point, so the conversion is needed once.
	// The untyped copy is cleared afterwards if it may hold an object, because it would otherwise
	// keep that object referenced during the body.
	if (p_use_conversion) {
		write_assign_with_conversion(p_variable, iterator);
		if (p_variable.type.can_contain_object()) {
			clear_address(iterator);
		}
	}
}

void QZScriptByteCodeGenerator::write_endfor(bool p_is_range) {
	const int step_at = continue_addrs.back()->get();
	if (p_is_range && !is_general_instructions_only()) {
		// The range step at the loop's foot jumps straight back to the body (after the step at
		// the head, which `continue` still uses), with that step's own operands.
		append_opcode(OPCODE_ITERATE_RANGE_LOOP);
		// Copies the counter, the limit, the step value and the iterator. These words must be
		// final by now, so the loop variable cannot be a temporary, whose word stays -1 until
		// write_end.
		for (int k = 1; k <= 4; k++) {
			append(code[step_at + k]);
		}
		// The step at the head is 6 words long, so the body starts 6 words after its opcode. No
		// exit address is written here: a finished loop runs on into the next instruction, which
		// is already behind the loop.
		append(step_at + 6);
	} else {
		append_opcode(OPCODE_JUMP);
		append(step_at);
	}
	continue_addrs.pop_back();
	// The two entries are the exits of the step and of the begin instruction, popped in the
	// reverse order of pushing. They and the breaks are patched after the jump back has been
	// written, so they land behind it.
	patch_jump(for_jmp_addrs.back()->get());
	for_jmp_addrs.pop_back();
	patch_jump(for_jmp_addrs.back()->get());
	for_jmp_addrs.pop_back();
	for (int position : current_breaks_to_patch.back()->get()) {
		patch_jump(position);
	}
	current_breaks_to_patch.pop_back();
	for_counter_variables.pop_back();
	if (p_is_range) {
		for_range_from_variables.pop_back();
		for_range_to_variables.pop_back();
		for_range_step_variables.pop_back();
	} else {
		for_container_variables.pop_back();
	}
}

// Has to be called before the condition's code is written, because both "continue" and the end of
// the body return here to evaluate the condition again.
void QZScriptByteCodeGenerator::start_while_condition() {
	current_breaks_to_patch.push_back(List<int>());
	continue_addrs.push_back(int(code.size()));
}

void QZScriptByteCodeGenerator::write_while(const Address &p_condition) {
	write_jump_placeholder(OPCODE_JUMP_IF_NOT, p_condition, while_jmp_addrs);
}

void QZScriptByteCodeGenerator::write_endwhile() {
	// The jump back comes before the patches, so a false condition and each break land behind it
	// and leave the loop.
	append_opcode(OPCODE_JUMP);
	append(continue_addrs.back()->get());
	continue_addrs.pop_back();
	patch_jump(while_jmp_addrs.back()->get());
	while_jmp_addrs.pop_back();
	for (int position : current_breaks_to_patch.back()->get()) {
		patch_jump(position);
	}
	current_breaks_to_patch.pop_back();
}

void QZScriptByteCodeGenerator::write_break() {
	append_opcode(OPCODE_JUMP);
	// Needs an open loop. The position goes on the innermost loop's list, and the jump is patched
	// when that loop ends.
	current_breaks_to_patch.back()->get().push_back(int(code.size()));
	append(0);
}

void QZScriptByteCodeGenerator::write_continue() {
	append_opcode(OPCODE_JUMP);
	// The step or the condition stands before the body, so the target is already known and needs
	// no patching.
	append(continue_addrs.back()->get());
}

void QZScriptByteCodeGenerator::write_breakpoint() {
	append_opcode(OPCODE_BREAKPOINT);
}

void QZScriptByteCodeGenerator::write_newline(int p_line) {
	const QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	// Line instructions are left out of the code unless call stacks are tracked. current_line is
	// also the line that add_local and end_block put in their debug records.
	if (language && language->track_call_stacks) {
		append_opcode(OPCODE_LINE);
		append(p_line);
		current_line = p_line;
	}
}

void QZScriptByteCodeGenerator::write_return(const Address &p_return_value, bool p_use_conversion) {
	static constexpr TypedOpcodes opcodes = { OPCODE_RETURN_TYPED_ARRAY, OPCODE_RETURN_TYPED_DICTIONARY, OPCODE_RETURN_TYPED_BUILTIN, OPCODE_RETURN_TYPED_NATIVE, OPCODE_RETURN_TYPED_SCRIPT };
	// The declared return type selects the instruction. When that type is unresolved, write_typed
	// has written nothing, so the plain return below still forms a complete instruction.
	if (p_use_conversion && write_typed(opcodes, { p_return_value }, function->return_type, false)) {
		return;
	}
	if (p_use_conversion) {
		ERROR_MSG("Compiler bug: Unresolved return.");
	}
	append_opcode(OPCODE_RETURN);
	append_address(p_return_value);
}

void QZScriptByteCodeGenerator::write_assert(const Address &p_test, const Address &p_message) {
	append_opcode(OPCODE_ASSERT);
	append_address(p_test);
	// Written even without a message: a NIL address becomes the nil slot, so the instruction keeps
	// its length.
	append_address(p_message);
}
