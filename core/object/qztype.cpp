// QZType: construction, inheritance of the member tables, constant/enum/signal binding, and the
// static records of engine classes (created on first use, released in creation order at shutdown).
// Every look-up is a hash look-up on the interned name; nothing walks the parent chain.

#include "core/object/qztype.h"

#include "core/object/property_info.h"
#include "core/os/memory.h"
#include "core/os/thread.h"
#include "core/string/ustring.h"
#include "core/templates/local_vector.h"

namespace {

// Addresses of static record pointers, parents before children. The records of different classes
// are created under different locks, so the pool needs one of its own. Pool and lock are never
// destroyed: the release may run from an exit handler registered before their first use, which
// would otherwise run after their destructors (release_static_pool empties the pool itself).
LocalVector<QZType **> &autorelease_pool() {
	static LocalVector<QZType **> *pool = new LocalVector<QZType **>();
	return *pool;
}

std::mutex &autorelease_pool_lock() {
	static std::mutex *lock = new std::mutex();
	return *lock;
}

} // namespace

QZType::QZType(QZType *p_super_type, StringName &&p_name) :
		super_type(p_super_type), name(std::move(p_name)) {
	name_hierarchy.push_back(name);
	if (super_type) {
		for (const StringName &ancestor : super_type->name_hierarchy) {
			name_hierarchy.push_back(ancestor);
		}
	}
}

QZType::~QZType() {
	for (KeyValue<StringName, Enum *> &kv : self_enum_map) {
		memdelete(kv.value);
	}
	for (KeyValue<StringName, MethodInfo *> &kv : self_signal_map) {
		memdelete(kv.value);
	}
}

void QZType::initialize() {
	CHECK_FAIL(init_state != InitState::UNINITIALIZED);
	if (super_type) {
		super_type->init_state = InitState::IMMUTABLE;
		constant_map = super_type->constant_map;
		enum_map = super_type->enum_map;
		signal_map = super_type->signal_map;
	}
	init_state = InitState::MUTABLE;
}

void QZType::add_signal(MethodInfo p_signal) {
	CHECK_FAIL(!Thread::is_main_thread());
	CHECK_FAIL(init_state != InitState::MUTABLE);
	const StringName signal_name(p_signal.name);
	CHECK_FAIL_MSG(signal_map.has(signal_name), "Class '" + String(name) + "' already has signal '" + String(signal_name) + "'.");
	MethodInfo *signal = memnew(MethodInfo(std::move(p_signal)));
	signal_map[signal_name] = signal;
	self_signal_map[signal_name] = signal;
}

void QZType::bind_integer_constant(const StringName &p_enum_name, const StringName &p_name, int64_t p_value, bool p_is_bitfield) {
	CHECK_FAIL(!Thread::is_main_thread());
	CHECK_FAIL(init_state != InitState::MUTABLE);
	CHECK_FAIL_MSG(self_constant_map.has(p_name), "Class '" + String(name) + "' already has constant '" + String(p_name) + "'.");

	constant_map[p_name] = p_value;
	self_constant_map[p_name] = p_value;

	if (!p_enum_name) {
		return;
	}
	// "Class.Enum" is filed under its second field.
	String enum_text = p_enum_name;
	if (enum_text.contains(".")) {
		enum_text = enum_text.get_slicec('.', 1);
	}
	const StringName enum_key(enum_text);

	if (Enum **own = self_enum_map.getptr(enum_key)) {
		(*own)->values[p_name] = p_value;
		(*own)->is_bitfield = p_is_bitfield;
		return;
	}
	Enum *new_enum = memnew(Enum);
	new_enum->name = enum_key;
	new_enum->values[p_name] = p_value;
	new_enum->is_bitfield = p_is_bitfield;
	self_enum_map[enum_key] = new_enum;
	// Replaces an inherited enumeration of the same name: the new record holds only our values.
	enum_map[enum_key] = new_enum;
}

const StringName &QZType::get_super_type_name() const {
	static const StringName empty;
	return super_type ? super_type->name : empty;
}

const QZType::Enum *QZType::get_integer_constant_enum(const StringName &p_name, bool p_exclude_inherited) const {
	const AHashMap<StringName, Enum *> &map = p_exclude_inherited ? self_enum_map : enum_map;
	for (const KeyValue<StringName, Enum *> &kv : map) {
		if (kv.value->values.has(p_name)) {
			return kv.value;
		}
	}
	return nullptr;
}

void QZType::register_static_pointer(QZType **p_ptr) {
	std::lock_guard<std::mutex> lock(autorelease_pool_lock());
	autorelease_pool().push_back(p_ptr);
}

void QZType::release_static_pool() {
	std::lock_guard<std::mutex> lock(autorelease_pool_lock());
	LocalVector<QZType **> &pool = autorelease_pool();
	for (uint32_t i = 0; i < pool.size(); i++) {
		QZType **ptr = pool[i];
		if (*ptr == nullptr) {
			WARN_MSG("QZType in autorelease pool was cleaned up before being auto-released. Ignoring.");
			continue;
		}
		(*ptr)->~QZType();
		Memory::free_static(*ptr, false);
		*ptr = nullptr;
	}
	pool.reset();
}

QZType *QZType::create_static(StaticSlot &p_slot, const char *p_class_name, QZType *(*p_parent_getter)()) {
	std::lock_guard<std::mutex> lock(p_slot.lock);
	if (!p_slot.done.load(std::memory_order_relaxed)) {
		void *mem = Memory::alloc_static(sizeof(QZType), false);
		// Without storage there is no record to hand out; every caller relies on one.
		FATAL_IF_MSG(mem == nullptr, "Out of memory while creating a class type record.");
		StringName class_name(p_class_name);
		QZType *parent = p_parent_getter ? p_parent_getter() : nullptr;
		p_slot.record = ::new (mem) QZType(parent, std::move(class_name));
		register_static_pointer(&p_slot.record);
		p_slot.done.store(true, std::memory_order_release);
	}
	return p_slot.record;
}
