// The built-in method table: creation and tear-down, the registration driver, the dispatchers by
// name (callp, call_const, call_static) and the queries that read the records.
#include "core/variant/variant_call.h"

#include "core/object/object.h"
#include "core/object/property_info.h"

#include <atomic>

// Created once by the driver, read-only until tear-down. Lookups need no lock: nothing writes
// the tables while other threads can read them.
typedef AHashMap<StringName, VariantBuiltInMethodInfo> BuiltinMethodMap;
typedef AHashMap<StringName, LocalVector<VariantBuiltInMethodInfo>> BuiltinCompatMethodMap;

static BuiltinMethodMap *builtin_method_info = nullptr;
static List<StringName> *builtin_method_names = nullptr;
static BuiltinCompatMethodMap *builtin_compat_method_info = nullptr;

// Defined with the constants.
void create_builtin_constant_tables();
void destroy_builtin_constant_tables();

namespace {

constexpr uint32_t BUILTIN_METHOD_HASH_SEED = 0x7F07C65;

// The table fills the registry's only failure mode: nothing works without it.
template <typename T>
T *create_type_table() {
	T *table = memnew_arr(T, Variant::VARIANT_MAX);
	FATAL_IF_MSG(table == nullptr, "Could not allocate the built-in method tables.");
	return table;
}

ZN_INLINE bool valid_type(Variant::Type p_type) {
	return uint32_t(p_type) < uint32_t(Variant::VARIANT_MAX);
}

// Changes whenever a table changes (records added, tables made or freed), so that a memo below
// taken from an older state is never used. Tables change only while the engine starts and stops.
std::atomic<uint32_t> builtin_table_generation{ 1 };

// The last methods each thread found by name, one per group of types: a script calling one
// method in a loop finds it again with one pointer test instead of the hash look-up. A memo
// points at the table's own key, and that key holds its name, so no other name can share its
// identity; the type is checked too, as the groups share memos. Few memos keep the thread-local
// storage (which every thread's stack gives up) small.
struct MethodMemo {
	const StringName *name = nullptr;
	const VariantBuiltInMethodInfo *method = nullptr;
	uint32_t generation = 0;
	Variant::Type type = Variant::NIL;
};
constexpr int METHOD_MEMOS = 4;
thread_local MethodMemo method_memo[METHOD_MEMOS];

ZN_INLINE void builtin_tables_changed() {
	builtin_table_generation.fetch_add(1, std::memory_order_acq_rel);
}

// The table look-up, noted in p_memo. Out of line: the memo's hit is the common case.
__attribute__((noinline)) const VariantBuiltInMethodInfo *find_method_noting(Variant::Type p_type, const StringName &p_method, MethodMemo &p_memo, uint32_t p_generation) {
	BuiltinMethodMap &table = builtin_method_info[p_type];
	const BuiltinMethodMap::Iterator found = table.find(p_method);
	if (found == table.end()) {
		return nullptr;
	}
	p_memo.name = &found->key;
	p_memo.method = &found->value;
	p_memo.generation = p_generation;
	p_memo.type = p_type;
	return p_memo.method;
}

ZN_INLINE const VariantBuiltInMethodInfo *find_method(Variant::Type p_type, const StringName &p_method) {
	if (builtin_method_info == nullptr || !valid_type(p_type)) {
		return nullptr;
	}
	MethodMemo &memo = method_memo[p_type % METHOD_MEMOS];
	const uint32_t generation = builtin_table_generation.load(std::memory_order_acquire);
	if (ZN_LIKELY(memo.generation == generation && memo.type == p_type && *memo.name == p_method)) {
		return memo.method;
	}
	return find_method_noting(p_type, p_method, memo, generation);
}

} // namespace

uint32_t VariantBuiltInMethodInfo::get_hash() const {
	uint32_t hash = hash_murmur3_one_32(is_const, BUILTIN_METHOD_HASH_SEED);
	hash = hash_murmur3_one_32(is_static, hash);
	hash = hash_murmur3_one_32(is_vararg, hash);
	hash = hash_murmur3_one_32(has_return_type, hash);
	if (has_return_type) {
		hash = hash_murmur3_one_32(uint32_t(return_type), hash);
	}
	hash = hash_murmur3_one_32(uint32_t(argument_count), hash);
	for (int i = 0; i < argument_count; i++) {
		hash = hash_murmur3_one_32(uint32_t(get_argument_type(i)), hash);
	}
	return hash_fmix32(hash);
}

// ---- Registration.

void register_builtin_method_record(Variant::Type p_type, const StringName &p_name, const VariantBuiltInMethodInfo &p_info) {
	CHECK_NULL(builtin_method_info);
	CHECK_INDEX(p_type, Variant::VARIANT_MAX);
	CHECK_FAIL(builtin_method_info[p_type].has(p_name));
	builtin_method_info[p_type].insert(p_name, p_info);
	builtin_method_names[p_type].push_back(p_name);
	builtin_tables_changed();
}

void register_builtin_compat_method_record(Variant::Type p_type, const StringName &p_name, const VariantBuiltInMethodInfo &p_info) {
	CHECK_NULL(builtin_method_info);
	CHECK_INDEX(p_type, Variant::VARIANT_MAX);
	CHECK_FAIL(!builtin_method_info[p_type].has(p_name));
	LocalVector<VariantBuiltInMethodInfo> *records = builtin_compat_method_info[p_type].getptr(p_name);
	if (records == nullptr) {
		builtin_compat_method_info[p_type].insert(p_name, LocalVector<VariantBuiltInMethodInfo>());
		records = builtin_compat_method_info[p_type].getptr(p_name);
	}
	records->push_back(p_info);
}

const VariantBuiltInMethodInfo *get_builtin_method_record(Variant::Type p_type, const StringName &p_name) {
	return find_method(p_type, p_name);
}

void register_builtin_methods() {
	if (builtin_method_info != nullptr) {
		return; // Filled already: the table is built once per start-up.
	}
	create_builtin_constant_tables();
	builtin_method_info = create_type_table<BuiltinMethodMap>();
	builtin_tables_changed();
	builtin_method_names = create_type_table<List<StringName>>();
	builtin_compat_method_info = create_type_table<BuiltinCompatMethodMap>();

	// The order of these calls is the order of every type's method list.
	register_builtin_methods_string();
	register_builtin_methods_math();
	register_builtin_methods_misc();
	register_builtin_methods_array();
	register_builtin_constants();
}

void unregister_builtin_methods() {
	if (builtin_method_info == nullptr) {
		return;
	}
	memdelete_arr(builtin_method_names);
	builtin_method_names = nullptr;
	memdelete_arr(builtin_method_info);
	builtin_method_info = nullptr;
	builtin_tables_changed();
	memdelete_arr(builtin_compat_method_info);
	builtin_compat_method_info = nullptr;
	destroy_builtin_constant_tables();
}

// ---- Dispatch by name.

void Variant::callp(const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error) {
	if (type == OBJECT) {
		// Only a live object is called: the id tells a freed one apart.
		Object *obj = get_validated_object();
		if (obj == nullptr) {
			r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			r_error.argument = 0;
			r_error.expected = 0;
			return;
		}
		r_ret = obj->callp(p_method, p_args, p_argcount, r_error);
		return;
	}
	r_error.error = Callable::CallError::CALL_OK;
	const VariantBuiltInMethodInfo *method = find_method(type, p_method);
	if (method == nullptr) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return;
	}
	method->call(this, p_args, p_argcount, r_ret, method->default_arguments, r_error);
}

void Variant::call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error) {
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj == nullptr) {
			r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
			r_error.argument = 0;
			r_error.expected = 0;
			return;
		}
		r_ret = obj->call_const(p_method, p_args, p_argcount, r_error);
		return;
	}
	r_error.error = Callable::CallError::CALL_OK;
	const VariantBuiltInMethodInfo *method = find_method(type, p_method);
	if (method == nullptr) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return;
	}
	if (!method->is_const) {
		r_error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
		return;
	}
	method->call(this, p_args, p_argcount, r_ret, method->default_arguments, r_error);
}

void Variant::call_static(Type p_type, const StringName &p_method, const Variant **p_args, int p_argcount, Variant &r_ret, Callable::CallError &r_error) {
	r_error.error = Callable::CallError::CALL_OK;
	// The type code may come from an extension: checked like every query's.
	if (!valid_type(p_type)) {
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, int64_t(p_type), int64_t(VARIANT_MAX), "p_type", "Variant::VARIANT_MAX");
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return;
	}
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	if (method == nullptr) {
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return;
	}
	if (!method->is_static) {
		r_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
		return;
	}
	method->call(nullptr, p_args, p_argcount, r_ret, method->default_arguments, r_error);
}

bool Variant::has_method(const StringName &p_method) const {
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		return obj != nullptr && obj->has_method(p_method);
	}
	return find_method(type, p_method) != nullptr;
}

void Variant::get_method_list(List<MethodInfo> *p_list) const {
	if (type == OBJECT) {
		Object *obj = get_validated_object();
		if (obj) {
			obj->get_method_list(p_list);
		}
		return;
	}
	if (builtin_method_names == nullptr) {
		return;
	}
	for (const StringName &name : builtin_method_names[type]) {
		const VariantBuiltInMethodInfo *method = find_method(type, name);
		CHECK_CONTINUE(!method);
		p_list->push_back(get_builtin_method_info(type, name));
	}
}

// ---- Queries. A bad type code is an index error; an unknown name is reported where the answer
// would otherwise be made up.

#define ZN_CHECK_METHOD_TYPE(m_retval) CHECK_INDEX_V(p_type, Variant::VARIANT_MAX, m_retval)

bool Variant::has_builtin_method(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(false);
	return find_method(p_type, p_method) != nullptr;
}

Variant::ValidatedBuiltInMethod Variant::get_validated_builtin_method(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(nullptr);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, nullptr);
	return method->validated_call;
}

Variant::PTRBuiltInMethod Variant::get_ptr_builtin_method(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(nullptr);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, nullptr);
	return method->ptrcall;
}

// A miss is not reported: the caller that needs the method reports it. The older signatures are
// searched whether or not a current record of the name exists.
Variant::PTRBuiltInMethod Variant::get_ptr_builtin_method_with_compatibility(Type p_type, const StringName &p_method, uint32_t p_hash) {
	ZN_CHECK_METHOD_TYPE(nullptr);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	if (method && method->get_hash() == p_hash) {
		return method->ptrcall;
	}
	if (builtin_compat_method_info == nullptr) {
		return nullptr;
	}
	const LocalVector<VariantBuiltInMethodInfo> *compat = builtin_compat_method_info[p_type].getptr(p_method);
	if (compat) {
		for (const VariantBuiltInMethodInfo &older : *compat) {
			if (older.get_hash() == p_hash) {
				return older.ptrcall;
			}
		}
	}
	return nullptr;
}

MethodInfo Variant::get_builtin_method_info(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(MethodInfo());
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, MethodInfo());
	MethodInfo info;
	info.name = p_method;
	info.flags = METHOD_FLAG_NORMAL;
	if (method->is_const) {
		info.flags |= METHOD_FLAG_CONST;
	}
	if (method->is_vararg) {
		info.flags |= METHOD_FLAG_VARARG;
	}
	if (method->is_static) {
		info.flags |= METHOD_FLAG_STATIC;
	}
	if (method->has_return_type) {
		info.return_val.type = method->return_type;
		if (method->return_type == NIL) {
			info.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
	}
	for (int i = 0; i < method->argument_count; i++) {
		PropertyInfo argument(method->get_argument_type(i), "arg" + itos(i + 1));
		if (argument.type == NIL) {
			argument.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
		info.arguments.push_back(argument);
	}
	info.default_arguments = method->default_arguments;
	return info;
}

int Variant::get_builtin_method_argument_count(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(0);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, 0);
	return method->argument_count;
}

Variant::Type Variant::get_builtin_method_argument_type(Type p_type, const StringName &p_method, int p_argument) {
	ZN_CHECK_METHOD_TYPE(NIL);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, NIL);
	CHECK_INDEX_V(p_argument, method->argument_count, NIL);
	return method->get_argument_type(p_argument);
}

String Variant::get_builtin_method_argument_name(Type p_type, const StringName &p_method, int p_argument) {
	ZN_CHECK_METHOD_TYPE(String());
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, String());
	CHECK_INDEX_V(p_argument, method->argument_count, String());
	return "arg" + itos(p_argument + 1);
}

Vector<Variant> Variant::get_builtin_method_default_arguments(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(Vector<Variant>());
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, Vector<Variant>());
	return method->default_arguments;
}

bool Variant::has_builtin_method_return_value(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(false);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, false);
	return method->has_return_type;
}

Variant::Type Variant::get_builtin_method_return_type(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(NIL);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, NIL);
	return method->return_type;
}

bool Variant::is_builtin_method_const(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(false);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, false);
	return method->is_const;
}

bool Variant::is_builtin_method_static(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(false);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, false);
	return method->is_static;
}

bool Variant::is_builtin_method_vararg(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(false);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, false);
	return method->is_vararg;
}

uint32_t Variant::get_builtin_method_hash(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(0);
	const VariantBuiltInMethodInfo *method = find_method(p_type, p_method);
	CHECK_NULL_V(method, 0);
	return method->get_hash();
}

Vector<uint32_t> Variant::get_builtin_method_compatibility_hashes(Type p_type, const StringName &p_method) {
	ZN_CHECK_METHOD_TYPE(Vector<uint32_t>());
	Vector<uint32_t> hashes;
	if (builtin_compat_method_info == nullptr) {
		return hashes;
	}
	const LocalVector<VariantBuiltInMethodInfo> *compat = builtin_compat_method_info[p_type].getptr(p_method);
	if (compat) {
		for (const VariantBuiltInMethodInfo &older : *compat) {
			hashes.push_back(older.get_hash());
		}
	}
	return hashes;
}

int Variant::get_builtin_method_count(Type p_type) {
	ZN_CHECK_METHOD_TYPE(0);
	return builtin_method_names ? builtin_method_names[p_type].size() : 0;
}

void Variant::get_builtin_method_list(Type p_type, List<StringName> *p_list) {
	ZN_CHECK_METHOD_TYPE(void());
	if (builtin_method_names == nullptr) {
		return;
	}
	for (const StringName &name : builtin_method_names[p_type]) {
		p_list->push_back(name);
	}
}

#undef ZN_CHECK_METHOD_TYPE
