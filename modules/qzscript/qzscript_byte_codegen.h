// QZScriptByteCodeGenerator: turns the compiler's description of one function into byte code and
// the tables of a QZScriptFunction. It doubles as the assembler of the interpreter's tests.
#pragma once

#include "modules/qzscript/qzscript_codegen.h"
#include "modules/qzscript/qzscript_opcodes.h"

#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/rb_map.h"

#include <atomic>
#include <initializer_list>
#include <utility>

// Collects one function as a growing list of 32-bit words plus the tables those words index.
// Writers append an opcode and then its operands; names, constants and function pointers are first
// turned into table indices through maps, so repeated uses share an entry. Forward jumps are
// written with an open placeholder whose position waits in a list until the matching closing call
// patches it, so the calls for each construct must nest properly. A function starts with
// write_start() and is completed by write_end(), which refuses it if some index did not fit its
// operand.
class QZScriptByteCodeGenerator : public QZScriptCodeGenerator {
public:
	// A slot starts as NIL and as able to hold an object. Those are the cautious defaults: until
	// something narrower is known about the slot, it has to be treated as one that may keep an
	// object alive.
	struct StackSlot {
		Variant::Type type = Variant::NIL;
		bool can_contain_object = true;
		Vector<int> operand_positions;
		// Locals: the position was not used by an earlier local of the function.
		bool first_use = false;
	};

	// Where a call puts its result, together with the duty to release that place. When
	// is_new_temporary is set, codegen has to be set as well, since cleanup() calls through it
	// without a check.
	struct CallTarget {
		Address target;
		bool is_new_temporary = false;
		QZScriptByteCodeGenerator *codegen = nullptr;

		// pop_temporary() takes no argument, so it can only release the newest temporary. Call
		// this once, after the instruction is written and after any temporaries added later are
		// popped. The flag is not reset here, so a second call would pop another temporary.
		void cleanup() {
			if (is_new_temporary) {
				codegen->pop_temporary();
			}
		}
	};

	// A plain function pointer with no captured state, which is what allows it to be kept in a
	// std::atomic and swapped while the process runs.
	typedef QZScriptFunction::ScriptUtilityFunction (*ScriptUtilityLookup)(const StringName &p_name);

private:
	bool finished = false;
	QZScriptFunction *function = nullptr;
	// Opcodes, operands, counts and jump targets all share this one list. A position in it is
	// therefore what placeholders refer to, and a word must not be inserted or removed before a
	// recorded position.
	LocalVector<int32_t> code;

	List<RBMap<StringName, int>> scope_stack;
	RBMap<StringName, int> scope_names;
	List<int> scope_local_counts;
	RBMap<StringName, int> local_constant_map;
	Vector<StackSlot> locals;
	HashSet<int> dirty_locals;
	// Positions kept by keep_local_typed, with their type: never given to another local, and set to
	// the type's zero value when a call starts (listed with the typed temporaries).
	RBMap<int, Variant::Type> typed_local_slots;

	Vector<StackSlot> temporaries;
	List<int> used_temporaries;
	LocalVector<int> temporaries_to_clear;
	// Positions are filed by slot type, so a search for a free temporary of one type never meets a
	// slot that was set up for another.
	RBMap<Variant::Type, List<int>> temporaries_pool;

	Vector<QZScriptFunction::StackDebug> stack_debug;
	List<RBMap<StringName, int>> debug_scope_stack;
	RBMap<StringName, int> debug_scope_names;

	int max_locals = 0;
	int current_line = 0;
	// The largest argument count seen so far, a high-water mark. Calls with 2, 5 and 3 arguments
	// leave it at 5.
	int max_call_arguments = 0;

	HashMap<Variant, int> constant_map;
	RBMap<StringName, int> global_name_map;
	// From here on each kind of function pointer has its own map, keyed by address. Indices are
	// counted per kind: the first setter and the first getter both get index 0, because they end
	// up in different tables.
	HashMap<const void *, int> operator_func_map;
	HashMap<const void *, int> setters_map;
	HashMap<const void *, int> getters_map;
	HashMap<const void *, int> keyed_setters_map;
	HashMap<const void *, int> keyed_getters_map;
	HashMap<const void *, int> indexed_setters_map;
	HashMap<const void *, int> indexed_getters_map;
	HashMap<const void *, int> builtin_method_map;
	HashMap<const void *, int> constructors_map;
	HashMap<const void *, int> utilities_map;
	HashMap<const void *, int> script_utilities_map;
	HashMap<const void *, int> method_bind_map;
	HashMap<const void *, int> lambda_map;

	// Control flow: open placeholders and loop bookkeeping, innermost last.
	List<int> if_jmp_addrs;
	// A logical operator leaves two jumps open, one after each operand, and both are closed at its
	// end. They are lists because operators nest: in "a and (b or c)" the inner pair opens and
	// closes while the outer one is still waiting.
	List<int> logic_op_jump_pos1;
	List<int> logic_op_jump_pos2;
	// The target is remembered here from write_start_ternary() on, since the calls for the two
	// branches receive only the expression and not the place to store it.
	List<Address> ternary_result;
	List<int> ternary_jump_fail_pos;
	List<int> ternary_jump_skip_pos;
	List<int> while_jmp_addrs;
	List<int> for_jmp_addrs;
	List<int> continue_addrs;
	// One inner list per open loop. A loop may contain several breaks, and none of them knows its
	// destination until the loop ends, so all positions of the innermost list are patched
	// together.
	List<List<int>> current_breaks_to_patch;
	// These five lists carry the hidden loop variables from the start of a loop to its later
	// calls. Nested loops each need their own set, so the last element belongs to the innermost
	// loop.
	List<Address> for_counter_variables;
	List<Address> for_container_variables;
	List<Address> for_range_from_variables;
	List<Address> for_range_to_variables;
	List<Address> for_range_step_variables;

	// The first operand index that does not fit the 24 bits of an operand word: a function that
	// needs one is refused when it is finished.
	String index_overflow;

	// The three statics are shared by every generator in the process and are atomic because
	// scripts may be compiled on several threads. A test that changes one affects all compilation
	// until it puts the old value back.
	static std::atomic<bool> general_instructions_only;
	// An exclusive bound: the real limit is ADDR_MASK + 1, so ADDR_MASK itself is still a usable
	// index. With a limit of 4, indices 0 to 3 fit and 4 is refused.
	static std::atomic<uint32_t> operand_index_limit;
	static std::atomic<ScriptUtilityLookup> script_utility_lookup;

	bool track_locals() const;
	int get_max_call_arguments() const { return max_call_arguments; }
	// Only ever raises the mark. Each writer that emits an argument count must come through here,
	// or the function would report less room than its largest call needs.
	void raise_call_arguments(int p_count) {
		if (p_count > max_call_arguments) {
			max_call_arguments = p_count;
		}
	}
	// A table index of a function pointer: its first-use position in its kind's map.
	int table_index(HashMap<const void *, int> &p_map, const void *p_pointer);
	// A failure is recorded, not acted upon at once, so the writers can carry on unchanged and the
	// refusal happens in one place, at the end. Only the first offender is kept.
	void check_index(uint32_t p_index, const char *p_what);

	void append(int32_t p_word) { code.push_back(p_word); }
	void append_opcode(int32_t p_opcode) { code.push_back(p_opcode); }
	// Writes two words and updates the argument maximum in the same step. For 3 arguments the code
	// gains the opcode followed by 3, and max_call_arguments becomes at least 3.
	void append_opcode_and_argcount(int32_t p_opcode, int p_argcount) {
		code.push_back(p_opcode);
		code.push_back(p_argcount);
		raise_call_arguments(p_argcount);
	}
	// The index is written bare, with no address bits, because the instruction itself implies the
	// name table. Name 5 is the word 5.
	void append_name(const StringName &p_name) { code.push_back(int32_t(add_global_name(p_name))); }
	// Unlike a name, a constant is an ordinary operand, so its word must say which space it
	// addresses. Constant 5 becomes 5 | ADDR_CONSTANT_BIT, and without the bit it would be read as
	// an index into another space.
	void append_constant(const Variant &p_value) { code.push_back(int32_t(add_constant(p_value)) | ADDR_CONSTANT_BIT); }
	void append_element_operands(const QZScriptDataType &p_element, bool p_script_only);
	// The constant that stands for a native class in typed assignments, casts and returns.
	Variant native_class_constant(const StringName &p_class) const;
	static Variant script_constant(const QZScriptDataType &p_type);

	// Looks only at the kind, not at which builtin type it is. Callers that need a particular type
	// have to compare builtin_type themselves.
	static bool is_known_builtin(const Address &p_address) { return p_address.type.kind == QZScriptDataType::BUILTIN; }
	// A plain Array without element types gives false and is handled like any other builtin; an
	// Array of int gives true and needs the instructions that carry element operands.
	static bool is_typed_array(const QZScriptDataType &p_type) { return p_type.kind == QZScriptDataType::BUILTIN && p_type.builtin_type == Variant::ARRAY && p_type.has_container_element_types(); }
	static bool is_typed_dictionary(const QZScriptDataType &p_type) { return p_type.kind == QZScriptDataType::BUILTIN && p_type.builtin_type == Variant::DICTIONARY && p_type.has_container_element_types(); }
	Variant::Type temporary_slot_type(const Address &p_address) const;
	void adjust_result_type(const Address &p_target, Variant::Type p_type);
	// The opcodes of one typed operation, by the kind of type it names (-1: no such form).
	struct TypedOpcodes {
		// The order matters wherever this struct is filled by position: all five fields are plain
		// integers, so two swapped opcodes would still compile.
		int32_t array, dictionary, builtin, native, script;
	};
	// Writes the instruction of p_opcodes that p_type selects: the opcode, p_operands, then the
	// type's operands (a native class by name or by its class constant). False when the type is
	// unresolved; nothing is written then.
	bool write_typed(const TypedOpcodes &p_opcodes, std::initializer_list<Address> p_operands, const QZScriptDataType &p_type, bool p_native_by_name);
	// A counted instruction: the opcode, the address count, p_arguments then p_more, then the
	// trailing words.
	void write_counted(int32_t p_opcode, const Vector<Address> &p_arguments, std::initializer_list<Address> p_more, std::initializer_list<int32_t> p_trailing);
	Address constant_address(const Variant &p_value);
	// The destination of a forward jump is not known when the jump is written. The position of its
	// empty target word goes into p_placeholders, and the list passed here must be the one that
	// the closing call reads.
	void write_jump_placeholder(int32_t p_opcode, const Address &p_condition, List<int> &p_placeholders);
	void write_end_logic(const Address &p_target, bool p_and);
	void write_call_general(int32_t p_opcode, const Address &p_target, const Address &p_base, const StringName &p_name, const Vector<Address> &p_arguments);
	void write_builtin_call(const Address &p_target, const Address &p_base, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments, bool p_is_static);
	// p_base is a pointer, unlike in the other call writers, so that a static method, which has no
	// base object, can share this path. There are two opcodes because the form without a result
	// has a different operand layout.
	void write_method_bind_validated(int32_t p_return_opcode, int32_t p_no_return_opcode, const Address &p_target, const Address *p_base, MethodBind *p_method, const Vector<Address> &p_arguments);
	void write_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left, const Address &p_right, bool p_allow_validated);

public:
	// Test switch: every writer picks the general instruction even where a validated one applies,
	// so that the two forms can be compared by their results.
	static void set_general_instructions_only(bool p_enabled) { general_instructions_only.store(p_enabled); }
	static bool is_general_instructions_only() { return general_instructions_only.load(); }
	// Test switch: a lower bound than the 24-bit operand limit, so that refusal can be tested
	// without millions of entries. 0 restores the real limit.
	static void set_operand_index_limit(uint32_t p_limit) { operand_index_limit.store(p_limit == 0 ? uint32_t(ADDR_MASK) + 1 : p_limit); }
	// Where the language's own utility functions are found by name (set by the module).
	static void set_script_utility_lookup(ScriptUtilityLookup p_lookup) { script_utility_lookup.store(p_lookup); }

	// Non-virtual operations of the writers.
	void append_address(const Address &p_address);
	void append_operator_function(Variant::ValidatedOperatorEvaluator p_function);
	void append_method_bind(MethodBind *p_method);
	// Lets a call be written even when the caller wants no result, by supplying a temporary in
	// that case. The returned object must get its cleanup() call once the instruction is complete.
	CallTarget get_call_target(const Address &p_target, Variant::Type p_type = Variant::NIL);
	// Receives only the position of the placeholder, so the destination is the current end of the
	// code. Call it exactly where the jump should land, before another word is appended.
	void patch_jump(int p_address);

	// The code written so far, and the error that made write_end refuse the function (empty when
	// none).
	const LocalVector<int32_t> &get_code() const { return code; }
	const String &get_error() const { return index_overflow; }
	int get_current_line() const { return current_line; }

	uint32_t add_parameter(const StringName &p_name, bool p_is_optional, const QZScriptDataType &p_type) override;
	uint32_t add_local(const StringName &p_name, const QZScriptDataType &p_type) override;
	uint32_t add_local_constant(const StringName &p_name, const Variant &p_value) override;
	uint32_t add_constant(const Variant &p_value) override;
	uint32_t add_global_name(const StringName &p_name) override;
	uint32_t add_temporary(const QZScriptDataType &p_type = QZScriptDataType()) override;
	// Temporaries are released newest first, so every add_temporary() needs one pop in reverse
	// order. Popping out of order would release a slot whose value is still needed.
	void pop_temporary() override;
	void clear_temporaries() override;
	void clear_address(const Address &p_address) override;
	bool is_local_dirty(const Address &p_address) const override;
	bool keep_local_typed(const Address &p_local) override;

	void start_default_arguments() override;
	void end_default_arguments() override;
	void start_block() override;
	void end_block() override;

	void write_start(QZScript *p_script, const StringName &p_function_name, bool p_static, Variant p_rpc_config, const QZScriptDataType &p_return_type) override;
	// After this call get_error() tells whether the function was refused because of an operand
	// index.
	QZScriptFunction *write_end() override;
	void set_initial_line(int p_line) override;

	void write_type_adjust(const Address &p_target, Variant::Type p_new_type) override;
	void write_unary_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left_operand) override;
	void write_binary_operator(const Address &p_target, Variant::Operator p_operator, const Address &p_left_operand, const Address &p_right_operand) override;
	void write_type_test(const Address &p_target, const Address &p_source, const QZScriptDataType &p_type) override;
	// For "a and b" the caller emits the code of a, then calls this, emits the code of b, calls
	// write_and_right_operand() and finally write_end_and(). The jump written here is what skips
	// the evaluation of b when a already decides the result.
	void write_and_left_operand(const Address &p_left_operand) override;
	void write_and_right_operand(const Address &p_right_operand) override;
	void write_end_and(const Address &p_target) override;
	void write_or_left_operand(const Address &p_left_operand) override;
	void write_or_right_operand(const Address &p_right_operand) override;
	void write_end_or(const Address &p_target) override;
	// The order is start, condition, true expression, false expression, end. The code of each
	// branch is emitted just before the call that takes its value, so that it lies behind the jump
	// that guards it.
	void write_start_ternary(const Address &p_target) override;
	void write_ternary_condition(const Address &p_condition) override;
	void write_ternary_true_expr(const Address &p_expr) override;
	void write_ternary_false_expr(const Address &p_expr) override;
	void write_end_ternary() override;
	void write_set(const Address &p_target, const Address &p_index, const Address &p_source) override;
	void write_get(const Address &p_target, const Address &p_index, const Address &p_source) override;
	void write_set_named(const Address &p_target, const StringName &p_name, const Address &p_source) override;
	void write_get_named(const Address &p_target, const StringName &p_name, const Address &p_source) override;
	void write_set_member(const Address &p_value, const StringName &p_name) override;
	void write_get_member(const Address &p_target, const StringName &p_name) override;
	void write_set_static_variable(const Address &p_value, const Address &p_class, int p_index) override;
	void write_get_static_variable(const Address &p_target, const Address &p_class, int p_index) override;
	void write_assign(const Address &p_target, const Address &p_source) override;
	void write_assign_with_conversion(const Address &p_target, const Address &p_source) override;
	void write_assign_null(const Address &p_target) override;
	void write_assign_true(const Address &p_target) override;
	void write_assign_false(const Address &p_target) override;
	void write_assign_default_parameter(const Address &p_dst, const Address &p_src, bool p_use_conversion) override;
	void write_load_global(const Address &p_target, int p_index) override;
	void write_load_named_global(const Address &p_target, const StringName &p_name) override;
	void write_cast(const Address &p_target, const Address &p_source, const QZScriptDataType &p_type) override;
	void write_call(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_super_call(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_call_async(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_call_utility(const Address &p_target, const StringName &p_function, const Vector<Address> &p_arguments) override;
	void write_call_qzscript_utility(const Address &p_target, const StringName &p_function, const Vector<Address> &p_arguments) override;
	void write_call_builtin_type(const Address &p_target, const Address &p_base, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments) override;
	void write_call_builtin_type_static(const Address &p_target, Variant::Type p_type, const StringName &p_method, const Vector<Address> &p_arguments) override;
	void write_call_native_static(const Address &p_target, const StringName &p_class, const StringName &p_method, const Vector<Address> &p_arguments) override;
	void write_call_native_static_validated(const Address &p_target, MethodBind *p_method, const Vector<Address> &p_arguments) override;
	void write_call_method_bind(const Address &p_target, const Address &p_base, MethodBind *p_method, const Vector<Address> &p_arguments) override;
	void write_call_method_bind_validated(const Address &p_target, const Address &p_base, MethodBind *p_method, const Vector<Address> &p_arguments) override;
	void write_call_self(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_call_self_async(const Address &p_target, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_call_script_function(const Address &p_target, const Address &p_base, const StringName &p_function_name, const Vector<Address> &p_arguments) override;
	void write_lambda(const Address &p_target, QZScriptFunction *p_function, const Vector<Address> &p_captures, bool p_use_self) override;
	void write_construct(const Address &p_target, Variant::Type p_type, const Vector<Address> &p_arguments) override;
	void write_construct_array(const Address &p_target, const Vector<Address> &p_arguments) override;
	void write_construct_typed_array(const Address &p_target, const QZScriptDataType &p_element_type, const Vector<Address> &p_arguments) override;
	void write_construct_dictionary(const Address &p_target, const Vector<Address> &p_arguments) override;
	void write_construct_typed_dictionary(const Address &p_target, const QZScriptDataType &p_key_type, const QZScriptDataType &p_value_type, const Vector<Address> &p_arguments) override;
	void write_await(const Address &p_target, const Address &p_operand) override;
	// Opens a placeholder that write_else() or write_endif() closes. write_endif() is needed once
	// per write_if(), whether or not there was an else.
	void write_if(const Address &p_condition) override;
	void write_else() override;
	void write_endif() override;
	void write_jump_if_shared(const Address &p_value) override;
	void write_end_jump_if_shared() override;
	// The loop calls run in the order start_for, one of the two assignment calls,
	// write_for_iteration, the body, write_endfor. p_is_range must be the same in all of them,
	// because it decides which hidden variables were pushed and have to be popped.
	void start_for(const QZScriptDataType &p_iterator_type, const QZScriptDataType &p_list_type, bool p_is_range) override;
	void write_for_container_assignment(const Address &p_list) override;
	void write_for_range_assignment(const Address &p_from, const Address &p_to, const Address &p_step) override;
	void write_for_iteration(const Address &p_variable, bool p_use_conversion, bool p_is_range) override;
	void write_endfor(bool p_is_range) override;
	void start_while_condition() override;
	void write_while(const Address &p_condition) override;
	void write_endwhile() override;
	// Like write_continue(), this takes no loop argument and applies to the innermost open loop,
	// so it is valid only between a loop's start and its end.
	void write_break() override;
	void write_continue() override;
	void write_breakpoint() override;
	void write_newline(int p_line) override;
	void write_return(const Address &p_return_value, bool p_use_conversion) override;
	void write_assert(const Address &p_test, const Address &p_message) override;

	QZScriptByteCodeGenerator() = default;
	~QZScriptByteCodeGenerator() override;
};
