// The Android host classes as scripts name them. Off Android they are inert: scripts that use
// them load and run, every query answers empty or null.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/rb_map.h"
#include "core/variant/typed_array.h"

class JavaObject;

class JavaClass : public RefCounted {
	ZCLASS(JavaClass, RefCounted);

protected:
	static void _bind_methods();

public:
	String get_java_class_name() const { return String(); }
	TypedArray<Dictionary> get_java_method_list() const { return TypedArray<Dictionary>(); }
	Ref<JavaClass> get_java_parent_class() const { return Ref<JavaClass>(); }
	bool has_java_method(const StringName &p_method) const;
};

class JavaObject : public RefCounted {
	ZCLASS(JavaObject, RefCounted);

protected:
	static void _bind_methods();

public:
	Ref<JavaClass> get_java_class() const { return Ref<JavaClass>(); }
	bool has_java_method(const StringName &p_method) const;
};

class JavaClassWrapper : public Object {
	ZCLASS(JavaClassWrapper, Object);

	static JavaClassWrapper *singleton;
	Ref<JavaObject> exception;

protected:
	static void _bind_methods();

public:
	// The last one constructed.
	static JavaClassWrapper *get_singleton() { return singleton; }

	Ref<JavaClass> wrap(const String &p_class);
	Ref<JavaObject> get_exception() { return exception; }
	Ref<JavaObject> create_sam_callback(const String &p_interface, const Callable &p_callable);
	Ref<JavaObject> create_proxy(Object *p_object, const PackedStringArray &p_interfaces);

	JavaClassWrapper();
	~JavaClassWrapper() override;
};

// A singleton of the Android host: its methods, by name, forward to the wrapped object. Nothing
// fills the table off Android, so calls behave as on a plain object.
class JNISingleton : public Object {
	ZCLASS(JNISingleton, Object);

	struct MethodData {
		Variant::Type ret_type = Variant::NIL;
		Vector<Variant::Type> argtypes;
	};
	RBMap<StringName, MethodData> method_map;
	Ref<JavaObject> wrapped_object;

protected:
	static void _bind_methods();
	// A property named after one of the object's signals reads as that signal.
	bool _get(const StringName &p_name, Variant &r_property) const;

public:
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	bool has_java_method(const StringName &p_method) const { return method_map.has(p_method); }

	~JNISingleton() override;
};
