// ClassDB methods: storing bound methods in class records (current and compatibility binds),
// the look-ups that walk a class and its ancestors, signature-hash matching for extensions,
// and the kept signature hashes of overridable virtual methods.

#include "core/object/class_db.h"

#include "core/object/class_db_generation.h"

#include "core/object/object.h"
#include "core/variant/array.h"

// Files the bind under the class it reports as its instance class, which bind_static_method sets
// beforehand for static functions. On success the class record owns the bind; on refusal it is
// deleted here, so a caller must use the returned pointer and not the one it passed in. Defaults
// and flags are filled in after the bind is in the table, but still under the write lock.
MethodBind *ClassDB::bind_methodfi(uint32_t p_flags, MethodBind *p_bind, bool p_compatibility, const char *p_name, const Variant **p_defs, int p_defcount) {
	const StringName method_name(p_name);
	Locker::Lock lock(STATE_WRITE);
	CHECK_NULL_V(p_bind, nullptr);
	p_bind->set_name(method_name);

	// Held by value because the failure messages below still need the name after the bind has been
	// deleted.
	const StringName instance_type = p_bind->get_instance_class();
	ClassInfo *type = classes.getptr(instance_type);
	if (!type) {
		memdelete(p_bind);
		FAIL_V_MSG(nullptr, "Couldn't bind method '" + String(method_name) + "' for instance '" + String(instance_type) + "'.");
	}

	// Compatibility binds are kept apart from the current method and may share one name: no
	// duplicate check applies, and find_method_by_hash tells them apart by signature hash.
	// get_method never returns them.
	if (p_compatibility) {
		LocalVector<MethodBind *> *list = type->compatibility_methods.getptr(method_name);
		if (!list) {
			list = &type->compatibility_methods.insert(method_name, LocalVector<MethodBind *>())->value;
		}
		list->push_back(p_bind);
	} else {
		if (type->method_map.has(method_name)) {
			memdelete(p_bind);
			FAIL_V_MSG(nullptr, "Method already bound '" + String(instance_type) + "::" + String(method_name) + "'.");
		}
		type->method_map[method_name] = p_bind;
	}

	Vector<Variant> default_values;
	// p_defcount bounds the copy. _bind_with_defaults passes one extra nil entry so that its
	// arrays are never of zero length; with two defaults, p_defs has three entries and only the
	// first two are copied.
	if (p_defs && p_defcount > 0) {
		default_values.resize(p_defcount);
		for (int i = 0; i < p_defcount; i++) {
			default_values.write[i] = *p_defs[i];
		}
	}
	p_bind->set_default_arguments(default_values);
	p_bind->set_hint_flags(p_flags);
	return p_bind;
}

// Expects a bind whose instance class is already set. Called from bind_vararg_method, it runs
// inside that caller's write hold, so its own lock is a nested one and takes nothing. Unlike
// bind_methodfi, it leaves the hint flags as they are.
MethodBind *ClassDB::_bind_vararg_method(MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args, bool p_compatibility) {
	CHECK_NULL_V(p_bind, nullptr);
	// A write like any other binding: readers and the look-up memo must see it whole.
	Locker::Lock lock(STATE_WRITE);
	p_bind->set_name(p_name);
	p_bind->set_default_arguments(p_default_args);

	const StringName instance_type = p_bind->get_instance_class();
	ClassInfo *type = classes.getptr(instance_type);
	if (!type) {
		memdelete(p_bind);
	}
	// Tests the record and not the bind, so after the deletion above this returns null and the
	// freed bind is not touched again.
	CHECK_NULL_V(type, nullptr);

	if (p_compatibility) {
		LocalVector<MethodBind *> *list = type->compatibility_methods.getptr(p_name);
		if (!list) {
			list = &type->compatibility_methods.insert(p_name, LocalVector<MethodBind *>())->value;
		}
		list->push_back(p_bind);
		return p_bind;
	}

	if (type->method_map.has(p_name)) {
		memdelete(p_bind);
		FAIL_V_MSG(nullptr, "Method already bound: '" + String(instance_type) + "::" + String(p_name) + "'.");
	}
	type->method_map[p_name] = p_bind;
	return p_bind;
}

void ClassDB::bind_method_custom(const StringName &p_class, MethodBind *p_bind) {
	_bind_method_custom(p_class, p_bind, false);
}

// Files the bind under p_class, whatever instance class the bind itself reports, and under the
// name it already carries, so the name must be set before the call. Default arguments and flags
// are left as the caller prepared them. Ownership passes to the record, or the bind is deleted
// when the class is unknown or the name is taken.
void ClassDB::_bind_method_custom(const StringName &p_class, MethodBind *p_bind, bool p_compatibility) {
	CHECK_NULL(p_bind);
	Locker::Lock lock(STATE_WRITE);
	// Copied before any deletion, since the failure messages use the name after the bind is gone.
	const StringName method_name = p_bind->get_name();

	ClassInfo *type = classes.getptr(p_class);
	if (!type) {
		memdelete(p_bind);
		FAIL_MSG("Couldn't bind custom method '" + String(method_name) + "' for instance '" + String(p_class) + "'.");
	}

	if (p_compatibility) {
		LocalVector<MethodBind *> *list = type->compatibility_methods.getptr(method_name);
		if (!list) {
			list = &type->compatibility_methods.insert(method_name, LocalVector<MethodBind *>())->value;
		}
		list->push_back(p_bind);
		return;
	}

	if (type->method_map.has(method_name)) {
		memdelete(p_bind);
		FAIL_MSG("Method already bound '" + String(p_class) + "::" + String(method_name) + "'.");
	}
	type->method_map[method_name] = p_bind;
}

// Reaches only current methods stored in p_class's own record: a method inherited from an ancestor
// is refused, and compatibility binds of the same name keep their flags.
void ClassDB::set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *check = classes.getptr(p_class);
	CHECK_NULL(check);
	CHECK_FAIL(!check->method_map.has(p_method));
	check->method_map[p_method]->set_hint_flags(uint32_t(p_flags));
}

void ClassDB::add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual, const Vector<String> &p_arg_names, bool p_object_core) {
	(void)p_method;
	(void)p_virtual;
	(void)p_arg_names;
	(void)p_object_core;
	Locker::Lock lock(STATE_WRITE);
	CHECK_FAIL_MSG(!classes.has(p_class), "Request for nonexistent class '" + String(p_class) + "'.");
}

// Keeps just the signature hash of the older form of the method. Repeated calls for one name
// append to the same list in call order, without dropping duplicates.
void ClassDB::add_virtual_compatibility_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual, const Vector<String> &p_arg_names, bool p_object_core) {
	(void)p_virtual;
	(void)p_arg_names;
	(void)p_object_core;
	// The existence check runs under the same hold as the change, so no registration on another
	// thread can slip in between.
	Locker::Lock lock(STATE_WRITE);
	CHECK_FAIL_MSG(!classes.has(p_class), "Request for nonexistent class '" + String(p_class) + "'.");
	ClassInfo *type = classes.getptr(p_class);
	const StringName name(p_method.name);
	Vector<uint32_t> *hashes = type->virtual_compatibility_hashes.getptr(name);
	if (!hashes) {
		hashes = &type->virtual_compatibility_hashes.insert(name, Vector<uint32_t>())->value;
	}
	hashes->push_back(p_method.get_compatibility_hash());
}

void ClassDB::add_extension_class_virtual_method(const StringName &p_class, const MethodInfo &p_method) {
	(void)p_method;
	Locker::Lock lock(STATE_READ);
	CHECK_FAIL_MSG(!classes.has(p_class), "Request for nonexistent class '" + String(p_class) + "'.");
}

// ---- Look-ups. Each starts at the class's record and walks the parent links.

namespace {

// Each thread remembers its recent method look-ups: (class, method name) → bind, good while the
// database stays at the generation the entry was filled under. An entry points at the two names
// as the database's own records hold them (record nodes never move), which live as long as the
// entry is good; only found methods are remembered.
struct MethodMemoEntry {
	const StringName *class_name = nullptr;
	const StringName *method_name = nullptr;
	MethodBind *method = nullptr;
	uint64_t generation = 0;
};

constexpr uint32_t METHOD_MEMO_SIZE = 256; // A power of two.
// One table per thread, so entries are read and written without a lock.
thread_local MethodMemoEntry method_memo[METHOD_MEMO_SIZE];

// Maps a pair of names to its single slot. With hashes 10 and 5 the sum is 10 * 31 + 5 = 315, and
// 315 & 255 gives slot 59. Pairs that land on the same slot overwrite each other, which costs a
// repeated walk but not a wrong answer, as get_method compares both names.
ZN_INLINE MethodMemoEntry &method_memo_entry(const StringName &p_class, const StringName &p_name) {
	return method_memo[(p_class.hash() * 31u + p_name.hash()) & (METHOD_MEMO_SIZE - 1)];
}

} // namespace

// Answers from the thread's memo without locking when it can; otherwise walks from the class to
// its root under the read lock, so the nearest definition wins. Disabled classes are not skipped,
// unlike in get_method_info.
MethodBind *ClassDB::get_method(const StringName &p_class, const StringName &p_name) {
	MethodMemoEntry &memo = method_memo_entry(p_class, p_name);
	// The generation must be compared first: the name pointers lead into database records, which
	// may have been erased once the counter has moved. An entry filled at generation 6 no longer
	// matches when a later write has taken the counter to 7 and then 8.
	if (memo.generation == class_db_generation.load(std::memory_order_acquire) && *memo.method_name == p_name && *memo.class_name == p_class) {
		return memo.method;
	}

	Locker::Lock lock(STATE_READ);
	// Uses find to reach the stored key as well as the value; the memo needs the key's address,
	// because the caller's p_class may not outlive this call.
	auto class_entry = classes.find(p_class);
	for (const ClassInfo *type = class_entry ? &class_entry->value : nullptr; type; type = type->parent_record) {
		auto method_entry = type->method_map.find(p_name);
		if (method_entry && method_entry->value) {
			// Read under the lock, so no write is half done; odd while this thread itself
			// holds the write lock, and then nothing is remembered.
			const uint64_t generation = class_db_generation.load(std::memory_order_acquire);
			if ((generation & 1) == 0) {
				// The class key is that of the class asked for, while the method key may sit in an
				// ancestor's table. This way an inherited method is found again under the derived
				// class's name.
				memo.class_name = &class_entry->key;
				memo.method_name = &method_entry->key;
				memo.method = method_entry->value;
				memo.generation = generation;
			}
			return method_entry->value;
		}
	}
	return nullptr;
}

bool ClassDB::has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		if (type->method_map.has(p_method)) {
			return true;
		}
		if (p_no_inheritance) {
			break;
		}
	}
	return false;
}

// A count of 0 is returned both for a method without arguments and for one that is not found;
// r_is_valid tells the two apart.
int ClassDB::get_method_argument_count(const StringName &p_class, const StringName &p_method, bool *r_is_valid, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		MethodBind *const *method = type->method_map.getptr(p_method);
		if (method && *method) {
			if (r_is_valid) {
				*r_is_valid = true;
			}
			return (*method)->get_argument_count();
		}
		if (p_no_inheritance) {
			break;
		}
	}
	if (r_is_valid) {
		*r_is_valid = false;
	}
	return 0;
}

// A disabled class is passed over but its ancestors are still searched, so an inherited method can
// be found through it. With p_no_inheritance a disabled class gives false.
bool ClassDB::get_method_info(const StringName &p_class, const StringName &p_method, MethodInfo *r_info, bool p_no_inheritance) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		if (!type->disabled) {
			MethodBind *const *method = type->method_map.getptr(p_method);
			if (method && *method) {
				if (r_info) {
					*r_info = _method_info_from_bind_unlocked(*method);
				}
				return true;
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
	return false;
}

// Appends to r_methods without clearing it, nearest class first. A name bound in both a class and
// its ancestor appears once for each.
void ClassDB::get_method_list(const StringName &p_class, List<MethodInfo> *r_methods, bool p_no_inheritance) {
	CHECK_NULL(r_methods);
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		if (!type->disabled) {
			for (const KeyValue<StringName, MethodBind *> &E : type->method_map) {
				if (E.value) {
					r_methods->push_back(_method_info_from_bind_unlocked(E.value));
				}
			}
		}
		if (p_no_inheritance) {
			break;
		}
	}
}

// Looks at the current bind and then the compatibility binds of each class on the way up. A name
// with a different hash does not end the walk, as an ancestor may still hold the wanted signature.
// The two flags are only ever set to true, so the caller must clear them first; null with
// r_method_exists set means the name is known but no signature matches.
MethodBind *ClassDB::find_method_by_hash(const StringName &p_class, const StringName &p_name, uint64_t p_hash, bool *r_method_exists, bool *r_is_deprecated) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		MethodBind *const *method = type->method_map.getptr(p_name);
		if (method && *method) {
			if (r_method_exists) {
				*r_method_exists = true;
			}
			// A bind's hash is 32-bit: only a request that fits in 32 bits can match it.
			if (uint64_t((*method)->get_hash()) == p_hash) {
				return *method;
			}
		}
		const LocalVector<MethodBind *> *compatibility = type->compatibility_methods.getptr(p_name);
		if (compatibility) {
			if (r_method_exists) {
				*r_method_exists = true;
			}
			for (MethodBind *bind : *compatibility) {
				if (uint64_t(bind->get_hash()) == p_hash) {
					if (r_is_deprecated) {
						*r_is_deprecated = true;
					}
					return bind;
				}
			}
		}
	}
	return nullptr;
}

// The nearest class with a list for this name answers alone; lists of its ancestors are not merged
// in. The result is empty when there is none.
Vector<uint32_t> ClassDB::get_virtual_compatibility_hashes(const StringName &p_class, const StringName &p_name) {
	Locker::Lock lock(STATE_READ);
	for (const ClassInfo *type = classes.getptr(p_class); type; type = type->parent_record) {
		const Vector<uint32_t> *hashes = type->virtual_compatibility_hashes.getptr(p_name);
		if (hashes) {
			return *hashes;
		}
	}
	return Vector<uint32_t>();
}

// Takes no lock itself: get_method_info and get_method_list call it inside their read hold. p_bind
// must not be null and must stay alive throughout.
MethodInfo ClassDB::_method_info_from_bind_unlocked(const MethodBind *p_bind) {
	MethodInfo info;
	info.name = p_bind->get_name();
	info.id = p_bind->get_method_id();

	const int argc = p_bind->get_argument_count();
	for (int i = 0; i < argc; i++) {
		info.arguments.push_back(p_bind->get_argument_info(i));
	}
	info.return_val = p_bind->get_return_info();

	// The const, vararg and static bits come from the bind's own nature and are added to the copy
	// in info only, leaving the stored hint flags unchanged.
	info.flags = p_bind->get_hint_flags();
	if (p_bind->is_const()) {
		info.flags |= METHOD_FLAG_CONST;
	}
	if (p_bind->is_vararg()) {
		info.flags |= METHOD_FLAG_VARARG;
	}
	if (p_bind->is_static()) {
		info.flags |= METHOD_FLAG_STATIC;
	}

	// Defaults belong to the last arguments: argument i has one when i >= argc - defc.
	const Vector<Variant> &defaults = p_bind->get_default_arguments();
	const int defc = int(defaults.size());
	for (int i = 0; i < argc; i++) {
		// With five arguments and two defaults, arguments 3 and 4 give index 0 and 1, while
		// arguments 0 to 2 give negative values and are skipped.
		const int index = i - (argc - defc);
		if (index >= 0 && index < defc) {
			info.default_arguments.push_back(defaults[index]);
		}
	}
	return info;
}

MethodInfo ClassDB::method_info_from_bind(const MethodBind *p_bind) {
	CHECK_NULL_V(p_bind, MethodInfo());
	return _method_info_from_bind_unlocked(p_bind);
}

const Array &ClassDB::get_default_array_value() {
	// One shared read-only body, made once; binding code hands out handles to it.
	static const Array default_array_value = Array::empty_read_only();
	return default_array_value;
}

// Compares storage, so an empty array made elsewhere does not count as the default.
bool ClassDB::is_default_array_value(const Array &p_array) {
	return p_array.shares_storage_with(get_default_array_value());
}
