// ClassDB: the process-wide registry of every script-visible class. One record per class holds
// its API kind, flags, creation function, bound methods and declared properties; constants,
// enumerations and signals live in the class's type record and are reached through here.
#pragma once

#include "core/object/method_bind.h"
#include "core/object/property_info.h"
#include "core/os/memory.h"
#include "core/string/string_name.h"
#include "core/templates/a_hash_map.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"

class Array;
class Object;
class QZType;
struct ObjectQZExtension;

class ClassDB {
public:
	// API kind of a class; the numbering is published to scripts.
	enum APIType : int32_t {
		API_CORE,
		API_EDITOR,
		API_EXTENSION,
		API_EDITOR_EXTENSION,
		API_NONE,
	};

	// What the calling thread holds of the class-database lock.
	enum LockState : int32_t {
		STATE_UNLOCKED = 0,
		STATE_READ = 1,
		STATE_WRITE = 2,
	};

	// Setter and getter of one declared property.
	struct PropertyAccessor {
		int32_t index = -1; // -1: plain property; else passed as the first accessor argument.
		StringName setter;
		StringName getter;
		MethodBind *setter_bind = nullptr;
		MethodBind *getter_bind = nullptr;
		Variant::Type type = Variant::NIL;
	};

	typedef Object *(*CreationFunc)(bool p_notify_postinitialize);

	// One class record. It owns its tables and method binds; the type record and the extension
	// record belong to others.
	struct ClassInfo {
		APIType api_type = API_NONE;
		ClassInfo *parent_record = nullptr; // Null for a root class.
		void *class_identity = nullptr;
		QZType *qztype = nullptr;
		ObjectQZExtension *qzextension = nullptr;
		HashMap<StringName, MethodBind *> method_map;
		HashMap<StringName, LocalVector<MethodBind *>> compatibility_methods;
		List<PropertyInfo> declared_properties;
		HashMap<StringName, PropertyInfo> property_info_map;
		AHashMap<StringName, PropertyAccessor> property_accessors{ 16 };
		HashMap<StringName, Vector<uint32_t>> virtual_compatibility_hashes;
		bool disabled = false;
		bool exposed = false;
		bool reloadable = false;
		bool is_virtual = false;
		CreationFunc creation_func = nullptr;
	};

	// A plain data layout published to native extensions by name.
	struct NativeStruct {
		String code; // Member declarations separated by ";".
		uint64_t size = 0;
	};

	// Scoped hold of the class-database lock. Only the outermost hold of a thread takes the
	// lock; nested holds on the same thread take nothing. Asking for the write lock while the
	// thread holds the read lock stops the program.
	class Locker {
	public:
		class Lock {
			LockState taken = STATE_UNLOCKED;

		public:
			explicit Lock(LockState p_state);
			~Lock();

			Lock(const Lock &) = delete;
			Lock &operator=(const Lock &) = delete;
		};
		// What the calling thread holds right now.
		static LockState get_thread_state();
	};

	// ---- Global state. Records iterate in registration order.
	static HashMap<StringName, ClassInfo> classes;
	static HashMap<StringName, StringName> class_aliases;
	static HashMap<StringName, StringName> resource_extension_classes;
	static HashMap<StringName, NativeStruct> native_structs;
	static HashMap<StringName, HashMap<StringName, Variant>> class_default_values;
	static HashSet<StringName> default_values_filled;
	static APIType current_api_type;

private:
	// Common tail of every creator: the object's class initialisation and, when asked, its
	// post-initialisation step.
	static void _initialize_created_object(Object *p_object, bool p_notify_postinitialize);
	static bool _is_instantiable(const ClassInfo *p_info);
	static bool _can_instantiate_unlocked(const StringName &p_class, bool &r_found);
	static const ClassInfo *_resolve_record(const StringName &p_class);
	static MethodInfo _method_info_from_bind_unlocked(const MethodBind *p_bind);

public:
	// ---- Registration (class records and creation; class_db.cpp)

	// Builds one object of T: storage, construction, class initialisation, then (when asked)
	// the post-initialisation step. Null when the storage cannot be had.
	template <typename T>
	static Object *creator(bool p_notify_postinitialize) {
		void *mem = Memory::alloc_static(sizeof(T), false);
		if (!mem) {
			return nullptr;
		}
		T *object = memnew_placement(mem, T);
		_initialize_created_object(object, p_notify_postinitialize);
		return object;
	}

	template <typename T>
	static Object *custom_creator(bool p_notify_postinitialize) {
		return T::create(p_notify_postinitialize);
	}

	static void _add_class(QZType *p_type, QZType *p_parent_type);

	template <typename T>
	static void register_class(bool p_virtual = false) {
		Locker::Lock lock(STATE_WRITE);
		T::initialize_class();
		ClassInfo *t = classes.getptr(StringName(T::get_class_static()));
		CHECK_NULL(t);
		t->exposed = true;
		t->creation_func = &creator<T>;
		t->is_virtual = p_virtual;
		t->class_identity = T::get_class_ptr_static();
		t->api_type = current_api_type;
		T::_register_extra_class_data();
	}

	template <typename T>
	static void register_abstract_class() {
		Locker::Lock lock(STATE_WRITE);
		T::initialize_class();
		ClassInfo *t = classes.getptr(StringName(T::get_class_static()));
		CHECK_NULL(t);
		t->exposed = true;
		t->class_identity = T::get_class_ptr_static();
		t->api_type = current_api_type;
	}

	template <typename T>
	static void register_internal_class() {
		Locker::Lock lock(STATE_WRITE);
		T::initialize_class();
		ClassInfo *t = classes.getptr(StringName(T::get_class_static()));
		CHECK_NULL(t);
		t->exposed = false;
		t->creation_func = &creator<T>;
		t->is_virtual = false;
		t->class_identity = T::get_class_ptr_static();
		t->api_type = current_api_type;
	}

	template <typename T>
	static void register_custom_instance_class() {
		Locker::Lock lock(STATE_WRITE);
		T::initialize_class();
		ClassInfo *t = classes.getptr(StringName(T::get_class_static()));
		CHECK_NULL(t);
		t->exposed = true;
		t->creation_func = &custom_creator<T>;
		t->class_identity = T::get_class_ptr_static();
		t->api_type = current_api_type;
		T::_register_extra_class_data();
	}

	static void set_current_api(APIType p_api);
	static APIType get_current_api();

	// ---- Class queries. Every look-up of the tables holds the read lock, so classes may be
	// registered while other threads query; a hold never spans a call into an object.
	static bool class_exists(const StringName &p_class);
	static bool is_parent_class(const StringName &p_class, const StringName &p_inherits);
	static StringName _get_parent_class(const StringName &p_class);
	static StringName get_parent_class(const StringName &p_class) { return _get_parent_class(p_class); }
	static StringName get_parent_class_quiet(const StringName &p_class);
	static void get_class_list(LocalVector<StringName> &r_classes);
	static void get_inheriters_from_class(const StringName &p_class, LocalVector<StringName> &r_classes);
	static bool get_class_name_hierarchy(const StringName &p_class, Vector<StringName> &r_hierarchy);
	static APIType get_api_type(const StringName &p_class);
	static QZType *get_qztype(const StringName &p_class);
	static bool can_instantiate(const StringName &p_class);
	static bool is_abstract(const StringName &p_class);
	static bool is_virtual(const StringName &p_class);
	static bool is_class_enabled(const StringName &p_class);
	static bool is_class_exposed(const StringName &p_class);
	static bool is_class_reloadable(const StringName &p_class);

	// ---- Class aliases
	static void add_class_alias(const StringName &p_alias, const StringName &p_class);
	static StringName resolve_class_alias(const StringName &p_class);

	// ---- Resource file extensions (the first class registered for an extension keeps it)
	static void add_resource_base_extension(const StringName &p_extension, const StringName &p_class);
	static bool has_resource_extension(const StringName &p_extension);
	static void get_resource_extension_list(List<String> *r_extensions);
	static void get_resource_extensions_for_class(const StringName &p_class, List<String> *r_extensions);

	// ---- Creation by name. The record is read under the lock, which is released before the
	// object is made, so a constructor may itself use the class database.
	static Object *instantiate(const StringName &p_class);
	static Object *instantiate_without_notification(const StringName &p_class);
	static Object *instantiate_without_notification_referenced(const StringName &p_class);
	static Object *_instantiate_internal(const StringName &p_class, bool p_notify_postinitialize, bool p_init_ref);
	static Object *_instantiate_from_qzextension(ObjectQZExtension *p_extension, bool p_notify_postinitialize, bool p_init_ref);

	// ---- Shut-down: frees every bind, record and table and the autorelease-pool type records.
	static void cleanup();

	// ---- Methods (class_db_methods.cpp)

	// Stores p_bind under p_name in its instance class; returns it, or null when refused (the
	// bind is then deleted).
	static MethodBind *bind_methodfi(uint32_t p_flags, MethodBind *p_bind, bool p_compatibility, const char *p_name, const Variant **p_defs, int p_defcount);
	static MethodBind *_bind_vararg_method(MethodBind *p_bind, const StringName &p_name, const Vector<Variant> &p_default_args, bool p_compatibility);
	static void bind_method_custom(const StringName &p_class, MethodBind *p_bind);
	static void _bind_method_custom(const StringName &p_class, MethodBind *p_bind, bool p_compatibility);
	static void _bind_compatibility(const StringName &p_class, MethodBind *p_bind) { _bind_method_custom(p_class, p_bind, true); }

	// Binds a member function of its class. Trailing arguments give the default values of
	// the method's last parameters, in parameter order.
	template <typename M, typename... VarArgs>
	static MethodBind *bind_method(const char *p_name, M p_method, VarArgs... p_args) {
		return _bind_with_defaults(make_method_bind(p_method), false, p_name, p_args...);
	}

	// Binds an older signature of a method, found by its signature hash.
	template <typename M, typename... VarArgs>
	static MethodBind *bind_compatibility_method(const char *p_name, M p_method, VarArgs... p_args) {
		return _bind_with_defaults(make_method_bind(p_method), true, p_name, p_args...);
	}

	// Binds a static function as a method of p_class.
	template <typename M, typename... VarArgs>
	static MethodBind *bind_static_method(const StringName &p_class, const char *p_name, M p_method, VarArgs... p_args) {
		MethodBind *bind = make_static_method_bind(p_method);
		if (bind) {
			bind->set_instance_class(p_class);
		}
		return _bind_with_defaults(bind, false, p_name, p_args...);
	}

	// Binds a member function that takes any number of arguments; p_info names it and
	// describes its declared arguments.
	template <typename T, typename M>
	static MethodBind *bind_vararg_method(const StringName &p_name, M p_method, const MethodInfo &p_info = MethodInfo(), const Vector<Variant> &p_default_args = Vector<Variant>(), bool p_return_nil_is_variant = true) {
		Locker::Lock lock(STATE_WRITE);
		MethodBind *bind = make_vararg_method_bind<T>(p_method, p_info, p_return_nil_is_variant);
		CHECK_NULL_V(bind, nullptr);
		return _bind_vararg_method(bind, p_name, p_default_args, false);
	}

	template <typename... VarArgs>
	static MethodBind *_bind_with_defaults(MethodBind *p_bind, bool p_compatibility, const char *p_name, VarArgs... p_args) {
		Variant args[sizeof...(p_args) + 1] = { Variant(p_args)..., Variant() };
		const Variant *argptrs[sizeof...(p_args) + 1];
		for (uint32_t i = 0; i < sizeof...(p_args) + 1; i++) {
			argptrs[i] = &args[i];
		}
		return bind_methodfi(METHOD_FLAGS_DEFAULT, p_bind, p_compatibility, p_name, argptrs, int(sizeof...(p_args)));
	}

	static void set_method_flags(const StringName &p_class, const StringName &p_method, int p_flags);
	static void add_virtual_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual = true, const Vector<String> &p_arg_names = Vector<String>(), bool p_object_core = false);
	static void add_virtual_compatibility_method(const StringName &p_class, const MethodInfo &p_method, bool p_virtual = true, const Vector<String> &p_arg_names = Vector<String>(), bool p_object_core = false);
	static void add_extension_class_virtual_method(const StringName &p_class, const MethodInfo &p_method);

	static MethodBind *get_method(const StringName &p_class, const StringName &p_name);
	static bool has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance = false);
	static int get_method_argument_count(const StringName &p_class, const StringName &p_method, bool *r_is_valid = nullptr, bool p_no_inheritance = false);
	static bool get_method_info(const StringName &p_class, const StringName &p_method, MethodInfo *r_info, bool p_no_inheritance = false);
	static void get_method_list(const StringName &p_class, List<MethodInfo> *r_methods, bool p_no_inheritance = false);
	static MethodBind *find_method_by_hash(const StringName &p_class, const StringName &p_name, uint64_t p_hash, bool *r_method_exists = nullptr, bool *r_is_deprecated = nullptr);
	static Vector<uint32_t> get_virtual_compatibility_hashes(const StringName &p_class, const StringName &p_name);
	static Vector<uint32_t> get_virtual_method_compatibility_hashes(const StringName &p_class, const StringName &p_name) { return get_virtual_compatibility_hashes(p_class, p_name); }
	static MethodInfo method_info_from_bind(const MethodBind *p_bind);

	// The shared empty array that binding code gives as the default of an optional output
	// array; identity (not contents) tells that the caller passed nothing.
	static const Array &get_default_array_value();
	static bool is_default_array_value(const Array &p_array);

	// ---- Properties, signals, constants, enumerations, class defaults (class_db_properties.cpp)
	static void add_property(const StringName &p_class, const PropertyInfo &p_info, const StringName &p_setter, const StringName &p_getter, int p_index = -1);
	static void add_property_group(const StringName &p_class, const String &p_name, const String &p_prefix = String(), int p_indent_depth = 0);
	static void add_property_subgroup(const StringName &p_class, const String &p_name, const String &p_prefix = String(), int p_indent_depth = 0);
	static void add_property_array(const StringName &p_class, const StringName &p_path, const String &p_array_element_prefix);
	static void add_property_array_count(const StringName &p_class, const String &p_label, const StringName &p_count_property, const StringName &p_count_setter, const StringName &p_count_getter, const String &p_array_element_prefix, uint32_t p_count_usage = PROPERTY_USAGE_DEFAULT);
	static void add_signal(const StringName &p_class, const MethodInfo &p_signal);
	static void bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, int64_t p_constant, bool p_is_bitfield = false);
	static void set_default_value(const StringName &p_class, const StringName &p_name, const Variant &p_default);

	static void get_property_list(const StringName &p_class, List<PropertyInfo> *r_list, bool p_no_inheritance = false, const Object *p_validator = nullptr);
	static bool get_property_info(const StringName &p_class, const StringName &p_property, PropertyInfo *r_info, bool p_no_inheritance = false, const Object *p_validator = nullptr);
	static bool has_property(const StringName &p_class, const StringName &p_property, bool p_no_inheritance = false);
	static StringName get_property_setter(const StringName &p_class, const StringName &p_property);
	static StringName get_property_getter(const StringName &p_class, const StringName &p_property);
	static bool get_property(Object *p_object, const StringName &p_property, Variant &r_value);
	static bool set_property(Object *p_object, const StringName &p_property, const Variant &p_value, bool *r_valid = nullptr);
	static Variant get_property_default_value(const StringName &p_class, const StringName &p_property, bool *r_valid = nullptr);
	static void clear_default_values();

	static void get_signal_list(const StringName &p_class, List<MethodInfo> *r_signals, bool p_no_inheritance = false);
	static bool has_signal(const StringName &p_class, const StringName &p_signal, bool p_no_inheritance = false);
	static bool get_signal(const StringName &p_class, const StringName &p_signal, MethodInfo *r_signal);

	static void get_integer_constant_list(const StringName &p_class, List<String> *r_constants, bool p_no_inheritance = false);
	static bool has_integer_constant(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);
	static int64_t get_integer_constant(const StringName &p_class, const StringName &p_name, bool *r_success = nullptr);
	static StringName get_integer_constant_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);
	static bool has_enum(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);
	static void get_enum_list(const StringName &p_class, List<StringName> *r_enums, bool p_no_inheritance = false);
	static void get_enum_constants(const StringName &p_class, const StringName &p_enum, List<StringName> *r_constants, bool p_no_inheritance = false);
	static bool is_enum_bitfield(const StringName &p_class, const StringName &p_name, bool p_no_inheritance = false);

	// ---- Extension classes and native structures (class_db_extension.cpp)
	static void register_extension_class(ObjectQZExtension *p_extension);
	static void unregister_extension_class(const StringName &p_class, bool p_free_method_binds = true);
	static void set_object_extension_instance(Object *p_object, const StringName &p_class, void *p_instance);
	static void register_native_struct(const StringName &p_name, const String &p_code, uint64_t p_current_size);
	static uint64_t get_native_struct_size(const StringName &p_name);
	static void get_native_struct_list(List<StringName> *r_names);
	static String get_native_struct_code(const StringName &p_name);
};
