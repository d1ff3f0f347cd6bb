// Built-in methods of RID, NodePath, Callable, Signal and Dictionary, including the variadic
// entries forwarded to a Callable or a Signal.
#include "core/variant/variant_call.h"

#include "core/object/object.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

namespace {

// ---- RID.
bool rid_is_valid(const ::RID *p_self) {
	return p_self->is_valid();
}

int64_t rid_get_id(const ::RID *p_self) {
	// Scripts have only signed 64-bit integers, so the id is reinterpreted bit for bit.
	return int64_t(p_self->get_id());
}

// ---- NodePath: an empty path hashes to 0.
int64_t node_path_hash(const NodePath *p_self) {
	return p_self->is_empty() ? 0 : int64_t(p_self->hash());
}

bool node_path_is_empty(const NodePath *p_self) {
	return p_self->is_empty();
}

// ---- Callable: the kinds are decided from the two words of the value.
bool callable_is_null(const Callable *p_self) {
	return p_self->is_null();
}

bool callable_is_custom(const Callable *p_self) {
	return p_self->is_custom();
}

bool callable_is_standard(const Callable *p_self) {
	return p_self->is_standard();
}

// Not the opposite of is_null: a callable whose object has been freed is neither null nor valid.
bool callable_is_valid(const Callable *p_self) {
	return p_self->is_valid();
}

int64_t callable_hash(const Callable *p_self) {
	return int64_t(p_self->hash());
}

Object *callable_get_object(const Callable *p_self) {
	return p_self->get_object();
}

int64_t callable_get_object_id(const Callable *p_self) {
	// The id goes through uint64_t and keeps its 64 bits. One with the top bit set appears as a
	// negative number, still unique and usable for comparison.
	return int64_t(uint64_t(p_self->get_object_id()));
}

StringName callable_get_method(const Callable *p_self) {
	return p_self->get_method();
}

int64_t callable_get_bound_arguments_count(const Callable *p_self) {
	return p_self->get_bound_arguments_count();
}

int64_t callable_get_unbound_arguments_count(const Callable *p_self) {
	return p_self->get_unbound_arguments_count();
}

int64_t callable_get_argument_count(const Callable *p_self) {
	return p_self->get_argument_count();
}

// ---- The variadic entries. The Variant and validated forms pass the argument pointers on
// unchanged. The pointer forms receive pointers to Variants (a vararg method has no typed raw
// form): they copy the arguments and the receiver first, so the operation never sees storage
// that belongs to the native caller, and run the Variant form with a local error record.

// Copies of raw Variant arguments and pointers to them, for one pointer call.
class VarargCopies {
	// Owns the copies; the entries of pointers refer to its elements. Resizing it later, or
	// copying the whole object, would leave those pointers aimed at the wrong storage, so an
	// instance stays a local variable for one call.
	LocalVector<Variant> values;
	LocalVector<const Variant *> pointers;

public:
	VarargCopies(const void **p_args, int p_argcount) {
		// A negative count is treated as zero, which keeps the resize and the loop within bounds.
		const int count = p_argcount > 0 ? p_argcount : 0;
		// Gets its full size before any address is taken, because growing it inside the loop could
		// move the elements.
		values.resize(count);
		pointers.resize(count);
		for (int i = 0; i < count; i++) {
			values[i] = *static_cast<const Variant *>(p_args[i]);
			pointers[i] = &values[i];
		}
	}
	// Without arguments the operation receives a null pointer, so it has to go by the count before
	// reading an entry.
	const Variant **args() { return pointers.is_empty() ? nullptr : pointers.ptr(); }
	int count() const { return int(values.size()); }
};

// Runs the Variant form p_call of a vararg method on a copy of the raw receiver of type T.
template <typename T>
void run_vararg_ptr(VariantBuiltInMethodInfo::CallFunc p_call, const void *p_base, const void **p_args, int p_argcount, Variant &r_ret) {
	// Lives until the function returns, which covers the whole of p_call.
	VarargCopies copies(p_args, p_argcount);
	// Reads the raw receiver as a T and wraps it, since the Variant forms expect a Variant holding
	// that type. A wrong T would misread the memory; the callers below name it explicitly.
	Variant base = *static_cast<const T *>(p_base);
	// Dropped on return: a pointer call has no channel for errors, so a failed call can be noticed
	// only through what is left in r_ret.
	Callable::CallError error;
	const Vector<Variant> no_defaults;
	p_call(&base, copies.args(), copies.count(), r_ret, no_defaults, error);
}

// The one form of the three that hands the error on to its caller. The unnamed vector would hold
// default arguments, of which a vararg entry has none.
void callable_call(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &, Callable::CallError &r_error) {
	VariantPayload<Callable>::get(p_base).callp(p_args, p_argcount, r_ret, r_error);
}

void callable_call_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *r_ret) {
	// Takes the error only to satisfy callp; the validated signature cannot report it.
	Callable::CallError error;
	VariantPayload<Callable>::get(p_base).callp(p_args, p_argcount, *r_ret, error);
}

void callable_call_ptr(void *p_base, const void **p_args, void *r_ret, int p_argcount) {
	// Collects the result locally and assigns it at the end. The assignment requires r_ret to
	// point to a constructed Variant, because a result of any type may come back.
	Variant ret;
	run_vararg_ptr<Callable>(&callable_call, p_base, p_args, p_argcount, ret);
	*static_cast<Variant *>(r_ret) = ret;
}

// Touches neither the result nor the error: the same function serves the validated form.
void callable_call_deferred(Variant *p_base, const Variant **p_args, int p_argcount, Variant &, const Vector<Variant> &, Callable::CallError &) {
	VariantPayload<Callable>::get(p_base).call_deferredp(p_args, p_argcount);
}

void callable_call_deferred_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *) {
	VariantPayload<Callable>::get(p_base).call_deferredp(p_args, p_argcount);
}

void callable_call_deferred_ptr(void *p_base, const void **p_args, void *, int p_argcount) {
	Variant ignored;
	// The copies end with this call, while the deferred call runs later from the message queue,
	// which holds arguments of its own.
	run_vararg_ptr<Callable>(&callable_call_deferred, p_base, p_args, p_argcount, ignored);
}

// Always a new custom callable, also for no arguments; the error is not touched.
void callable_bind(Variant *p_base, const Variant **p_args, int p_argcount, Variant &r_ret, const Vector<Variant> &, Callable::CallError &) {
	r_ret = VariantPayload<Callable>::get(p_base).bindp(p_args, p_argcount);
}

void callable_bind_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *r_ret) {
	*r_ret = VariantPayload<Callable>::get(p_base).bindp(p_args, p_argcount);
}

void callable_bind_ptr(void *p_base, const void **p_args, void *r_ret, int p_argcount) {
	// The local is a Variant because the Variant form writes one, but the caller's storage is a
	// plain Callable, matching the return type registered for bind. Writing a Variant there, as
	// callable_call_ptr does, would corrupt it.
	Variant ret;
	run_vararg_ptr<Callable>(&callable_bind, p_base, p_args, p_argcount, ret);
	*static_cast<Callable *>(r_ret) = ret.operator Callable();
}

// Answers NIL for whatever index is asked, meaning that no particular type is required.
Variant::Type no_fixed_arguments(int) {
	return Variant::NIL;
}

// Fills the record shared by entries without fixed arguments. A true p_has_return with type NIL
// means a result of any type, as for call; false means no result at all, as for emit.
void register_vararg(Variant::Type p_type, const char *p_name, VariantBuiltInMethodInfo::CallFunc p_call, Variant::ValidatedBuiltInMethod p_validated,
		Variant::PTRBuiltInMethod p_ptr, bool p_has_return, Variant::Type p_return_type) {
	VariantBuiltInMethodInfo info;
	info.call = p_call;
	info.validated_call = p_validated;
	info.ptrcall = p_ptr;
	info.is_const = true;
	info.is_vararg = true;
	info.has_return_type = p_has_return;
	info.return_type = p_return_type;
	info.argument_count = 0;
	info.get_argument_type = &no_fixed_arguments;
	register_builtin_method_record(p_type, StringName(p_name), info);
}

// rpc: peer 0, the arguments unchanged; the integer status of the send is dropped.
void callable_rpc(Variant *p_base, const Variant **p_args, int p_argcount, Variant &, const Vector<Variant> &, Callable::CallError &r_error) {
	// Peer 0 addresses all peers. The unnamed result is left untouched, in keeping with the
	// registration without a return value.
	VariantPayload<Callable>::get(p_base).rpcp(0, p_args, p_argcount, r_error);
}

void callable_rpc_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *) {
	Callable::CallError error;
	VariantPayload<Callable>::get(p_base).rpcp(0, p_args, p_argcount, error);
}

void callable_rpc_ptr(void *p_base, const void **p_args, void *, int p_argcount) {
	Variant ignored;
	run_vararg_ptr<Callable>(&callable_rpc, p_base, p_args, p_argcount, ignored);
}

// rpc_id: the first argument is the peer id and must already be an int (it is not converted);
// its low 32 bits are the peer. A refused call sends nothing.
void callable_rpc_id(Variant *p_base, const Variant **p_args, int p_argcount, Variant &, const Vector<Variant> &, Callable::CallError &r_error) {
	// Must come first, since the next check reads p_args[0], which does not exist for an empty
	// call.
	if (p_argcount < 1) {
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.argument = 0;
		r_error.expected = 1;
		return;
	}
	if (p_args[0]->get_type() != Variant::INT) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
		r_error.argument = 0;
		// For this kind of error the field holds the wanted type; for too few arguments, above, it
		// holds a count.
		r_error.expected = Variant::INT;
		return;
	}
	// Narrows by bits through unsigned types instead of limiting the range: 4294967298, which is
	// 2^32 + 2, becomes peer 2, and -1 stays -1.
	const int peer = int(int32_t(uint32_t(uint64_t(*VariantInternalAccess::get_int(p_args[0])))));
	// Skips the peer id, so the remote method gets the remaining arguments: three passed here
	// arrive as two. With just the id the count is 0 and the shifted pointer is not read.
	VariantPayload<Callable>::get(p_base).rpcp(peer, &p_args[1], p_argcount - 1, r_error);
}

// The same two checks; a refusal reports nothing.
void callable_rpc_id_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *r_ret) {
	Callable::CallError error;
	const Vector<Variant> no_defaults;
	// Reuses the Variant form for its checks; r_ret is passed along but not written.
	callable_rpc_id(p_base, p_args, p_argcount, *r_ret, no_defaults, error);
}

void callable_rpc_id_ptr(void *p_base, const void **p_args, void *, int p_argcount) {
	Variant ignored;
	run_vararg_ptr<Callable>(&callable_rpc_id, p_base, p_args, p_argcount, ignored);
}

// Must agree with the check in callable_rpc_id and with the argument count of 1 in the record:
// index 0 is the int peer, later ones may have any type.
Variant::Type rpc_id_argument_type(int p_argument) {
	return p_argument == 0 ? Variant::INT : Variant::NIL;
}

// ---- Signal: emit passes every argument on unconverted; its status is dropped, and neither the
// result nor the error is touched, so the same function serves the validated form.
void signal_emit(Variant *p_base, const Variant **p_args, int p_argcount, Variant &, const Vector<Variant> &, Callable::CallError &) {
	VariantPayload<Signal>::get(p_base).emit(p_args, p_argcount);
}

void signal_emit_validated(Variant *p_base, const Variant **p_args, int p_argcount, Variant *) {
	VariantPayload<Signal>::get(p_base).emit(p_args, p_argcount);
}

void signal_emit_ptr(void *p_base, const void **p_args, void *, int p_argcount) {
	Variant ignored;
	run_vararg_ptr<Signal>(&signal_emit, p_base, p_args, p_argcount, ignored);
}

// Needs both parts to be empty. The stored id is compared, not the object, so a signal whose
// object has been freed is still not null.
bool signal_is_null(const Signal *p_self) {
	return p_self->get_object_id().is_null() && p_self->get_name() == StringName();
}

Object *signal_get_object(const Signal *p_self) {
	return p_self->get_object();
}

int64_t signal_get_object_id(const Signal *p_self) {
	return int64_t(uint64_t(p_self->get_object_id()));
}

// Flags keep their low 32 bits, and the status comes back as an integer, with 0 for success.
int64_t signal_connect(Signal *p_self, const Callable &p_callable, int64_t p_flags) {
	return int64_t(p_self->connect(p_callable, uint32_t(p_flags)));
}

// Scripts see bindv as a method that may change its callable.
Callable callable_bindv(Callable *p_self, const Array &p_arguments) {
	return p_self->bindv(p_arguments);
}

// ---- Dictionary.
int64_t dictionary_size(const Dictionary *p_self) {
	return p_self->size();
}

} // namespace

// Registers these types under the same scheme as the mathematical ones; the variadic entries alone
// supply three hand-written functions each, because their argument lists have no fixed types to
// derive them from.
void register_builtin_methods_misc() {
	register_builtin_helper_method<&rid_is_valid>("is_valid");
	register_builtin_helper_method<&rid_get_id>("get_id");

	register_builtin_method<&NodePath::is_absolute>("is_absolute");
	register_builtin_method<&NodePath::get_name_count>("get_name_count");
	register_builtin_method<&NodePath::get_name>("get_name");
	register_builtin_method<&NodePath::get_subname_count>("get_subname_count");
	register_builtin_helper_method<&node_path_hash>("hash");
	register_builtin_method<&NodePath::get_subname>("get_subname");
	register_builtin_method<&NodePath::get_concatenated_names>("get_concatenated_names");
	register_builtin_method<&NodePath::get_concatenated_subnames>("get_concatenated_subnames");
	// The largest 32-bit signed integer as the end index: it is cut down to the path's length, so
	// omitting the argument means "to the end".
	register_builtin_method<&NodePath::slice>("slice", builtin_defaults(2147483647));
	register_builtin_method<&NodePath::get_as_property_path>("get_as_property_path");
	register_builtin_helper_method<&node_path_is_empty>("is_empty");

	register_builtin_static_method<&Callable::create>(Variant::CALLABLE, "create");
	// Takes its arguments as one Array, so its signature is fixed and it needs none of the
	// variadic machinery.
	register_builtin_method<&Callable::callv>("callv");
	register_builtin_helper_method<&callable_is_null>("is_null");
	register_builtin_helper_method<&callable_is_custom>("is_custom");
	register_builtin_helper_method<&callable_is_standard>("is_standard");
	register_builtin_helper_method<&callable_is_valid>("is_valid");
	register_builtin_helper_method<&callable_get_object>("get_object");
	register_builtin_helper_method<&callable_get_object_id>("get_object_id");
	register_builtin_helper_method<&callable_get_method>("get_method");
	register_builtin_helper_method<&callable_get_argument_count>("get_argument_count");
	register_builtin_helper_method<&callable_get_bound_arguments_count>("get_bound_arguments_count");
	register_builtin_method<&Callable::get_bound_arguments>("get_bound_arguments");
	register_builtin_helper_method<&callable_get_unbound_arguments_count>("get_unbound_arguments_count");
	register_builtin_helper_method<&callable_hash>("hash");
	register_builtin_helper_method<&callable_bindv>("bindv");
	register_builtin_method<&Callable::unbind>("unbind");
	register_vararg(Variant::CALLABLE, "call", &callable_call, &callable_call_validated, &callable_call_ptr, true, Variant::NIL);
	register_vararg(Variant::CALLABLE, "call_deferred", &callable_call_deferred, &callable_call_deferred_validated, &callable_call_deferred_ptr, false, Variant::NIL);
	register_vararg(Variant::CALLABLE, "rpc", &callable_rpc, &callable_rpc_validated, &callable_rpc_ptr, false, Variant::NIL);
	{
		// Written out instead of using register_vararg, which would record zero fixed arguments
		// and no name. The return fields are not set, so they keep the defaults of the record.
		VariantBuiltInMethodInfo info;
		info.call = &callable_rpc_id;
		info.validated_call = &callable_rpc_id_validated;
		info.ptrcall = &callable_rpc_id_ptr;
		info.argument_names.push_back("peer_id");
		info.is_const = true;
		info.is_vararg = true;
		// Has to equal the number of names pushed above; arguments beyond it are the variadic
		// part.
		info.argument_count = 1;
		info.get_argument_type = &rpc_id_argument_type;
		register_builtin_method_record(Variant::CALLABLE, StringName("rpc_id"), info);
	}
	// The return type has to stay CALLABLE, since callable_bind_ptr writes a Callable into the
	// caller's storage.
	register_vararg(Variant::CALLABLE, "bind", &callable_bind, &callable_bind_validated, &callable_bind_ptr, true, Variant::CALLABLE);

	register_builtin_helper_method<&signal_is_null>("is_null");
	register_builtin_helper_method<&signal_get_object>("get_object");
	register_builtin_helper_method<&signal_get_object_id>("get_object_id");
	register_builtin_method<&Signal::get_name>("get_name");
	// Connects with no flags set when the argument is omitted.
	register_builtin_helper_method<&signal_connect>("connect", builtin_defaults(0));
	register_builtin_method<&Signal::disconnect>("disconnect");
	register_builtin_method<&Signal::is_connected>("is_connected");
	register_builtin_method<&Signal::get_connections>("get_connections");
	register_builtin_method<&Signal::has_connections>("has_connections");
	register_vararg(Variant::SIGNAL, "emit", &signal_emit, &signal_emit_validated, &signal_emit_ptr, false, Variant::NIL);

	register_builtin_helper_method<&dictionary_size>("size");
	register_builtin_method<&Dictionary::is_empty>("is_empty");
	register_builtin_method<&Dictionary::clear>("clear");
	register_builtin_method<&Dictionary::assign>("assign");
	register_builtin_method<&Dictionary::sort>("sort");
	// By default existing keys win: merging {a: 2, b: 3} into {a: 1} gives {a: 1, b: 3}. With
	// true, a becomes 2. This changes the receiver, while merged returns a new dictionary.
	register_builtin_method<&Dictionary::merge>("merge", builtin_defaults(false));
	register_builtin_method<&Dictionary::merged>("merged", builtin_defaults(false));
	register_builtin_method<&Dictionary::has>("has");
	register_builtin_method<&Dictionary::has_all>("has_all");
	register_builtin_method<&Dictionary::find_key>("find_key");
	register_builtin_method<&Dictionary::erase>("erase");
	register_builtin_method<&Dictionary::hash>("hash");
	register_builtin_method<&Dictionary::keys>("keys");
	register_builtin_method<&Dictionary::values>("values");
	// The default is a shallow copy: nested arrays and dictionaries remain shared with the
	// original.
	register_builtin_method<&Dictionary::duplicate>("duplicate", builtin_defaults(false));
	register_builtin_method<&Dictionary::duplicate_deep>("duplicate_deep", builtin_defaults(1));
	// A missing key gives nil by default, which looks the same as a stored nil; use has to tell
	// them apart. The get_or_add entry also inserts the fallback under the missing key.
	register_builtin_method<&Dictionary::get>("get", builtin_defaults(Variant()));
	register_builtin_method<&Dictionary::get_or_add>("get_or_add", builtin_defaults(Variant()));
	register_builtin_method<&Dictionary::set>("set");
	register_builtin_method<&Dictionary::is_typed>("is_typed");
	register_builtin_method<&Dictionary::is_typed_key>("is_typed_key");
	register_builtin_method<&Dictionary::is_typed_value>("is_typed_value");
	register_builtin_method<&Dictionary::is_same_typed>("is_same_typed");
	register_builtin_method<&Dictionary::is_same_typed_key>("is_same_typed_key");
	register_builtin_method<&Dictionary::is_same_typed_value>("is_same_typed_value");
	register_builtin_method<&Dictionary::get_typed_key_builtin>("get_typed_key_builtin");
	register_builtin_method<&Dictionary::get_typed_value_builtin>("get_typed_value_builtin");
	register_builtin_method<&Dictionary::get_typed_key_class_name>("get_typed_key_class_name");
	register_builtin_method<&Dictionary::get_typed_value_class_name>("get_typed_value_class_name");
	register_builtin_method<&Dictionary::get_typed_key_script>("get_typed_key_script");
	register_builtin_method<&Dictionary::get_typed_value_script>("get_typed_value_script");
	// Cannot be undone on the same dictionary; a later change needs a duplicate.
	register_builtin_method<&Dictionary::make_read_only>("make_read_only");
	register_builtin_method<&Dictionary::is_read_only>("is_read_only");
	register_builtin_method<&Dictionary::recursive_equal>("recursive_equal");
}
