// ClassDB and native extensions: classes an extension defines enter and leave the database here,
// objects the extension makes are tied to their class, and the table of native structures
// publishes plain data layouts to extensions by name.

#include "core/object/class_db.h"

#include "core/object/object.h"
#include "core/object/qztype.h"

namespace {
// Scoped hold of the engine-wide recursive mutex, which serialises extension registration.
struct GlobalMutexHold {
	GlobalMutexHold() { global_mutex_lock(); }
	~GlobalMutexHold() { global_mutex_unlock(); }
	GlobalMutexHold(const GlobalMutexHold &) = delete;
	GlobalMutexHold &operator=(const GlobalMutexHold &) = delete;
};
} // namespace

void ClassDB::register_extension_class(ObjectQZExtension *p_extension) {
	CHECK_NULL(p_extension);
	GlobalMutexHold global_hold;
	// Readers on other threads may be probing the class table; inserting can grow it, so the
	// exclusive hold is taken as well.
	Locker::Lock lock(STATE_WRITE);

	CHECK_FAIL_MSG(classes.has(p_extension->class_name), "Class already registered: '" + String(p_extension->class_name) + "'.");
	CHECK_FAIL_MSG(!classes.has(p_extension->parent_class_name), "Parent class name for extension class not found: '" + String(p_extension->parent_class_name) + "'.");

	ClassInfo *parent = classes.getptr(p_extension->parent_class_name);

	ClassInfo c;
	c.api_type = p_extension->editor_class ? API_EDITOR_EXTENSION : API_EXTENSION;
	c.qzextension = p_extension;
	c.is_virtual = p_extension->is_virtual;

	if (!p_extension->is_abstract) {
		// Objects are made by the nearest ancestor that can make them; a native class without a
		// creation function ends the search.
		ClassInfo *concrete_ancestor = parent;
		while (concrete_ancestor->creation_func == nullptr && concrete_ancestor->parent_record != nullptr && concrete_ancestor->qzextension != nullptr) {
			concrete_ancestor = concrete_ancestor->parent_record;
		}
		const String ancestor_name = concrete_ancestor->qztype ? String(concrete_ancestor->qztype->get_name()) : String();
		CHECK_NULL_MSG(concrete_ancestor->creation_func, "Extension class '" + String(p_extension->class_name) + "' cannot extend native abstract class '" + ancestor_name + "'.");
		c.creation_func = concrete_ancestor->creation_func;
	}

	// The class's own tag: the extension record, unique while the class is registered. Casts
	// with it match objects tied to this class or to an extension class below it.
	c.class_identity = p_extension;
	c.parent_record = parent;
	c.exposed = p_extension->is_exposed;
	if (c.exposed) {
		// An exposed class cannot sit below hidden ones: expose the chain up to the first
		// ancestor that already is.
		ClassInfo *ancestor = parent;
		while (ancestor && !ancestor->exposed) {
			ancestor->exposed = true;
			ancestor = ancestor->qztype ? classes.getptr(ancestor->qztype->get_super_type_name()) : nullptr;
		}
	}
	c.reloadable = p_extension->reloadable;
	c.qztype = p_extension->qztype;

	classes.insert(p_extension->class_name, c);
}

void ClassDB::unregister_extension_class(const StringName &p_class, bool p_free_method_binds) {
	Locker::Lock lock(STATE_WRITE);
	ClassInfo *c = classes.getptr(p_class);
	CHECK_NULL_MSG(c, "Class '" + String(p_class) + "' does not exist.");

	if (p_free_method_binds) {
		for (KeyValue<StringName, MethodBind *> &E : c->method_map) {
			memdelete(E.value);
		}
		// The record owns its compatibility binds as well; dropping the record without them
		// would lose them for good.
		for (KeyValue<StringName, LocalVector<MethodBind *>> &E : c->compatibility_methods) {
			for (MethodBind *bind : E.value) {
				memdelete(bind);
			}
		}
	}

	// Records below this one must not keep a link to storage that is about to go.
	for (KeyValue<StringName, ClassInfo> &E : classes) {
		if (E.value.parent_record == c) {
			E.value.parent_record = nullptr;
		}
	}

	classes.erase(p_class);
	default_values_filled.erase(p_class);
	class_default_values.erase(p_class);
}

void ClassDB::set_object_extension_instance(Object *p_object, const StringName &p_class, void *p_instance) {
	CHECK_NULL(p_object);
	ObjectQZExtension *extension = nullptr;
	{
		Locker::Lock lock(STATE_READ);
		const ClassInfo *ti = _resolve_record(p_class);
		CHECK_NULL_MSG(ti, "Cannot get class '" + String(p_class) + "'.");
		CHECK_FAIL_MSG(ti->disabled, "Class '" + String(p_class) + "' is disabled.");
		CHECK_NULL_MSG(ti->qzextension, "Class '" + String(p_class) + "' has no native extension.");
		extension = ti->qzextension;
	}
	p_object->_set_extension(extension, p_instance);
}

// ---- Native structures.

void ClassDB::register_native_struct(const StringName &p_name, const String &p_code, uint64_t p_current_size) {
	NativeStruct ns;
	ns.code = p_code;
	ns.size = p_current_size;
	native_structs[p_name] = ns;
}

uint64_t ClassDB::get_native_struct_size(const StringName &p_name) {
	CHECK_FAIL_V(!native_structs.has(p_name), 0);
	return native_structs[p_name].size;
}

void ClassDB::get_native_struct_list(List<StringName> *r_names) {
	CHECK_NULL(r_names);
	for (const KeyValue<StringName, NativeStruct> &E : native_structs) {
		r_names->push_back(E.key);
	}
}

String ClassDB::get_native_struct_code(const StringName &p_name) {
	CHECK_FAIL_V(!native_structs.has(p_name), String());
	return native_structs[p_name].code;
}
