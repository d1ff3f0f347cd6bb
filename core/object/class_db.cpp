// ClassDB records: the lock with its per-thread state, class registration, class-level queries,
// aliases, resource file extensions, creation of objects by class name and the final clean-up.
// Methods, properties and extension classes live in class_db_methods/_properties/_extension.cpp.

#include "core/object/class_db.h"

#include "core/object/class_db_generation.h"

#include "core/io/resource_loader.h"
#include "core/object/object.h"
#include "core/object/qztype.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/templates/sort_array.h"

#include <shared_mutex>

HashMap<StringName, ClassDB::ClassInfo> ClassDB::classes;
HashMap<StringName, StringName> ClassDB::class_aliases;
HashMap<StringName, StringName> ClassDB::resource_extension_classes;
HashMap<StringName, ClassDB::NativeStruct> ClassDB::native_structs;
HashMap<StringName, HashMap<StringName, Variant>> ClassDB::class_default_values;
HashSet<StringName> ClassDB::default_values_filled;
ClassDB::APIType ClassDB::current_api_type = ClassDB::API_CORE;

// ---- The lock. Only the outermost hold of a thread touches the shared mutex; the thread's
// state tells nested holds to pass. Thread-local, so it needs no atomics.
//
// Lock order: the engine-wide mutex comes before this lock (extension registration holds the
// former while it takes the latter). Reporting takes the engine-wide mutex, so nothing reports,
// prints or calls out of the database while this lock is held: the outermost hold keeps the
// thread's reports back (err_hold_reports_begin) and makes them once the lock is released.

static std::shared_mutex &class_db_rw_lock() {
	static std::shared_mutex lock;
	return lock;
}

static thread_local ClassDB::LockState thread_lock_state = ClassDB::STATE_UNLOCKED;

// Starts even and above 0, so that a zeroed memo entry never matches.
std::atomic<uint64_t> class_db_generation{ 2 };

ClassDB::Locker::Lock::Lock(LockState p_state) {
	if (p_state == STATE_READ) {
		if (thread_lock_state != STATE_UNLOCKED) {
			return; // Already held for reading or writing.
		}
		thread_lock_state = STATE_READ;
		err_hold_reports_begin();
		class_db_rw_lock().lock_shared();
		taken = STATE_READ;
	} else if (p_state == STATE_WRITE) {
		if (thread_lock_state == STATE_UNLOCKED) {
			thread_lock_state = STATE_WRITE;
			err_hold_reports_begin();
			class_db_rw_lock().lock();
			class_db_generation.fetch_add(1, std::memory_order_acq_rel);
			taken = STATE_WRITE;
		} else if (thread_lock_state == STATE_READ) {
			// A shared hold cannot be turned into an exclusive one without letting go first,
			// which would let a writer change records this thread is reading.
			FATAL_FAIL_MSG("Lock can't be upgraded from read to write.");
		}
	}
}

ClassDB::Locker::Lock::~Lock() {
	if (taken == STATE_UNLOCKED) {
		return;
	}
	if (taken == STATE_READ) {
		class_db_rw_lock().unlock_shared();
	} else {
		class_db_generation.fetch_add(1, std::memory_order_acq_rel);
		class_db_rw_lock().unlock();
	}
	thread_lock_state = STATE_UNLOCKED;
	// Released first: what was reported under the lock is made now.
	err_hold_reports_end();
}

ClassDB::LockState ClassDB::Locker::get_thread_state() {
	return thread_lock_state;
}

// ---- Registration.

void ClassDB::_initialize_created_object(Object *p_object, bool p_notify_postinitialize) {
	p_object->_initialize_stub();
	if (p_notify_postinitialize) {
		p_object->_postinitialize();
	}
}

void ClassDB::_add_class(QZType *p_type, QZType *p_parent_type) {
	CHECK_NULL(p_type);
	Locker::Lock lock(STATE_WRITE);

	const StringName name = p_type->get_name();
	CHECK_FAIL_MSG(classes.has(name), "Class '" + String(name) + "' already exists.");

	ClassInfo &ti = classes.insert(name, ClassInfo())->value;
	ti.qztype = p_type;
	ti.api_type = current_api_type;

	if (p_parent_type) {
		ClassInfo *parent = classes.getptr(ti.qztype->get_super_type_name());
		CHECK_FAIL(!classes.has(ti.qztype->get_super_type_name()));
		ti.parent_record = parent;
	}
}

void ClassDB::set_current_api(APIType p_api) {
	CHECK_FAIL(p_api < API_CORE || p_api > API_NONE);
	current_api_type = p_api;
}

ClassDB::APIType ClassDB::get_current_api() {
	return current_api_type;
}

// ---- Class queries.

bool ClassDB::class_exists(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	return classes.has(p_class);
}

bool ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	if (!ti || !ti->qztype) {
		return false;
	}
	const Vector<StringName> &hierarchy = ti->qztype->get_name_hierarchy();
	for (int64_t i = 0; i < hierarchy.size(); i++) {
		if (hierarchy[i] == p_inherits) {
			return true;
		}
	}
	return false;
}

StringName ClassDB::_get_parent_class(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	CHECK_NULL_V_MSG(ti, StringName(), "Cannot get class '" + String(p_class) + "'.");
	return ti->qztype ? ti->qztype->get_super_type_name() : StringName();
}

StringName ClassDB::get_parent_class_quiet(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	if (!ti || !ti->qztype) {
		return StringName();
	}
	return ti->qztype->get_super_type_name();
}

namespace {
struct StringNameTextLess {
	bool operator()(const StringName &p_a, const StringName &p_b) const {
		return String(p_a) < String(p_b);
	}
};
} // namespace

void ClassDB::get_class_list(LocalVector<StringName> &r_classes) {
	Locker::Lock lock(STATE_READ);
	const uint32_t start = r_classes.size();
	r_classes.reserve(start + classes.size());
	for (const KeyValue<StringName, ClassInfo> &E : classes) {
		r_classes.push_back(E.key);
	}
	// Only the appended names are ordered; what the caller had stays where it was.
	SortArray<StringName, StringNameTextLess> sorter;
	sorter.sort(r_classes.ptr() + start, int64_t(r_classes.size() - start));
}

void ClassDB::get_inheriters_from_class(const StringName &p_class, LocalVector<StringName> &r_classes) {
	Locker::Lock lock(STATE_READ);
	for (const KeyValue<StringName, ClassInfo> &E : classes) {
		if (E.key == p_class || !E.value.qztype) {
			continue;
		}
		const Vector<StringName> &hierarchy = E.value.qztype->get_name_hierarchy();
		for (int64_t i = 0; i < hierarchy.size(); i++) {
			if (hierarchy[i] == p_class) {
				r_classes.push_back(E.key);
				break;
			}
		}
	}
}

bool ClassDB::get_class_name_hierarchy(const StringName &p_class, Vector<StringName> &r_hierarchy) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	if (!ti || !ti->qztype) {
		return false;
	}
	const Vector<StringName> &hierarchy = ti->qztype->get_name_hierarchy();
	for (int64_t i = 0; i < hierarchy.size(); i++) {
		r_hierarchy.push_back(hierarchy[i]);
	}
	return true;
}

ClassDB::APIType ClassDB::get_api_type(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	CHECK_NULL_V_MSG(ti, API_NONE, "Cannot get class '" + String(p_class) + "'.");
	return ti->api_type;
}

QZType *ClassDB::get_qztype(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *record = classes.getptr(p_class);
	QZType *type = record ? record->qztype : nullptr;
	CHECK_NULL_V(type, nullptr);
	return type;
}

bool ClassDB::_is_instantiable(const ClassInfo *p_info) {
	const ObjectQZExtension *ext = p_info->qzextension;
	if (!p_info->exposed && !(ext && ext->legacy_unexposed_creatable)) {
		return false;
	}
	if (p_info->disabled || !p_info->creation_func) {
		return false;
	}
	if (ext && !ext->create_instance3 && !ext->create_instance2 && !ext->create_instance) {
		return false;
	}
	return true;
}

// The record to create from: the class's own when it can be instantiated, else the alias
// replacement's when the name is an alias (none when the replacement has no record).
// The caller holds the read lock.
const ClassDB::ClassInfo *ClassDB::_resolve_record(const StringName &p_class) {
	const ClassInfo *ti = classes.getptr(p_class);
	if (!ti || !_is_instantiable(ti)) {
		const StringName *replacement = class_aliases.getptr(p_class);
		if (replacement) {
			ti = classes.getptr(*replacement);
		}
	}
	return ti;
}

namespace {

// The script of a global script class, loaded by its path (null when it does not load as one).
Ref<Script> load_global_class_script(const StringName &p_class) {
	const String path = ScriptServer::get_global_class_path(p_class);
	return ResourceLoader::load(path, String(), ResourceLoader::CACHE_MODE_REUSE);
}

} // namespace

bool ClassDB::can_instantiate(const StringName &p_class) {
	{
		Locker::Lock lock(STATE_READ);
		const ClassInfo *ti = classes.getptr(p_class);
		if (ti) {
			return _is_instantiable(ti);
		}
	}
	// A global script class answers for its script; the script loads with the lock released.
	if (ScriptServer::is_global_class(p_class)) {
		const Ref<Script> script = load_global_class_script(p_class);
		return script.is_valid() && script->is_valid() && !script->is_abstract();
	}
	FAIL_V_MSG(false, "Cannot get class '" + String(p_class) + "'.");
}

bool ClassDB::is_abstract(const StringName &p_class) {
	{
		Locker::Lock lock(STATE_READ);
		const ClassInfo *ti = classes.getptr(p_class);
		if (ti) {
			if (ti->creation_func) {
				return false;
			}
			const ObjectQZExtension *ext = ti->qzextension;
			return !ext || (!ext->create_instance3 && !ext->create_instance2 && !ext->create_instance);
		}
	}
	if (ScriptServer::is_global_class(p_class)) {
		const Ref<Script> script = load_global_class_script(p_class);
		return script.is_valid() && script->is_valid() && script->is_abstract();
	}
	FAIL_V_MSG(false, "Cannot get class '" + String(p_class) + "'.");
}

bool ClassDB::is_virtual(const StringName &p_class) {
	{
		Locker::Lock lock(STATE_READ);
		const ClassInfo *ti = classes.getptr(p_class);
		if (ti) {
			return _is_instantiable(ti) && ti->is_virtual;
		}
	}
	if (ScriptServer::is_global_class(p_class)) {
		const Ref<Script> script = load_global_class_script(p_class);
		return script.is_valid() && script->is_valid() && script->is_abstract();
	}
	FAIL_V_MSG(false, "Cannot get class '" + String(p_class) + "'.");
}

bool ClassDB::is_class_enabled(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	if (!ti || !ti->creation_func) {
		const StringName *replacement = class_aliases.getptr(p_class);
		if (replacement) {
			ti = classes.getptr(*replacement);
		}
	}
	CHECK_NULL_V_MSG(ti, false, "Cannot get class '" + String(p_class) + "'.");
	return !ti->disabled;
}

bool ClassDB::is_class_exposed(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	CHECK_NULL_V_MSG(ti, false, "Cannot get class '" + String(p_class) + "'.");
	return ti->exposed;
}

bool ClassDB::is_class_reloadable(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	const ClassInfo *ti = classes.getptr(p_class);
	CHECK_NULL_V_MSG(ti, false, "Cannot get class '" + String(p_class) + "'.");
	return ti->reloadable;
}

// ---- Class aliases.

void ClassDB::add_class_alias(const StringName &p_alias, const StringName &p_class) {
	Locker::Lock lock(STATE_WRITE);
	class_aliases[p_alias] = p_class;
}

StringName ClassDB::resolve_class_alias(const StringName &p_class) {
	Locker::Lock lock(STATE_READ);
	if (classes.has(p_class)) {
		return p_class;
	}
	const StringName *replacement = class_aliases.getptr(p_class);
	return replacement ? *replacement : p_class;
}

// ---- Resource file extensions.

void ClassDB::add_resource_base_extension(const StringName &p_extension, const StringName &p_class) {
	Locker::Lock lock(STATE_WRITE);
	if (resource_extension_classes.has(p_extension)) {
		return; // The first registration wins.
	}
	resource_extension_classes[p_extension] = p_class;
}

bool ClassDB::has_resource_extension(const StringName &p_extension) {
	Locker::Lock lock(STATE_READ);
	return resource_extension_classes.has(p_extension);
}

void ClassDB::get_resource_extension_list(List<String> *r_extensions) {
	CHECK_NULL(r_extensions);
	Locker::Lock lock(STATE_READ);
	for (const KeyValue<StringName, StringName> &E : resource_extension_classes) {
		r_extensions->push_back(String(E.key));
	}
}

void ClassDB::get_resource_extensions_for_class(const StringName &p_class, List<String> *r_extensions) {
	CHECK_NULL(r_extensions);
	Locker::Lock lock(STATE_READ);
	for (const KeyValue<StringName, StringName> &E : resource_extension_classes) {
		if (is_parent_class(p_class, E.value) || is_parent_class(E.value, p_class)) {
			r_extensions->push_back(String(E.key));
		}
	}
}

// ---- Creation by name.

Object *ClassDB::instantiate(const StringName &p_class) {
	return _instantiate_internal(p_class, true, false);
}

Object *ClassDB::instantiate_without_notification(const StringName &p_class) {
	return _instantiate_internal(p_class, false, false);
}

Object *ClassDB::instantiate_without_notification_referenced(const StringName &p_class) {
	return _instantiate_internal(p_class, false, true);
}

namespace {

// The creation function of an engine class, remembered per thread for the class-database
// generation it was read in (objects of one class are often made in a row: script instances of
// one native base, nodes of one kind). `class_name` points at the record's key, which lives as
// long as the generation does. Extension classes and aliases are not remembered.
struct CreationMemoEntry {
	const StringName *class_name = nullptr;
	ClassDB::CreationFunc creation_func = nullptr;
	uint64_t generation = 1; // Odd: never matches.
};
constexpr uint32_t CREATION_MEMO_SIZE = 32;
thread_local CreationMemoEntry creation_memo[CREATION_MEMO_SIZE];

} // namespace

Object *ClassDB::_instantiate_internal(const StringName &p_class, bool p_notify_postinitialize, bool p_init_ref) {
	CreationFunc creation_func = nullptr;
	ObjectQZExtension *extension = nullptr;
	CreationMemoEntry &memo = creation_memo[p_class.hash() & (CREATION_MEMO_SIZE - 1)];
	if (memo.generation == class_db_generation.load(std::memory_order_acquire) && *memo.class_name == p_class) {
		creation_func = memo.creation_func;
	} else {
		Locker::Lock lock(STATE_READ);
		const ClassInfo *ti = _resolve_record(p_class);
		CHECK_NULL_V_MSG(ti, nullptr, "Cannot get class '" + String(p_class) + "'.");
		CHECK_FAIL_V_MSG(ti->disabled, nullptr, "Class '" + String(p_class) + "' is disabled.");
		if (!(ti->qzextension && ti->qzextension->legacy_unexposed_creatable)) {
			CHECK_FAIL_V_MSG(!ti->exposed, nullptr, "Class '" + String(p_class) + "' isn't exposed.");
		}
		CHECK_NULL_V_MSG(ti->creation_func, nullptr, "Class '" + String(p_class) + "' or its base class cannot be instantiated.");
		creation_func = ti->creation_func;
		extension = ti->qzextension;
		// Read under the lock, so no write is half done; odd while this thread itself holds the
		// write lock, and then nothing is remembered.
		const uint64_t generation = class_db_generation.load(std::memory_order_acquire);
		auto direct = classes.find(p_class);
		if (!extension && (generation & 1) == 0 && direct && &direct->value == ti) {
			memo.class_name = &direct->key;
			memo.creation_func = creation_func;
			memo.generation = generation;
		}
	}
	// The lock is released: a constructor may use the class database, even to register.

	if (extension) {
		if (extension->create_instance3 || extension->create_instance2) {
			return _instantiate_from_qzextension(extension, p_notify_postinitialize, p_init_ref);
		}
		if (extension->create_instance) {
			// The oldest callback gets neither flag; its result is returned as it comes.
			return extension->create_instance(extension->class_userdata);
		}
	}

	Object *object = creation_func(p_notify_postinitialize);
	if (object && p_init_ref && object->is_ref_counted()) {
		static_cast<RefCounted *>(object)->init_ref();
	}
	return object;
}

Object *ClassDB::_instantiate_from_qzextension(ObjectQZExtension *p_extension, bool p_notify_postinitialize, bool p_init_ref) {
	CHECK_NULL_V(p_extension, nullptr);
	if (p_init_ref) {
		if (p_extension->create_instance3) {
			return p_extension->create_instance3(p_extension->class_userdata, p_notify_postinitialize);
		}
		if (p_extension->create_instance2) {
			Object *object = p_extension->create_instance2(p_extension->class_userdata, p_notify_postinitialize);
			if (object && object->is_ref_counted()) {
				static_cast<RefCounted *>(object)->init_ref();
			}
			return object;
		}
	} else {
		if (p_extension->create_instance2) {
			return p_extension->create_instance2(p_extension->class_userdata, p_notify_postinitialize);
		}
		if (p_extension->create_instance3) {
			Object *object = p_extension->create_instance3(p_extension->class_userdata, p_notify_postinitialize);
			if (object && object->is_ref_counted()) {
				// The callback took the first reference; make the object count as fresh again.
				static_cast<RefCounted *>(object)->bump_init_count();
			}
			return object;
		}
	}
	FAIL_V_MSG(nullptr, "Internal error; ObjectQZExtension of " + String(p_extension->class_name) + " has neither create_instance2 nor create_instance3.");
}

// ---- Shut-down.

void ClassDB::cleanup() {
	// Every remembered look-up points into the records freed here.
	class_db_generation.fetch_add(2, std::memory_order_acq_rel);
	for (KeyValue<StringName, ClassInfo> &E : classes) {
		for (KeyValue<StringName, MethodBind *> &M : E.value.method_map) {
			memdelete(M.value);
		}
		for (KeyValue<StringName, LocalVector<MethodBind *>> &C : E.value.compatibility_methods) {
			for (MethodBind *bind : C.value) {
				memdelete(bind);
			}
		}
	}
	classes.clear();
	resource_extension_classes.clear();
	class_aliases.clear();
	native_structs.clear();
	QZType::release_static_pool();
}
