// Shared test classes for the property and call tests of Object: a class with bound properties,
// class-chain hooks and methods, and a small script language (script + instance) whose answers
// each test can steer.
#pragma once

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/templates/hash_map.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

namespace objprops_test {

// Properties from every source an engine class has: bound ones ("speed", "position", the
// read-only "label"), hook-answered ones ("hooked") and revert hooks; methods for the call tests.
class Gadget : public Object {
	ZCLASS(Gadget, Object);

public:
	int speed = 0;
	Vector2 position;
	Variant hooked;
	// Counts runs of add, add_with_default and poke. The accessors and peek leave it alone, so a
	// test can tell whether a call reached the object.
	int calls = 0;
	int last_sum = 0;

	void set_speed(int p_speed) { speed = p_speed; }
	int get_speed() const { return speed; }
	void set_position(const Vector2 &p_position) { position = p_position; }
	Vector2 get_position() const { return position; }
	String get_label() const { return "gadget"; }

	int add(int p_a, int p_b) {
		calls++;
		last_sum = p_a + p_b;
		return last_sum;
	}
	int add_with_default(int p_a, int p_b) {
		calls++;
		return p_a + p_b;
	}
	int peek() const { return speed; }
	void poke() { calls++; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_speed", &Gadget::set_speed);
		ClassDB::bind_method("get_speed", &Gadget::get_speed);
		ClassDB::bind_method("set_position", &Gadget::set_position);
		ClassDB::bind_method("get_position", &Gadget::get_position);
		ClassDB::bind_method("get_label", &Gadget::get_label);
		ClassDB::bind_method("add", &Gadget::add);
		// The 7 becomes the default of the last parameter, so a call with 3 alone returns 10.
		ClassDB::bind_method("add_with_default", &Gadget::add_with_default, 7);
		ClassDB::bind_method("peek", &Gadget::peek);
		ClassDB::bind_method("poke", &Gadget::poke);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "speed"), "set_speed", "get_speed");
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::VECTOR2, "position"), "set_position", "get_position");
		// The empty setter name is what makes the property read-only.
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::STRING, "label"), StringName(), "get_label");
	}

	// Claims just the one name and returns false for the rest, "speed" included, which leaves
	// those to the bound accessors.
	bool _set(const StringName &p_name, const Variant &p_value) {
		if (p_name == "hooked") {
			hooked = p_value;
			return true;
		}
		return false;
	}
	bool _get(const StringName &p_name, Variant &r_ret) const {
		if (p_name == "hooked") {
			r_ret = hooked;
			return true;
		}
		return false;
	}
	void _get_property_list(List<PropertyInfo> *p_list) const {
		p_list->push_back(PropertyInfo(Variant::NIL, "hooked", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_STORAGE));
	}
	void _validate_property(PropertyInfo &r_property) const {
		if (r_property.name == "speed") {
			// Assigns the hint, whereas the script instance's validate_property appends to it. If
			// both run in this order the hint reads "validated by class, then by script", so the
			// text shows who ran and when.
			r_property.hint_string = "validated by class";
		}
	}
	bool _property_can_revert(const StringName &p_name) const { return p_name == "speed"; }
	bool _property_get_revert(const StringName &p_name, Variant &r_ret) const {
		if (p_name == "speed") {
			// Differs both from the initial speed of 0 and from the 99 a script instance offers,
			// so the value tells which source answered.
			r_ret = 10;
			return true;
		}
		return false;
	}
};

// Gives the tests access to the extension seam the class database uses.
class ExtendedGadget : public Gadget {
	ZCLASS(ExtendedGadget, Gadget);

public:
	// Passes a null instance pointer along with the extension; detach passes null for both.
	void attach(ObjectQZExtension *p_extension) { _set_extension(p_extension, nullptr); }
	void detach() { _set_extension(nullptr, nullptr); }
};

// A plain reference-counted class for the "free" refusal.
class Shared : public RefCounted {
	ZCLASS(Shared, RefCounted);
};

// Cancels its own deletion while `keep` is set.
class Stubborn : public Object {
	ZCLASS(Stubborn, Object);

public:
	// Starts set, so a test must clear it before the object can really be deleted.
	bool keep = true;
	// Shared by all instances and not reset by this class, so compare it with a value taken
	// earlier.
	static inline int destroyed = 0;
	~Stubborn() override { destroyed++; }

protected:
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_PREDELETE && keep) {
			cancel_free();
		}
	}
};

// Needed ahead of its definition because the instance class holds a Ref to the script, while the
// script creates instances.
class TestScript;

// What a test instance answers; the script's instances share it so a test can steer them.
struct ScriptBehaviour {
	// Methods the instance declares, with their forced call result (CALL_OK runs them).
	HashMap<StringName, Callable::CallError::Error> methods;
	// Kept apart from the method table, so a test can declare a method whose argument count is
	// unknown.
	HashMap<StringName, int> argument_counts;
	bool has_text_form = false;
	bool handles_speed = false; // When set, "speed" is a script property shadowing the class one.
	bool can_revert_speed = false;
};

// One object's side of a TestScript. It keeps its own property values but reads its answers
// through a pointer into the script, so changing the script's behaviour affects existing instances
// at once.
class TestScriptInstance : public ScriptInstance {
public:
	// Falls again in the destructor, while created just rises; together they show whether an
	// instance was replaced or merely kept.
	static inline int alive = 0;
	static inline int created = 0;

	Ref<TestScript> script;
	Object *owner = nullptr;
	// Points into the script object. The script reference above keeps that object alive, and with
	// it this pointer valid.
	ScriptBehaviour *behaviour = nullptr;
	HashMap<StringName, Variant> values;
	int calls = 0;

	TestScriptInstance(const Ref<TestScript> &p_script, Object *p_owner, ScriptBehaviour *p_behaviour) :
			script(p_script), owner(p_owner), behaviour(p_behaviour) {
		alive++;
		created++;
		values.insert("health", 100);
	}
	~TestScriptInstance() override { alive--; }

	bool set(const StringName &p_name, const Variant &p_value) override {
		if (p_name == "health" || (behaviour->handles_speed && p_name == "speed")) {
			values[p_name] = p_value;
			return true;
		}
		return false;
	}
	bool get(const StringName &p_name, Variant &r_ret) const override {
		// Stored values come first. With handles_speed set, "speed" reads -1 until something is
		// written; after writing 5 it reads 5, even if the flag is cleared later.
		const Variant *found = values.getptr(p_name);
		if (found) {
			r_ret = *found;
			return true;
		}
		if (behaviour->handles_speed && p_name == "speed") {
			r_ret = -1;
			return true;
		}
		return false;
	}
	void get_property_list(List<PropertyInfo> *p_properties) const override {
		p_properties->push_back(PropertyInfo(Variant::INT, "health"));
	}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	void validate_property(PropertyInfo &r_property) const override {
		if (r_property.name == "speed") {
			r_property.hint_string += ", then by script";
		}
	}
	bool property_can_revert(const StringName &p_name) const override { return behaviour->can_revert_speed && p_name == "speed"; }
	bool property_get_revert(const StringName &p_name, Variant &r_ret) const override {
		if (behaviour->can_revert_speed && p_name == "speed") {
			r_ret = 99;
			return true;
		}
		return false;
	}
	void get_method_list(List<MethodInfo> *p_list) const override {
		for (const KeyValue<StringName, Callable::CallError::Error> &E : behaviour->methods) {
			p_list->push_back(MethodInfo(String(E.key)));
		}
	}
	bool has_method(const StringName &p_method) const override { return behaviour->methods.has(p_method); }
	int get_method_argument_count(const StringName &p_method, bool *r_is_valid) const override {
		const int *count = behaviour->argument_counts.getptr(p_method);
		if (r_is_valid) {
			*r_is_valid = count != nullptr;
		}
		// A count of 0 can mean a method without arguments or an unknown one; r_is_valid tells the
		// two apart.
		return count ? *count : 0;
	}
	Variant callp(const StringName &p_method, const Variant **, int p_argcount, Callable::CallError &r_error) override {
		// Counted before the look-up, so calls to undeclared methods are included.
		calls++;
		const Callable::CallError::Error *forced = behaviour->methods.getptr(p_method);
		r_error = Callable::CallError();
		if (!forced) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		r_error.error = *forced;
		// The text is returned even when an error is forced, so callers must check r_error. A call
		// of "add" with two arguments gives "script:add/2"; the argument values are ignored.
		return String("script:") + String(p_method) + "/" + itos(p_argcount);
	}
	void notification(int, bool) override {}
	String to_string(bool *r_valid) override {
		if (r_valid) {
			*r_valid = behaviour->has_text_form;
		}
		return behaviour->has_text_form ? String("scripted gadget") : String();
	}
	// Defined after TestScript, because turning the held reference into a Ref<Script> needs the
	// complete type.
	Ref<Script> get_script() const override;
	ScriptLanguage *get_language() override { return nullptr; }
};

class TestScript : public Script {
	ZCLASS(TestScript, Script);

public:
	ScriptBehaviour behaviour;
	bool instantiable = true;
	bool abstract = false;
	Ref<TestScript> base;
	HashMap<StringName, int> own_methods; // Methods this script itself declares, with counts.
	// Presence of the key is what counts; the stored bool is not read, so an entry with false
	// still declares a static method.
	HashMap<StringName, bool> static_methods;

	bool can_instantiate() const override { return instantiable; }
	ScriptInstance *instance_create(Object *p_this) override {
		// The new instance takes a counted reference to this script and borrows the address of its
		// behaviour. It is allocated with memnew and handed to the caller.
		return memnew(TestScriptInstance(Ref<TestScript>(this), p_this, &behaviour));
	}
	bool is_abstract() const override { return abstract; }
	bool has_static_method(const StringName &p_method) const override { return static_methods.has(p_method); }
	// Looks at this script's own table, not at base and not at the instance's behaviour, so a test
	// can give the script and its instances different counts.
	int get_script_method_argument_count(const StringName &p_method, bool *r_is_valid) const override {
		const int *count = own_methods.getptr(p_method);
		if (r_is_valid) {
			*r_is_valid = count != nullptr;
		}
		return count ? *count : 0;
	}
	Ref<Script> get_base_script() const override { return base; }
	ScriptLanguage *get_language() const override { return nullptr; }
	String get_script_path() const override { return "res://test_script.qz"; }
};

inline Ref<Script> TestScriptInstance::get_script() const {
	return script;
}

} // namespace objprops_test
