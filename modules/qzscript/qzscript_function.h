// The compiled form of a QZScript function: its run-time type descriptors, the function record the
// generator fills and the interpreter runs, and the saved frame of a call suspended by await.
// The interpreter itself is in qzscript_vm.cpp.
#pragma once

#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/pair.h"
#include "core/templates/vector.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

class MethodBind;
class QZScript;
class QZScriptInstance;

// The run-time type of a parameter, return value, typed variable or container element.
class QZScriptDataType {
public:
	enum Kind : int32_t {
		VARIANT, // any value
		BUILTIN,
		NATIVE,
		SCRIPT,
		QZSCRIPT,
	};

	// One entry (the element) for a typed Array, two (key, value) for a typed Dictionary.
	Vector<QZScriptDataType> container_element_types;
	Kind kind = VARIANT;
	Variant::Type builtin_type = Variant::NIL;
	StringName native_type;
	Script *script_type = nullptr;
	Ref<Script> script_type_ref;

	bool is_type(const Variant &p_variant, bool p_allow_implicit_conversion = false) const;
	// Whether a value of this type may hold an object reference (so a slot of it must be cleared).
	bool can_contain_object() const;

	bool has_container_element_types() const { return !container_element_types.is_empty(); }
	QZScriptDataType get_container_element_type(int p_index) const;
	QZScriptDataType get_container_element_type_or_variant(int p_index) const;
	void set_container_element_type(int p_index, const QZScriptDataType &p_type);

	bool operator==(const QZScriptDataType &p_other) const;
	bool operator!=(const QZScriptDataType &p_other) const { return !(*this == p_other); }

	QZScriptDataType() = default;
	// Shorthand for a built-in type.
	static QZScriptDataType builtin(Variant::Type p_type);
};

class QZScriptFunction {
public:
	typedef void (*ScriptUtilityFunction)(Variant *r_ret, const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	// The frame of a call suspended on await, kept by its function state until the resumption.
	struct CallState {
		Signal completed;
		QZScript *script = nullptr;
		QZScriptInstance *instance = nullptr;
		// stack_size Variant slots (3 … stack_size - 1 live) followed by the argument pointer slots.
		// Sized once when the call suspends and never resized afterwards: the resumed call runs in it.
		Vector<uint8_t> stack;
		int32_t stack_size = 0;
		int32_t ip = 0;
		int32_t line = 0;
		int32_t defarg = 0;
		Variant result;
	};

	// One scope record of a local variable, in code order.
	struct StackDebug {
		int32_t line = 0;
		int32_t slot = 0;
		bool enters = true;
		StringName identifier;
	};

	// The deepest nesting of calls on one thread, and the most frame bytes they may hold on the
	// native stack together: large frames would exhaust a thread's stack long before 2048 calls.
	static constexpr int MAX_CALL_DEPTH = 2048;
	static constexpr size_t MAX_FRAME_BYTES_PER_THREAD = size_t(1) << 20;

	StringName name = StringName("<anonymous>");
	StringName source;
	bool is_static = false;
	MethodInfo method_info;
	Variant rpc_config;
	Vector<QZScriptDataType> argument_types;
	QZScriptDataType return_type;
	QZScript *script = nullptr;
	int32_t initial_line = 0;
	int32_t argument_count = 0;
	int32_t rest_argument_slot = -1;
	int32_t stack_size = 0;
	// The first slot of the generator's temporaries (every slot from here to stack_size is one);
	// none when the function was not made by the generator.
	int32_t first_temporary_slot = INT32_MAX;
	int32_t instruction_args_size = 0;
	LocalVector<Pair<int, Variant::Type>> temporaries;
	int32_t default_argument_count = 0;

	// The instruction stream. Owned by this record alone (never shared copy-on-write): the operator
	// cache words inside it are written at run time.
	LocalVector<int32_t> code;
	LocalVector<int32_t> default_arguments;
	LocalVector<Variant> constants;
	HashMap<StringName, Variant> named_constants;
	LocalVector<StringName> global_names;
	LocalVector<Variant::ValidatedOperatorEvaluator> operator_evaluators;
	LocalVector<Variant::ValidatedSetter> setters;
	LocalVector<Variant::ValidatedGetter> getters;
	LocalVector<Variant::ValidatedKeyedSetter> keyed_setters;
	LocalVector<Variant::ValidatedKeyedGetter> keyed_getters;
	LocalVector<Variant::ValidatedIndexedSetter> indexed_setters;
	LocalVector<Variant::ValidatedIndexedGetter> indexed_getters;
	LocalVector<Variant::ValidatedBuiltInMethod> builtin_methods;
	LocalVector<Variant::ValidatedConstructor> constructors;
	LocalVector<Variant::UtilityValidatedCallFunction> utilities;
	LocalVector<ScriptUtilityFunction> script_utilities;
	LocalVector<MethodBind *> native_methods;
	// Owned: destroyed with this function.
	LocalVector<QZScriptFunction *> lambdas;
	Vector<StackDebug> stack_debug;

	// The inline cache of one instruction that reads or writes a member by name on a value
	// (OPCODE_GET_NAMED, OPCODE_SET_NAMED): the member slot that the first receiver's script gave in
	// a member-layout epoch. Filled once per epoch by the interpreter (qzscript_vm.cpp).
	struct MemberSite {
		uint32_t epoch = 0; // 0: not filled
		int32_t slot = -1; // -1: no fast path for `script` (an accessor, no such member, another type)
		const QZScript *script = nullptr;
		int32_t accepted_type = -1; // values written as they are: of this Variant::Type, or -1 any
	};

	// A word of the code as the interpreter runs it: the code word (raw) beside a decoded form
	// (word), so that one pointer walks both. An address is decoded once into the byte offset of
	// its slot from its base (index times the size of a Variant) with the base's number in the low
	// two bits; the word of an instruction's first position is the interpreter's handler number
	// for it. Other words carry what the interpreter notes for them (member sites, inline operator
	// kinds). The general operator's cache is kept here as in `code`, where it is published for
	// readers.
	struct PreparedWord {
		int32_t raw;
		uint32_t word;
	};

	// Runs the function (Algorithms of the interpreter, qzscript_vm.cpp). With a call state the
	// arguments are ignored and the suspended call continues.
	Variant call(QZScriptInstance *p_instance, const Variant **p_args, int p_argcount, Callable::CallError &r_err, CallState *p_state = nullptr) {
		return _call(this, p_instance, p_args, p_argcount, r_err, p_state, false);
	}
	// As call, for a caller that holds a counted reference to the instance's owner for the whole
	// call: the frame borrows the owner as self instead of counting a reference of its own.
	// p_handed_over: bit i set when argument i is a value the caller drops right after the call
	// (see _call).
	Variant call_with_held_owner(QZScriptInstance *p_instance, const Variant **p_args, int p_argcount, Callable::CallError &r_err, uint32_t p_handed_over = 0) {
		return _call(this, p_instance, p_args, p_argcount, r_err, nullptr, true, p_handed_over);
	}
	static Variant _get_default_variant_for_data_type(const QZScriptDataType &p_type);

	// Name and slot of every local variable live just before p_line, in order of appearance.
	void debug_get_stack_member_state(int p_line, List<Pair<StringName, int>> *r_stack_vars) const;

	const StringName &get_name() const { return name; }
	String get_source_path() const;

	QZScriptFunction();
	~QZScriptFunction();
	QZScriptFunction(const QZScriptFunction &) = delete;
	QZScriptFunction &operator=(const QZScriptFunction &) = delete;

private:
	// The interpreter. p_self_held: the caller keeps the instance's owner alive for the whole call
	// (a counted reference in a frame slot that nothing else writes meanwhile), so the frame's self
	// slot borrows it instead of taking a reference of its own.
	// p_handed_over: bit i set when the caller drops argument i right after the call (a temporary
	// of its frame): an object there that the parameter takes as it is moves into the frame with
	// its reference, and the caller's value is left holding no object.
	static Variant _call(QZScriptFunction *p_function, QZScriptInstance *p_instance, const Variant **p_args, int p_argcount, Callable::CallError &r_err, CallState *p_state, bool p_self_held, uint32_t p_handed_over = 0);
	// What the interpreter derives from the finished code on the first call (`prepared` becomes
	// PREPARED, or PREPARED_PLAIN_ENTRY when a fresh call needs nothing beyond the frame image and
	// the arguments: code that does not end at once, no rest parameter, no temporaries that own
	// something; published with release order): whether the code names a member address (a call of a
	// function that does not runs without a reference on the instance's member storage), whether
	// it names an address of no base at all, and for each validated operator evaluator the inline
	// form that replaces its call (0 for none). Operands are resolved without a check of their
	// base: a call that could meet an absent one ends with the error before it runs.
	static constexpr int8_t PREPARED = 1;
	static constexpr int8_t PREPARED_PLAIN_ENTRY = 2;
	int8_t prepared = 0;
	bool uses_members = true;
	bool has_invalid_addresses = false;
	// The code can suspend (it awaits): its calls run in a native frame of their own, which a
	// suspension saves and ends.
	bool may_suspend = true;
	// A call from the interpreter may run inside the caller's loop, in a frame of the per-thread
	// block stack: a plain entry, code that does not suspend, and valid addresses.
	bool runs_nested = false;
	// The caller's state while a call runs inside its loop (qzscript_vm.cpp).
	struct NestedCall;
	LocalVector<uint8_t> operator_kinds;
	// The frame as a fresh call starts it, made once: every slot nil except the temporaries of
	// plain types, which hold their type's zero value. A call copies it as bytes and then fills in
	// the arguments and the temporaries that own something (object_temporaries).
	LocalVector<Variant> frame_image;
	LocalVector<Pair<int, Variant::Type>> object_temporaries;
	// Bytes of the frame block: stack_size slots and the instruction argument pointers, rounded.
	size_t frame_block_size = 0;
	// The range of slots an ending frame releases: every slot past the fixed ones that may own
	// something lies inside it.
	int32_t release_begin = 0;
	int32_t release_end = 0;
	// By parameter, the argument types taken as they are without a look at the full type:
	// ANY_ARGUMENT for an untyped parameter, a Variant::Type for a built-in one without element
	// types, CHECKED_ARGUMENT for the rest (checked and converted by the full rule).
	// SCRIPT_ARGUMENT: typed with one of our scripts (script_type), taken as it is when the value
	// is nil or a counted object running that script or one that inherits it.
	static constexpr int8_t ANY_ARGUMENT = -1;
	static constexpr int8_t CHECKED_ARGUMENT = -2;
	static constexpr int8_t SCRIPT_ARGUMENT = -3;
	// Whether p_function's parameter p_index, of fast kind p_fast, takes p_value as it is.
	static bool _takes_argument_as_is(int8_t p_fast, const Variant *p_value, const QZScriptFunction *p_function, int p_index);
	LocalVector<int8_t> argument_fast_types;
	// The code as the interpreter runs it (see PreparedWord).
	LocalVector<PreparedWord> prepared_code;
	// By member site (see MemberSite), numbered when the function is prepared.
	LocalVector<MemberSite> member_sites;
	void _prepare();
	// Sets uses_members, has_invalid_addresses and may_suspend from the code.
	void _scan_address_use();
	// Reports a run-time error of this function at p_line as a script error, and breaks into the
	// debugger when one is active.
	void _report_error(int p_line, const String &p_text) const;
	friend class QZScriptVM;
};

// Values of these types own nothing (nil, bool, int, float and the small vectors): the interpreter
// copies them as plain bytes.
// Tested as one bit of a mask: a shift and a bit test instead of two range comparisons.
constexpr uint64_t QZSCRIPT_PLAIN_TYPE_BITS = ((uint64_t(1) << (Variant::FLOAT + 1)) - 1) | (((uint64_t(1) << (Variant::VECTOR3I - Variant::VECTOR2 + 1)) - 1) << Variant::VECTOR2);
static_assert(Variant::VARIANT_MAX <= 64);
constexpr bool qzscript_is_plain_type(Variant::Type p_type) {
	return (QZSCRIPT_PLAIN_TYPE_BITS >> (uint32_t(p_type) & 63)) & 1;
}

// To be called whenever a script's member table is rebuilt: the interpreter's caches of member
// look-ups are dropped on every thread.
void qzscript_member_layouts_changed();
// The current member-layout epoch (bumped by qzscript_member_layouts_changed).
uint32_t qzscript_member_layout_epoch();

// True when p_object carries a script instance whose script, or one of that script's bases, is
// p_script.
bool qzscript_object_inherits_script(const Object *p_object, const Script *p_script);
// The rule of object-typed slots: nil and null objects are accepted, freed objects (r_freed) and
// other values refused; a live object must be of the class p_native, or, when p_script is given,
// carry p_script or a script derived from it.
bool qzscript_object_value_accepted(const Variant &p_value, const StringName &p_native, const Script *p_script, bool &r_freed);
// True when p_array is typed exactly as the three element operands (built-in type, class name,
// script by value equality).
bool qzscript_array_typed_as(const Array &p_array, int64_t p_type, const StringName &p_class, const Variant &p_script);
