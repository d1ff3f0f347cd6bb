// Object, the base of every engine class, and ObjectDB, the table of live objects.
// An object is registered by its constructor, completed by `_initialize` (type record, one-time
// class set-up, POSTINITIALIZE), announced for deletion by `_predelete` (which may be cancelled) and
// torn down by its destructors. ZCLASS(Class, Parent) gives each class its type record, set-up,
// the hook chains and the identity test.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/object/object_id.h"
#include "core/object/property_info.h"
#include "core/object/qztype.h"
#include "core/os/memory.h"
#include "core/os/mutex.h"
#include "core/os/spin_lock.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

class ClassDB;
class ScriptInstance;

// ---- Hook detection used by ZCLASS: a class "declares" a hook when the member named by
// &Class::hook belongs to Class itself rather than to an ancestor.
template <typename T>
struct ZnMemberOwner;
template <typename C, typename M>
struct ZnMemberOwner<M C::*> {
	using type = C;
};
#define ZN_CLASS_DECLARES_HOOK(m_class, m_hook) (std::is_same_v<typename ZnMemberOwner<decltype(&m_class::m_hook)>::type, m_class>)

// The record of a class defined by a native extension. The class database creates and registers
// it; objects of such a class point at it. The callbacks are those of the extension interface.
struct QZExtensionPropertyInfo;

struct ObjectQZExtension {
	void *library = nullptr; // Identity of the defining library.
	ObjectQZExtension *parent = nullptr; // Null when the parent is an engine class.
	StringName parent_class_name;
	StringName class_name;

	bool (*set_callback)(void *p_instance, const StringName *p_name, const Variant *p_value) = nullptr;
	bool (*get_callback)(void *p_instance, const StringName *p_name, Variant *r_value) = nullptr;
	// Property lists and validation travel as the extension's own records (QZExtensionPropertyInfo).
	const QZExtensionPropertyInfo *(*property_list_callback)(void *p_instance, uint32_t *r_count) = nullptr;
	void (*property_list_release)(void *p_instance, const QZExtensionPropertyInfo *p_list, uint32_t p_count) = nullptr;
	bool (*can_revert_callback)(void *p_instance, const StringName *p_name) = nullptr;
	bool (*get_revert_callback)(void *p_instance, const StringName *p_name, Variant *r_value) = nullptr;
	uint8_t (*validate_callback)(void *p_instance, QZExtensionPropertyInfo *r_property) = nullptr;
	void (*notification_callback)(void *p_instance, int32_t p_what) = nullptr;
	// The older release form, without the count.
	void (*property_list_release_alt)(void *p_instance, const QZExtensionPropertyInfo *p_list) = nullptr;
	void (*notification_reversible_callback)(void *p_instance, int32_t p_what, bool p_reversed) = nullptr;
	void (*to_string_callback)(void *p_instance, bool *r_is_valid, String *r_out) = nullptr;
	void (*reference_hook)(void *p_instance) = nullptr;
	void (*unreference_hook)(void *p_instance) = nullptr;
	void *class_userdata = nullptr;
	void (*free_instance_callback)(void *p_class_userdata, void *p_instance) = nullptr;
	void *(*virtual_by_name)(void *p_class_userdata, const StringName *p_name) = nullptr;
	void *(*virtual_data_by_name)(void *p_class_userdata, const StringName *p_name) = nullptr;
	void *(*virtual_by_hash)(void *p_class_userdata, const StringName *p_name, uint32_t p_hash) = nullptr;
	void *(*virtual_data_by_hash)(void *p_class_userdata, const StringName *p_name, uint32_t p_hash) = nullptr;
	void (*call_virtual_with_data_callback)(void *p_instance, const StringName *p_name, void *p_virtual_data, const void **p_args, void *r_ret) = nullptr;

	// Read by the class database only.
	bool editor_class = false;
	bool reloadable = false;
	bool is_virtual = false;
	bool is_abstract = false;
	bool is_exposed = true;
	bool legacy_unexposed_creatable = false;
	Object *(*create_instance)(void *p_class_userdata) = nullptr;
	Object *(*create_instance2)(void *p_class_userdata, bool p_notify_postinitialize) = nullptr;
	Object *(*create_instance3)(void *p_class_userdata, bool p_notify_postinitialize) = nullptr;
	List<ObjectQZExtension *> children;

	QZType *qztype = nullptr; // Owned.

	// Creates the class's type record (parent from the class database); once only.
	void create_qztype();
	~ObjectQZExtension();
};

// ---- ZCLASS(Class, Parent): the members every engine class carries. Put it first in the class
// body. A class may declare any of the hooks _set, _get, _get_property_list, _validate_property,
// _property_can_revert, _property_get_revert, _notification (non-virtual, protected) and the static
// binding functions _bind_methods / _bind_compatibility_methods; the generated members call the
// hooks the class itself declares, in chain order.
#define ZCLASS(m_class, m_inherits)                                                                          \
public:                                                                                                      \
	static QZType *get_qztype_static() {                                                                     \
		static QZType::StaticSlot type_slot;                                                                 \
		if (ZN_LIKELY(type_slot.done.load(std::memory_order_acquire))) {                                     \
			return type_slot.record;                                                                         \
		}                                                                                                    \
		return QZType::create_static(type_slot, #m_class, &m_inherits::get_qztype_static);                   \
	}                                                                                                        \
	static const StringName &get_class_static() { return get_qztype_static()->get_name(); }                  \
	static const StringName &get_parent_class_static() { return m_inherits::get_class_static(); }            \
	static void *get_class_ptr_static() {                                                                    \
		static int class_marker;                                                                             \
		return &class_marker;                                                                                \
	}                                                                                                        \
	static void initialize_class() {                                                                         \
		static QZType::InitSlot init_slot;                                                                   \
		if (ZN_LIKELY(init_slot.initialized.load(std::memory_order_acquire))) {                              \
			return;                                                                                          \
		}                                                                                                    \
		std::lock_guard<std::mutex> init_lock(init_slot.lock);                                               \
		if (init_slot.initialized.load(std::memory_order_relaxed)) {                                         \
			return;                                                                                          \
		}                                                                                                    \
		m_inherits::initialize_class();                                                                      \
		Object::_register_class_with_db(get_qztype_static(), m_inherits::get_qztype_static());               \
		get_qztype_static()->initialize();                                                                   \
		if (&m_class::_bind_methods != &m_inherits::_bind_methods) {                                         \
			m_class::_bind_methods();                                                                        \
		}                                                                                                    \
		if (&m_class::_bind_compatibility_methods != &m_inherits::_bind_compatibility_methods) {             \
			m_class::_bind_compatibility_methods();                                                          \
		}                                                                                                    \
		init_slot.initialized.store(true, std::memory_order_release);                                        \
	}                                                                                                        \
	virtual bool is_class_ptr(void *p_ptr) const override {                                                  \
		return p_ptr == get_class_ptr_static() || m_inherits::is_class_ptr(p_ptr);                           \
	}                                                                                                        \
                                                                                                             \
protected:                                                                                                   \
	virtual void _initialize_classv() override { m_class::initialize_class(); }                              \
	virtual const QZType *_get_qztypev() const override { return m_class::get_qztype_static(); }             \
	virtual bool _setv(const StringName &p_name, const Variant &p_value) override {                          \
		if (m_inherits::_setv(p_name, p_value)) {                                                            \
			return true;                                                                                     \
		}                                                                                                    \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _set)) {                                               \
			return m_class::_set(p_name, p_value);                                                           \
		}                                                                                                    \
		return false;                                                                                        \
	}                                                                                                        \
	virtual bool _getv(const StringName &p_name, Variant &r_ret) const override {                            \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _get)) {                                               \
			if (m_class::_get(p_name, r_ret)) {                                                              \
				return true;                                                                                 \
			}                                                                                                \
		}                                                                                                    \
		return m_inherits::_getv(p_name, r_ret);                                                             \
	}                                                                                                        \
	virtual void _get_property_listv(List<PropertyInfo> *p_list, bool p_reversed) const override {           \
		if (!p_reversed) {                                                                                   \
			m_inherits::_get_property_listv(p_list, p_reversed);                                             \
		}                                                                                                    \
		Object::_list_class_properties(this, m_class::get_qztype_static(), #m_class, p_list);                \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _get_property_list)) {                                 \
			m_class::_get_property_list(p_list);                                                             \
		}                                                                                                    \
		if (p_reversed) {                                                                                    \
			m_inherits::_get_property_listv(p_list, p_reversed);                                             \
		}                                                                                                    \
	}                                                                                                        \
	virtual void _validate_propertyv(PropertyInfo &r_property) const override {                              \
		m_inherits::_validate_propertyv(r_property);                                                         \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _validate_property)) {                                 \
			m_class::_validate_property(r_property);                                                         \
		}                                                                                                    \
	}                                                                                                        \
	virtual bool _property_can_revertv(const StringName &p_name) const override {                            \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _property_can_revert)) {                               \
			if (m_class::_property_can_revert(p_name)) {                                                     \
				return true;                                                                                 \
			}                                                                                                \
		}                                                                                                    \
		return m_inherits::_property_can_revertv(p_name);                                                    \
	}                                                                                                        \
	virtual bool _property_get_revertv(const StringName &p_name, Variant &r_ret) const override {            \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _property_get_revert)) {                               \
			if (m_class::_property_get_revert(p_name, r_ret)) {                                              \
				return true;                                                                                 \
			}                                                                                                \
		}                                                                                                    \
		return m_inherits::_property_get_revertv(p_name, r_ret);                                             \
	}                                                                                                        \
	virtual void _notification_forwardv(int p_notification) override {                                      \
		m_inherits::_notification_forwardv(p_notification);                                                  \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _notification)) {                                      \
			m_class::_notification(p_notification);                                                          \
		}                                                                                                    \
	}                                                                                                        \
	virtual void _notification_backwardv(int p_notification) override {                                      \
		if constexpr (ZN_CLASS_DECLARES_HOOK(m_class, _notification)) {                                      \
			m_class::_notification(p_notification);                                                          \
		}                                                                                                    \
		m_inherits::_notification_backwardv(p_notification);                                                 \
	}                                                                                                        \
                                                                                                             \
private:

class Object {
	friend class ClassDB;
	friend class ObjectDB;

public:
	enum {
		NOTIFICATION_POSTINITIALIZE = 0,
		NOTIFICATION_PREDELETE = 1,
		NOTIFICATION_EXTENSION_RELOADED = 2,
		// Sent once deletion is certain; not a script-visible constant.
		NOTIFICATION_PREDELETE_LATE = 3,
	};

	enum ConnectFlags {
		CONNECT_DEFERRED = 1,
		CONNECT_PERSIST = 2,
		CONNECT_ONE_SHOT = 4,
		CONNECT_REFERENCE_COUNTED = 8,
		CONNECT_APPEND_SOURCE_OBJECT = 16,
	};

	// Bits of ancestor_flags: set by the constructor of each listed class, so the test for one of
	// them is a single bit test. Bit 0 doubles as the reference-counted flag.
	enum AncestorClass {
		ANCESTOR_REF_COUNTED = 1 << 0,
		ANCESTOR_NODE = 1 << 1,
		ANCESTOR_RESOURCE = 1 << 2,
		ANCESTOR_SCRIPT = 1 << 3,
		ANCESTOR_CANVAS_ITEM = 1 << 4,
		ANCESTOR_CONTROL = 1 << 5,
		ANCESTOR_NODE_2D = 1 << 6,
		ANCESTOR_COLLISION_OBJECT_2D = 1 << 7,
		ANCESTOR_AREA_2D = 1 << 8,
		ANCESTOR_NODE_3D = 1 << 9,
		ANCESTOR_VISUAL_INSTANCE_3D = 1 << 10,
		ANCESTOR_GEOMETRY_INSTANCE_3D = 1 << 11,
		ANCESTOR_COLLISION_OBJECT_3D = 1 << 12,
		ANCESTOR_PHYSICS_BODY_3D = 1 << 13,
		ANCESTOR_MESH_INSTANCE_3D = 1 << 14,
	};

	// Instance bindings: one entry per script language or extension that wraps the object.
	typedef void *(*BindingCreateCallback)(void *p_token, void *p_instance);
	typedef void (*BindingFreeCallback)(void *p_token, void *p_instance, void *p_binding);
	typedef bool (*BindingReferenceCallback)(void *p_token, void *p_binding, bool p_reference);

	struct BindingCallbacks {
		BindingCreateCallback create_callback = nullptr;
		BindingFreeCallback free_callback = nullptr;
		BindingReferenceCallback reference_callback = nullptr;
	};

	struct BindingEntry {
		void *binding = nullptr;
		void *token = nullptr;
		BindingFreeCallback free_callback = nullptr;
		BindingReferenceCallback reference_callback = nullptr;
	};

	// A connection from an emitter's signal to a target callable, as connect made it.
	struct Connection {
		::Signal signal;
		Callable callable;
		uint32_t flags = 0;

		// By signal, then by callable (the orders of Signal and Callable).
		bool operator<(const Connection &p_connection) const;
		// The script form: a Dictionary with "signal", "callable" and "flags", in that order.
		operator Variant() const;
	};

	// The per-object record of one signal: its connections keyed by base callable.
	struct SignalData {
		struct Slot {
			int32_t reference_count = 0; // Outstanding reference-counted connects; 0 for a plain one.
			Connection connection;
			// Mirror of this connection in the target's incoming_connections, or null.
			List<Connection>::Element *incoming_entry = nullptr;
		};

		MethodInfo user_info; // Full description for a user signal, empty name otherwise.
		HashMap<Callable, Slot> slot_map;
		bool removable = false;
	};

protected:
	// Fields, in declaration order. Derived engine classes (RefCounted's reference notifications)
	// read the extension, script and binding fields directly.
	ObjectQZExtension *extension = nullptr;
	void *extension_instance = nullptr;

	// What most objects never use, kept out of the object until it is first needed: the signal
	// tables and their lock, the metadata, the instance-binding lock and the translation domain.
	// Most objects (tree nodes of a script, values) never connect, carry metadata or get a binding,
	// so they never pay for these. Made at most once (a compare-and-swap settles racing threads),
	// freed by the destructor. Members are released in reverse order: translation domain,
	// metadata, connections, signal table, lock.
	struct Extras {
		// The signal lock: guards signal_map and incoming_connections of objects that use it
		// (needs_signal_mutex answered true at post-initialisation).
		Mutex signal_mutex;
		HashMap<StringName, SignalData> signal_map;
		List<Connection> incoming_connections;
		HashMap<StringName, Variant> metadata;
		HashMap<StringName, Variant *> metadata_by_property;
		BinaryMutex binding_mutex;
		StringName translation_domain;
	};
	mutable std::atomic<Extras *> extras{ nullptr };

	ObjectID instance_id;
	uint16_t ancestor_flags = 0;
	// Set by post-initialisation when needs_signal_mutex answers true; written before the object is
	// shared, read by any thread.
	bool signal_lock_wanted = false;

	// Read and written from any thread that emits or blocks: atomic, not bit-fields.
	std::atomic<bool> signals_blocked{ false };
	// Number of immediate signal calls running right now (nested and concurrent emissions each
	// count), so freeing the emitter from any of them is noticed.
	std::atomic<uint32_t> emitting{ 0 };
	bool can_translate : 1;
	bool deletion_allowed : 1;
	bool queued_for_deletion : 1;
	// Whether script_instance wants to hear reference changes, copied when it is attached (an
	// instance answers the same all its life): the reference counting reads it here instead of
	// reaching into the instance.
	bool script_listens_to_references = false;

	ScriptInstance *script_instance = nullptr;
	const QZType *cached_qztype = nullptr;

	BindingEntry *_instance_bindings = nullptr;
	// Changed under the binding lock only; atomic so that the reference counting can skip the lock
	// when there is no binding at all (the count is raised after its entry is filled in).
	std::atomic<uint32_t> binding_count = 0;

	// The extras, or null while nothing needed them.
	Extras *_get_extras() const { return extras.load(std::memory_order_acquire); }
	// The extras, made now if they do not exist yet.
	Extras &_extras() const;
	// Empty tables, read by queries on an object that has no extras.
	static const Extras &_empty_extras();
	// The extras for reading: the object's own, or the empty ones.
	const Extras &_extras_or_empty() const {
		const Extras *e = _get_extras();
		return e ? *e : _empty_extras();
	}
	// The signal lock of this object, or null (an object that uses none, or has no extras yet: then
	// it has no connections either).
	Mutex *_signal_mutex() const {
		Extras *e = _get_extras();
		return e && signal_lock_wanted ? &e->signal_mutex : nullptr;
	}

	void _construct_object(bool p_ref_counted);
	// Tears down every connection in both directions (destructor's first work).
	void _teardown_signals();

protected:
	// The class-database registration of one class; the seam ZCLASS calls through.
	static void _register_class_with_db(QZType *p_type, QZType *p_parent_type);

	// ---- Hooks (no effect here; classes declare their own to take part in a chain).
	bool _set(const StringName &, const Variant &) { return false; }
	bool _get(const StringName &, Variant &) const { return false; }
	void _get_property_list(List<PropertyInfo> *) const {}
	void _validate_property(PropertyInfo &) const {}
	bool _property_can_revert(const StringName &) const { return false; }
	bool _property_get_revert(const StringName &, Variant &) const { return false; }
	void _notification(int) {}
	static void _bind_methods();
	static void _bind_compatibility_methods();
	static void _register_extra_class_data() {}

	// Appends the class level's category entry and the properties the class registered in the
	// class database (validated against p_object). Used by ZCLASS's property-list walk.
	static void _list_class_properties(const Object *p_object, const QZType *p_type, const char *p_class_name, List<PropertyInfo> *p_list);

	// ---- Virtual operations, in slot order. ZCLASS overrides the class-chain members.
	virtual void _initialize_classv() { initialize_class(); }
	virtual bool _setv(const StringName &, const Variant &) { return false; }
	virtual bool _getv(const StringName &, Variant &) const { return false; }
	virtual void _get_property_listv(List<PropertyInfo> *, bool) const {}
	virtual void _validate_propertyv(PropertyInfo &) const {}
	virtual bool _property_can_revertv(const StringName &) const { return false; }
	virtual bool _property_get_revertv(const StringName &, Variant &) const { return false; }
	virtual void _notification_forwardv(int) {}
	virtual void _notification_backwardv(int) {}
	// "<" + class name + "#" + signed decimal id + ">".
	virtual String _to_string();
	virtual const QZType *_get_qztypev() const { return get_qztype_static(); }
	// Whether post-initialisation creates a signal mutex (scene nodes answer false).
	virtual bool needs_signal_mutex() const { return true; }

	void _set_ancestor_flag(AncestorClass p_flag) { ancestor_flags |= uint16_t(p_flag); }

	// Stores an extension class record and instance (the class database does this while creating
	// an object of an extension class) and refreshes the cached type record.
	void _set_extension(ObjectQZExtension *p_extension, void *p_instance);

	void _initialize_stub();
	void _postinitialize();
	void _notification_forward(int p_notification);
	void _notification_backward(int p_notification);

	// For a RefCounted base: sets ancestor bit 0 before registration.
	explicit Object(bool p_ref_counted);

public:
	// ---- Class identity.
	static QZType *get_qztype_static() {
		static QZType::StaticSlot type_slot;
		if (ZN_LIKELY(type_slot.done.load(std::memory_order_acquire))) {
			return type_slot.record;
		}
		return QZType::create_static(type_slot, "Object", nullptr);
	}
	static const StringName &get_class_static() { return get_qztype_static()->get_name(); }
	static const StringName &get_parent_class_static();
	static void *get_class_ptr_static() {
		static int class_marker;
		return &class_marker;
	}
	static void initialize_class();

	virtual String get_class() const { return String(get_type_name()); }
	// The class name under which the object is written when it is saved.
	virtual String get_save_type_name() const { return get_class(); }
	virtual bool is_class_ptr(void *p_ptr) const { return p_ptr == get_class_ptr_static(); }

	const QZType *get_qztype() const { return cached_qztype ? cached_qztype : _get_qztypev(); }
	const StringName &get_type_name() const { return get_qztype()->get_name(); }
	bool is_class(const StringName &p_class) const;
	// Older form kept for extensions built against it: compares texts.
	bool _is_class_text(const String &p_class) const;
	StringName get_class_name_for_library(const void *p_library) const;
	void refresh_type_record();

	// Null for null, the object as T when it is of class T (or derives from it), null otherwise.
	template <typename T>
	static T *down_cast(Object *p_object) {
		if (!p_object) {
			return nullptr;
		}
		return p_object->is_class_ptr(T::get_class_ptr_static()) ? static_cast<T *>(p_object) : nullptr;
	}
	template <typename T>
	static const T *down_cast(const Object *p_object) {
		if (!p_object) {
			return nullptr;
		}
		return p_object->is_class_ptr(T::get_class_ptr_static()) ? static_cast<const T *>(p_object) : nullptr;
	}

	bool is_ref_counted() const { return (ancestor_flags & ANCESTOR_REF_COUNTED) != 0; }
	bool has_ancestor(AncestorClass p_class) const { return (ancestor_flags & uint16_t(p_class)) != 0; }
	uint16_t get_ancestor_flags() const { return ancestor_flags; }

	// ---- Life cycle.
	ObjectID get_instance_id() const { return instance_id; }
	void remove_from_object_db();
	// Completion step of every object made by memnew: _initialize_stub, then _postinitialize.
	void _initialize();
	bool _predelete();
	void notification(int p_notification, bool p_reversed = false);
	void cancel_free() { deletion_allowed = false; }
	bool is_queued_for_deletion() const { return queued_for_deletion; }
	void _set_queued_for_deletion(bool p_queued) { queued_for_deletion = p_queued; }

	// ---- Per-object data of script languages and extensions.
	void *get_instance_binding(void *p_token, const BindingCallbacks *p_callbacks);
	void set_instance_binding(void *p_token, void *p_binding, const BindingCallbacks *p_callbacks);
	void free_instance_binding(void *p_token);
	bool has_instance_binding(void *p_token);
	// Calls every binding's reference callback (reference-counted objects); true when all agree
	// the object may go (a callback answering false keeps it).
	bool _instance_binding_reference(bool p_reference);
	bool _has_instance_bindings() const { return binding_count.load(std::memory_order_acquire) != 0; }
	ObjectQZExtension *_get_extension() const { return extension; }
	void *_get_extension_instance() const { return extension_instance; }
	ScriptInstance *get_script_instance() const { return script_instance; }
	// Whether the attached script instance listens to reference changes.
	bool _script_listens_to_references() const { return script_listens_to_references; }

	// ---- Signal state visible to the signal code and its users.
	bool is_blocking_signals() const { return signals_blocked.load(std::memory_order_acquire); }
	void set_block_signals(bool p_block) { signals_blocked.store(p_block, std::memory_order_release); }
	bool _is_emitting() const { return emitting.load(std::memory_order_acquire) != 0; }
	// Test seam: forces the emission count to one (true) or zero (false).
	void _set_emitting(bool p_emitting) { emitting.store(p_emitting ? 1 : 0, std::memory_order_release); }
	Mutex *_get_signal_mutex() const { return _signal_mutex(); }

	// ---- Properties and metadata (object_properties.cpp)
	void set(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr);
	Variant get(const StringName &p_name, bool *r_valid = nullptr) const;
	void set_indexed(const Vector<StringName> &p_names, const Variant &p_value, bool *r_valid = nullptr);
	Variant get_indexed(const Vector<StringName> &p_names, bool *r_valid = nullptr) const;
	void get_property_list(List<PropertyInfo> *p_list, bool p_reversed = false) const;
	void validate_property(PropertyInfo &r_property) const;
	bool property_can_revert(const StringName &p_name) const;
	Variant property_get_revert(const StringName &p_name) const;
	virtual Variant get_keyed(const Variant &p_key, bool *r_valid = nullptr) const;
	virtual void set_keyed(const Variant &p_key, const Variant &p_value, bool *r_valid = nullptr);
	void notify_property_list_changed();
	void set_meta(const StringName &p_name, const Variant &p_value);
	Variant get_meta(const StringName &p_name, const Variant &p_default = Variant()) const;
	bool has_meta(const StringName &p_name) const;
	void remove_meta(const StringName &p_name);
	void get_meta_list(List<StringName> *p_list) const;
	void merge_metadata_from(const Object *p_object);
	// Script-facing forms, bound by Object's registration.
	void _set_bind(const StringName &p_name, const Variant &p_value) { set(p_name, p_value); }
	Variant _get_bind(const StringName &p_name) const { return get(p_name); }
	// The path's names, then its sub-names, all taken as property names.
	void _set_indexed_bind(const NodePath &p_path, const Variant &p_value);
	Variant _get_indexed_bind(const NodePath &p_path) const;
	// Each description in its dictionary form, not reversed.
	Array _get_property_list_bind() const;
	// The metadata names in insertion order, as StringName values.
	Array _get_meta_list_bind() const;

	// ---- Dynamic calls, scripts and translation (object_calls.cpp)
	virtual Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	virtual Variant call_const(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	// Calls with the elements of p_args (not copied); reports a failed call and returns nil.
	Variant callv(const StringName &p_method, const Array &p_args);
	// The vararg "call" entry: the first argument names the method (String or StringName).
	Variant _call_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	// The implementation of an overridable virtual by a native-extension class: fills r_slot once
	// with what the extension answers, or with the all-bits-set marker when it has none.
	void _get_extension_virtual(uint32_t p_hash, void *&r_slot, const StringName &p_name, bool p_compatibility) const;
	bool has_method(const StringName &p_method) const;
	int get_method_argument_count(const StringName &p_method, bool *r_valid = nullptr) const;
	void get_method_list(List<MethodInfo> *p_list) const;
	int _get_method_argument_count_bind(const StringName &p_method) const { return get_method_argument_count(p_method); }
	// Each method in its dictionary form.
	Array _get_method_list_bind() const;
	void set_script(const Variant &p_script);
	Variant get_script() const;
	void set_script_instance(ScriptInstance *p_instance);
	// Stores p_instance (or none) as the script instance, with whether it listens to references;
	// the previous one is the caller's to dispose.
	void _store_script_instance(ScriptInstance *p_instance);
	String to_string();
	String tr(const StringName &p_message, const StringName &p_context = StringName()) const;
	String tr_n(const StringName &p_message, const StringName &p_message_plural, int p_n, const StringName &p_context = StringName()) const;
	String get_effective_locale() const;
	void set_message_translation(bool p_enable) { can_translate = p_enable; }
	bool can_translate_messages() const { return can_translate; }
	virtual StringName get_translation_domain() const;
	virtual void set_translation_domain(const StringName &p_domain);

	// ---- Deferred calls and sets (queues: object_calls.cpp). Each goes to the calling thread's
	// own message queue when it has one, else to the main MessageQueue.
	// Engine-internal deferred call: a failed call is not reported. Returns the queue's result.
	Error call_deferredp(const StringName &p_method, const Variant **p_args, int p_argcount);
	template <typename... VarArgs>
	Error call_deferred(const StringName &p_method, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { p_args..., Variant() }; // +1 keeps the array non-empty.
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		return call_deferredp(p_method, sizeof...(p_args) == 0 ? nullptr : argptrs, int(sizeof...(p_args)));
	}
	// Queues a property write (Object::set when the queue is flushed).
	void set_deferred(const StringName &p_property, const Variant &p_value);
	// The script-facing vararg "call_deferred": the first argument names the method (String or
	// StringName); the call is queued with error reporting on. Returns nil.
	Variant _call_deferred_bind(const Variant **p_args, int p_argcount, Callable::CallError &r_error);

	// ---- Signals (object_signals.cpp)
	// Connects p_callable to p_signal (a class, script or user signal). OK or ERR_INVALID_PARAMETER.
	Error connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags = 0);
	void disconnect(const StringName &p_signal, const Callable &p_callable);
	// Without force a reference-counted connection only counts down until its last disconnect.
	// True when the connection was removed.
	bool _disconnect(const StringName &p_signal, const Callable &p_callable, bool p_force = false);
	// Calls (or queues, for deferred connections) every connection of p_signal in connection order.
	Error emit_signalp(const StringName &p_signal, const Variant **p_args, int p_argcount);
	template <typename... VarArgs>
	Error emit_signal(const StringName &p_signal, VarArgs... p_args) {
		const Variant args[sizeof...(p_args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args); i++) {
			argptrs[i] = &args[i];
		}
		return emit_signalp(p_signal, sizeof...(p_args) == 0 ? nullptr : argptrs, int(sizeof...(p_args)));
	}
	// The script entry of emit_signal: the first argument names the signal.
	Error _emit_signal(const Variant **p_args, int p_argcount, Callable::CallError &r_error);
	bool is_connected(const StringName &p_signal, const Callable &p_callable) const;
	bool has_connections(const StringName &p_signal) const;
	bool has_signal(const StringName &p_signal) const;
	bool has_user_signal(const StringName &p_signal) const;
	void add_user_signal(const MethodInfo &p_signal);
	// Script form: one argument per dictionary ("name", "type"); marks the entry removable.
	void _add_user_signal(const String &p_name, const Array &p_arguments);
	void _remove_user_signal(const StringName &p_signal);
	void get_signal_list(List<MethodInfo> *p_signals) const;
	void get_signal_connection_list(const StringName &p_signal, List<Connection> *p_connections) const;
	void get_all_signal_connections(List<Connection> *p_connections) const;
	void get_incoming_connections(List<Connection> *p_connections) const;
	// Script forms: arrays of dictionaries.
	Array _get_signal_list() const;
	Array _get_signal_connection_list(const StringName &p_signal) const;
	Array _get_incoming_connections() const;

	Object();
	virtual ~Object();

	Object(const Object &) = delete;
	Object &operator=(const Object &) = delete;
};

// ---- The seam with memnew/memdelete (core/os/memory.h): overload resolution picks these for every
// object pointer. Creation runs the completion step; deletion asks _predelete first.
inline void zn_post_initialize_handler(Object *p_object) {
	p_object->_initialize();
}
inline bool zn_predelete_handler(Object *p_object) {
	return p_object->_predelete();
}

// The table of live objects. Slot 0 of the id is the table index, the validator (never 0) tells a
// live registration from a stale id, bit 63 marks reference-counted objects.
class ObjectDB {
	struct ObjectSlot {
		// Layout of the first word: validator in bits 0-38, free_slot in 39-62, ref_counted in 63.
		uint64_t validator : ObjectID::VALIDATOR_BITS;
		uint64_t free_slot : ObjectID::SLOT_BITS;
		uint64_t ref_counted : 1;
		Object *object;
	};
	static_assert(sizeof(ObjectSlot) == 16);

	static SpinLock slot_lock;
	static ObjectSlot *object_slots;
	// Written under slot_lock; read without it by get_object_count and the look-up's range check.
	static std::atomic<uint32_t> slot_count;
	static std::atomic<uint32_t> slot_max;
	static uint64_t last_validator;

	friend class Object;
	static ObjectID add_instance(Object *p_object);
	static void remove_instance(ObjectID p_id);

public:
	static constexpr uint32_t MAX_SLOTS = uint32_t(1) << ObjectID::SLOT_BITS;

	ZN_INLINE static Object *get_instance(ObjectID p_id) {
		const uint64_t id = uint64_t(p_id);
		const uint32_t slot = uint32_t(id & ObjectID::SLOT_MASK);
		const uint32_t slot_max = ObjectDB::slot_max.load(std::memory_order_relaxed);
		CHECK_FAIL_V(slot >= slot_max, nullptr);
		const uint64_t validator = (id >> ObjectID::SLOT_BITS) & ObjectID::VALIDATOR_MASK;
		slot_lock.lock();
		Object *object = object_slots[slot].validator == validator ? object_slots[slot].object : nullptr;
		slot_lock.unlock();
		return object;
	}
	// The object of that id when it is a T (or derives from it).
	template <typename T>
	static T *get_instance(ObjectID p_id) {
		return Object::down_cast<T>(get_instance(p_id));
	}

	static uint32_t get_object_count() { return slot_count.load(std::memory_order_relaxed); }
	// Calls p_func(object, userdata) for every live object, in slot order (the callee must not create
	// or free objects).
	static void debug_objects(void (*p_func)(Object *, void *), void *p_userdata);

	// Shutdown: reports leaked objects and frees the table.
	static void cleanup();

	// Calls p_visit(object, userdata) under the table lock when p_id names a live object and returns
	// true; false otherwise. The visitor must be tiny: no locks, no calls into ObjectDB, no frees.
	static bool visit_instance_locked(ObjectID p_id, void (*p_visit)(Object *p_object, void *p_userdata), void *p_userdata);

	// Test seam: sets the validator handed out last, so the wrap-around can be exercised.
	static void _set_last_validator_for_test(uint64_t p_validator);
};
