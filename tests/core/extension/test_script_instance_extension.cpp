// Script instances a library implements through its function tables (all three generations), the
// placeholder functions, and the functions that read and set an object's script instance. The
// library side is plain C functions over one state record handed over as instance data.

#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/extension/qzextension_interface_objects.h"
#include "core/extension/script_instance_extension.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/object/script_language_extension.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/class_db_test_support.h"
#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A concrete script with fixed answers, enough to be referenced by instances and placeholders.
// Instance creation returns null because the tests make instances through the interface functions
// instead.
class XsScript : public Script {
	ZCLASS(XsScript, Script);

public:
	// Borrowed, not owned. It stays null unless a test points it at a language, and that language
	// has to outlive any use of the script.
	ScriptLanguage *language = nullptr;

	bool can_instantiate() const override { return true; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	ScriptLanguage *get_language() const override { return language; }
};

// Counts its own destruction, so a test can tell a reference count that merely reached zero from
// an object that was really deleted.
class XsCounter : public RefCounted {
	ZCLASS(XsCounter, RefCounted);

public:
	// Static because it is read after the counted object is gone. It carries over between tests,
	// so a test resets it to 0 before relying on it.
	static int destroyed;
	~XsCounter() override { destroyed++; }
};
int XsCounter::destroyed = 0;

// Registers the classes once per process, however many tests run. Each class is registered after
// its base: Object, then RefCounted, then XsCounter.
void ensure_registered() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<XsCounter>();
}

// ---- The library side: what it holds for one instance, and what it saw.

struct LibraryInstance {
	// One line per logged callback, in call order. Not every callback logs; getters such as
	// lib_get_owner leave no trace here.
	std::vector<std::string> calls;
	// The single stored property: lib_set overwrites it, lib_get copies it out, and
	// lib_get_property_state passes its address.
	Variant value = int64_t(5);
	// Plain pointers returned as they are by the matching callbacks. A test that leaves one unset
	// makes that callback answer null.
	Object *owner = nullptr;
	Object *script = nullptr;
	ScriptLanguage *language = nullptr;
	// When false, lib_to_string still fills in the text but leaves the validity byte as the engine
	// set it.
	bool to_string_writes_flag = true;
	// The answer lib_refcount_decremented gives; true agrees to the owner being freed.
	bool may_die = true;
	// Counts lib_free calls. Tests compare it with exactly 1, which catches both a missed and a
	// repeated release.
	int frees = 0;
	int traps = 0;

	// Property records as the library publishes them.
	StringName property_names[2] = { StringName("value"), StringName("label") };
	// The name, class and hint arrays are parallel: index 0 describes "value" and index 1
	// describes "label". The published records hold pointers into them, so the arrays have to live
	// as long as the records are read.
	StringName property_classes[2] = { StringName(), StringName("Node") };
	String property_hints[2] = { String("0,10"), String() };
	QZExtensionPropertyInfo properties[2];
	// Starts at -1 so that "never released" differs from "released with count 0".
	int64_t freed_property_count = -1;
	int legacy_property_frees = 0;

	// One method: twice(a: int, b: int = 3) -> int.
	StringName method_name = StringName("twice");
	// Shared target for name and class pointers that have nothing to say, so the records carry a
	// pointer to an empty name rather than null.
	StringName empty_name;
	String empty_text;
	StringName argument_names[2] = { StringName("a"), StringName("b") };
	QZExtensionPropertyInfo arguments[2];
	// One default for two arguments. It belongs to the last one, b, so twice can be called with a
	// alone.
	Variant defaults[1] = { Variant(int64_t(3)) };
	QZExtensionMethodRecord methods[1];
	int64_t freed_method_count = -1;
	int legacy_method_frees = 0;

	// Validation renames "value" to this one.
	StringName renamed = StringName("renamed_value");
	// What the call entry found in the record handed to it.
	QZExtensionCallError incoming_error = { -1, -1, -1 };

	// The records store addresses of this object's own members. A copied instance would still
	// point into the one it was copied from, so tests keep one local per instance and pass its
	// address.
	LibraryInstance() {
		for (int i = 0; i < 2; i++) {
			// Index 0 gives an INT named "value" with a range hint of "0,10"; index 1 gives an
			// OBJECT named "label" of class "Node" with no hint.
			properties[i] = { i == 0 ? int32_t(Variant::INT) : int32_t(Variant::OBJECT), &property_names[i], &property_classes[i], uint32_t(i == 0 ? PROPERTY_HINT_RANGE : PROPERTY_HINT_NONE), &property_hints[i], uint32_t(PROPERTY_USAGE_DEFAULT) };
			arguments[i] = { int32_t(Variant::INT), &argument_names[i], &empty_name, 0, &empty_text, uint32_t(PROPERTY_USAGE_DEFAULT) };
		}
		methods[0].name = &method_name;
		methods[0].return_value = { int32_t(Variant::INT), &empty_name, &empty_name, 0, &empty_text, uint32_t(PROPERTY_USAGE_DEFAULT) };
		methods[0].flags = METHOD_FLAG_NORMAL | METHOD_FLAG_CONST;
		// An arbitrary non-zero id, so the method list check can see that the field was carried
		// over and not left at a default.
		methods[0].id = 9;
		methods[0].argument_count = 2;
		methods[0].arguments = arguments;
		methods[0].default_argument_count = 1;
		methods[0].default_arguments = defaults;
	}
	void log(const std::string &p_call) { calls.push_back(p_call); }
	// Looks for a whole-string match anywhere in the log, so it proves that a call happened but
	// says nothing about its position or how often it was made.
	bool saw(const std::string &p_call) const {
		for (const std::string &call : calls) {
			if (call == p_call) {
				return true;
			}
		}
		return false;
	}
};

// Undoes the conversion made when a test passed &data as instance data. Only a LibraryInstance
// address may come through here; the test that passes null data fills in no callbacks.
LibraryInstance *library(void *p_instance) {
	return static_cast<LibraryInstance *>(p_instance);
}
// Reads a name behind the interface's untyped pointer without copying it. The reference is good
// only as long as the name the pointer refers to.
const StringName &sname(const void *p_name) {
	return *static_cast<const StringName *>(p_name);
}

// Logs before checking the name, so even a refused set leaves "set" in the log. The placeholder
// test depends on this when it checks that no set was attempted.
QZExtensionBool lib_set(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value) {
	library(p_instance)->log("set");
	if (sname(p_name) != StringName("value")) {
		return 0;
	}
	library(p_instance)->value = *static_cast<const Variant *>(p_value);
	return 2; // Any non-zero byte counts as true.
}
// Answers only for "value". For other names it returns 0 and leaves the output variant unwritten.
QZExtensionBool lib_get(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret) {
	library(p_instance)->log("get");
	if (sname(p_name) != StringName("value")) {
		return 0;
	}
	*static_cast<Variant *>(r_ret) = library(p_instance)->value;
	return 1;
}
// Hands out the record's own array instead of an allocation, so the matching free callbacks have
// nothing to release and can simply check the pointer and note the call.
const QZExtensionPropertyInfo *lib_get_property_list(void *p_instance, uint32_t *r_count) {
	*r_count = 2;
	return library(p_instance)->properties;
}
// The list must come back at the very address that was handed out, along with the count reported
// for it.
void lib_free_property_list(void *p_instance, const QZExtensionPropertyInfo *p_list, uint32_t p_count) {
	EXPECT_EQ(p_list, library(p_instance)->properties);
	library(p_instance)->freed_property_count = p_count;
}
// The older signature has no count, so only the number of calls can be recorded. It has a field of
// its own to show which of the two variants ran.
void lib_free_property_list_legacy(void *p_instance, const QZExtensionPropertyInfo *p_list) {
	EXPECT_EQ(p_list, library(p_instance)->properties);
	library(p_instance)->legacy_property_frees++;
}
QZExtensionBool lib_property_can_revert(void *p_instance, QZExtensionConstStringNamePtr p_name) {
	(void)p_instance;
	return sname(p_name) == StringName("value") ? 1 : 0;
}
// Gives 7, which differs from the stored value (5 at first, 11 once the first test sets it), so a
// revert answer cannot be mistaken for the current value.
QZExtensionBool lib_property_get_revert(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret) {
	(void)p_instance;
	if (sname(p_name) != StringName("value")) {
		return 0;
	}
	*static_cast<Variant *>(r_ret) = int64_t(7);
	return 1;
}
QZExtensionObjectPtr lib_get_owner(void *p_instance) {
	return library(p_instance)->owner;
}
// Reports each pair through the engine's callback, passing p_userdata back unchanged. The second
// pair lives in locals that end with this function, so a receiver that wants to keep it must copy
// during the call.
void lib_get_property_state(void *p_instance, QZExtensionScriptInstancePropertyStateAdd p_add, void *p_userdata) {
	const StringName label("label");
	const Variant text = String("hello");
	p_add(&library(p_instance)->property_names[0], &library(p_instance)->value, p_userdata);
	p_add(&label, &text, p_userdata);
}
const QZExtensionMethodRecord *lib_get_method_list(void *p_instance, uint32_t *r_count) {
	*r_count = 1;
	return library(p_instance)->methods;
}
// Same contract as the property list: the address handed out comes back, with its count.
void lib_free_method_list(void *p_instance, const QZExtensionMethodRecord *p_list, uint32_t p_count) {
	EXPECT_EQ(p_list, library(p_instance)->methods);
	library(p_instance)->freed_method_count = p_count;
}
void lib_free_method_list_legacy(void *p_instance, const QZExtensionMethodRecord *p_list) {
	EXPECT_EQ(p_list, library(p_instance)->methods);
	library(p_instance)->legacy_method_frees++;
}
// Covers both ways a library may answer: it sets the validity byte for a known name and ignores it
// for an unknown one.
QZExtensionVariantType lib_get_property_type(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionBool *r_is_valid) {
	(void)p_instance;
	if (sname(p_name) == StringName("value")) {
		*r_is_valid = 1;
		return Variant::INT;
	}
	return Variant::NIL; // The validity byte is not written: the engine's preset stands.
}
// Edits the record in two ways. The name is changed by pointing the record at another StringName,
// while the hint and class are written through the pointers already there. The caller therefore
// has to supply writable storage for those two and read the name back through the record.
QZExtensionBool lib_validate_property(void *p_instance, QZExtensionPropertyInfo *p_property) {
	library(p_instance)->log("validate");
	if (sname(p_property->name) != StringName("value")) {
		return 0;
	}
	// The new target is a member, not a local, so the pointer is still good when the engine reads
	// it after the return.
	p_property->name = &library(p_instance)->renamed;
	// Adds the flag and keeps the usage bits already present, so the default usage becomes default
	// plus read-only.
	p_property->usage |= PROPERTY_USAGE_READ_ONLY;
	*static_cast<String *>(p_property->hint_string) = "1,5";
	*static_cast<StringName *>(p_property->class_name) = StringName("Resource");
	return 1;
}
QZExtensionBool lib_has_method(void *p_instance, QZExtensionConstStringNamePtr p_name) {
	(void)p_instance;
	return sname(p_name) == StringName("twice") ? 1 : 0;
}
// Reports the full count of 2, including the argument with a default. An unknown name leaves the
// validity byte as it arrived.
QZExtensionInt lib_get_method_argument_count(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionBool *r_is_valid) {
	(void)p_instance;
	if (sname(p_name) == StringName("twice")) {
		*r_is_valid = 1;
		return 2;
	}
	return 0;
}
// Handles only "twice" and doubles the first argument: 21 gives 42. Success never writes r_error,
// so the outcome depends on the record arriving with a zero error code. On failure the return
// variant is left unwritten.
void lib_call(void *p_instance, QZExtensionConstStringNamePtr p_method, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	// Copied before the branches below can write to the record, so the test sees exactly what the
	// engine passed in.
	library(p_instance)->incoming_error = *r_error;
	library(p_instance)->log("call " + std_string(String(sname(p_method))) + "/" + std::to_string(p_argument_count));
	if (sname(p_method) != StringName("twice")) {
		r_error->error = QZEXTENSION_CALL_ERROR_INVALID_METHOD;
		return;
	}
	// Only the first argument is required and the second is never read. A call with none reports
	// index 0 as the missing argument and 1 as the expected count.
	if (p_argument_count < 1) {
		r_error->error = QZEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error->argument = 0;
		r_error->expected = 1;
		return;
	}
	*static_cast<Variant *>(r_return) = int64_t(*static_cast<const Variant *>(p_args[0])) * 2;
}
// Puts code and direction in one line, so 13 with reversal becomes "notification 13 reversed" and
// a lost or flipped direction fails the match.
void lib_notification(void *p_instance, int32_t p_what, QZExtensionBool p_reversed) {
	library(p_instance)->log("notification " + std::to_string(p_what) + (p_reversed ? " reversed" : " forward"));
}
// The older signature has no direction. The "old" prefix keeps its log lines apart from those of
// the newer callback.
void lib_notification_legacy(void *p_instance, int32_t p_what) {
	library(p_instance)->log("old notification " + std::to_string(p_what));
}
// Writes the text in every case and the flag only on request, which lets a test check the two
// outputs separately.
void lib_to_string(void *p_instance, QZExtensionBool *r_is_valid, QZExtensionStringPtr r_out) {
	*static_cast<String *>(r_out) = "described";
	if (library(p_instance)->to_string_writes_flag) {
		*r_is_valid = 1;
	}
}
void lib_refcount_incremented(void *p_instance) {
	library(p_instance)->log("incremented");
}
// The return value decides whether the owner may be freed when its count drops; it is taken from
// may_die.
QZExtensionBool lib_refcount_decremented(void *p_instance) {
	library(p_instance)->log("decremented");
	return library(p_instance)->may_die ? 1 : 0;
}
QZExtensionObjectPtr lib_get_script(void *p_instance) {
	return library(p_instance)->script;
}
// Answers true because an absent entry answers false; a true result therefore shows that the
// callback was reached.
QZExtensionBool lib_is_placeholder(void *p_instance) {
	(void)p_instance;
	return 1;
}
// Accepts any name and stores nothing. The logged name is the only evidence of the call.
QZExtensionBool lib_set_fallback(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionConstVariantPtr p_value) {
	(void)p_value;
	library(p_instance)->log("set_fallback " + std_string(String(sname(p_name))));
	return 1;
}
// Knows only "extra". For other names it returns 0 without writing the output, which the instance
// has to turn into a nil result.
QZExtensionBool lib_get_fallback(void *p_instance, QZExtensionConstStringNamePtr p_name, QZExtensionVariantPtr r_ret) {
	(void)p_instance;
	if (sname(p_name) != StringName("extra")) {
		return 0;
	}
	*static_cast<Variant *>(r_ret) = String("fallback");
	return 1;
}
QZExtensionScriptLanguagePtr lib_get_language(void *p_instance) {
	return library(p_instance)->language;
}
// Only counts. The instance data is a local of the test, so it must not be deleted here.
void lib_free(void *p_instance) {
	library(p_instance)->frees++;
}
// Put where the engine must never call.
void lib_trap(void *p_instance) {
	library(p_instance)->traps++;
}

// Starts from a zeroed table, so an entry not assigned below is null, and then fills in the
// working callbacks. Tests keep the returned table in a local that outlives the instance, because
// this form is not copied.
QZExtensionScriptInstanceCallbacks3 full_third_form() {
	QZExtensionScriptInstanceCallbacks3 table = {};
	table.set_func = &lib_set;
	table.get_func = &lib_get;
	table.get_property_list_func = &lib_get_property_list;
	table.free_property_list_func = &lib_free_property_list;
	// The slot has a generic function type, hence the cast. The trap only counts, so a wrong call
	// shows up as a non-zero count at the end of the test.
	table.reserved_entry_5 = reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&lib_trap);
	table.property_can_revert_func = &lib_property_can_revert;
	table.property_get_revert_func = &lib_property_get_revert;
	table.get_owner_func = &lib_get_owner;
	table.get_property_state_func = &lib_get_property_state;
	table.get_method_list_func = &lib_get_method_list;
	table.free_method_list_func = &lib_free_method_list;
	table.get_property_type_func = &lib_get_property_type;
	table.validate_property_func = &lib_validate_property;
	table.has_method_func = &lib_has_method;
	table.get_method_argument_count_func = &lib_get_method_argument_count;
	table.call_func = &lib_call;
	table.notification_func = &lib_notification;
	table.to_string_func = &lib_to_string;
	table.refcount_incremented_func = &lib_refcount_incremented;
	table.refcount_decremented_func = &lib_refcount_decremented;
	table.get_script_func = &lib_get_script;
	table.is_placeholder_func = &lib_is_placeholder;
	table.set_fallback_func = &lib_set_fallback;
	table.get_fallback_func = &lib_get_fallback;
	table.get_language_func = &lib_get_language;
	table.free_func = &lib_free;
	return table;
}

// Gives each test a freshly registered object interface and one language, on top of the base
// fixture's leak check. Whatever a test creates it has to free itself.
class ExtensionScriptInstance : public ObjectLeakCheckTest {
protected:
	StubScriptLanguage *language = nullptr;

	// Class registration comes before the base set-up, while the language is created after it. Old
	// interface functions are cleared first, so lookups find only what is registered here.
	void SetUp() override {
		ensure_registered();
		ObjectLeakCheckTest::SetUp();
		QZExtension::clear_interface_functions();
		qzextension_register_object_interface();
		language = memnew(StubScriptLanguage);
	}
	// Undoes the set-up in reverse. The language is deleted before the base tear-down runs, and
	// tests have to drop the instances that refer to it before this point.
	void TearDown() override {
		memdelete(language);
		QZExtension::clear_interface_functions();
		ObjectLeakCheckTest::TearDown();
	}
};

// Walks one instance through every entry of a full table. Later checks build on earlier ones: the
// 11 stored by the first set is the value expected in the property state.
TEST_F(ExtensionScriptInstance, ThirdFormForwardsEveryOperation) {
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	const QZExtensionScriptInstanceCallbacks3 table = full_third_form();
	LibraryInstance data;
	data.language = language;
	Object *owner = memnew(Object);
	// The owner is only reported back by lib_get_owner. The instance is never attached to it, so
	// both have to be deleted by hand at the end.
	data.owner = owner;
	Ref<XsScript> script;
	script.instantiate();
	// A raw pointer; the local Ref keeps the script alive for as long as the callback may return
	// it.
	data.script = script.ptr();

	ScriptInstance *instance = static_cast<ScriptInstance *>(create3(&table, &data));
	ASSERT_NE(instance, nullptr);
	// Made by the engine, so a language may hand it back by address.
	EXPECT_EQ(ScriptInstanceAddresses::resolve(uint64_t(uintptr_t(instance)), false), instance);

	// The callback returns 2 here, so this also checks that any non-zero byte is read as true.
	EXPECT_TRUE(instance->set("value", int64_t(11)));
	EXPECT_FALSE(instance->set("other", int64_t(1)));
	Variant read;
	EXPECT_TRUE(instance->get("value", read));
	EXPECT_EQ(read, Variant(int64_t(11)));
	EXPECT_FALSE(instance->get("other", read));

	List<PropertyInfo> properties;
	// A list that already holds an entry shows that results are appended: the library's two
	// properties are at positions 1 and 2.
	properties.push_back(PropertyInfo(Variant::BOOL, "already_there"));
	instance->get_property_list(&properties);
	ASSERT_EQ(properties.size(), 3);
	const PropertyInfo &value_property = properties.get(1);
	const PropertyInfo &label_property = properties.get(2);
	EXPECT_EQ(value_property.type, Variant::INT);
	EXPECT_EQ(std_string(value_property.name), "value");
	EXPECT_EQ(value_property.hint, PROPERTY_HINT_RANGE);
	EXPECT_EQ(std_string(value_property.hint_string), "0,10");
	EXPECT_EQ(value_property.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(label_property.type, Variant::OBJECT);
	EXPECT_EQ(label_property.class_name, StringName("Node"));
	EXPECT_EQ(data.freed_property_count, 2); // Released with its count.

	bool valid = false;
	EXPECT_EQ(instance->get_property_type("value", &valid), Variant::INT);
	EXPECT_TRUE(valid);
	// The flag is still true from the previous call and the callback leaves it alone for this
	// name, so the false below must come from the instance's own preset.
	EXPECT_EQ(instance->get_property_type("other", &valid), Variant::NIL);
	EXPECT_FALSE(valid); // The preset stands when the library does not write it.

	// The fields match the library's "value" record, so each difference checked below comes from
	// the callback's edits.
	PropertyInfo validated(Variant::INT, "value", PROPERTY_HINT_RANGE, "0,10");
	instance->validate_property(validated);
	EXPECT_EQ(std_string(validated.name), "renamed_value");
	EXPECT_EQ(std_string(validated.hint_string), "1,5");
	EXPECT_EQ(validated.class_name, StringName("Resource"));
	EXPECT_EQ(validated.usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_READ_ONLY));
	// The callback refuses this name, and the property has to come back with its own name and
	// hint.
	PropertyInfo untouched(Variant::FLOAT, "speed", PROPERTY_HINT_NONE, "x");
	instance->validate_property(untouched);
	EXPECT_EQ(std_string(untouched.name), "speed");
	EXPECT_EQ(std_string(untouched.hint_string), "x");

	EXPECT_TRUE(instance->property_can_revert("value"));
	Variant revert;
	EXPECT_TRUE(instance->property_get_revert("value", revert));
	EXPECT_EQ(revert, Variant(int64_t(7)));
	EXPECT_EQ(instance->get_owner(), owner);

	List<Pair<StringName, Variant>> state;
	// The library's locals are gone once this returns, so finding "hello" below shows that the
	// pairs were copied.
	instance->get_property_state(state);
	ASSERT_EQ(state.size(), 2);
	EXPECT_EQ(state.get(0).first, StringName("value"));
	EXPECT_EQ(state.get(0).second, Variant(int64_t(11)));
	EXPECT_EQ(state.get(1).first, StringName("label"));
	EXPECT_EQ(state.get(1).second, Variant(String("hello")));

	List<MethodInfo> methods;
	instance->get_method_list(&methods);
	ASSERT_EQ(methods.size(), 1);
	// The record was released before this is read, so the method info must hold its own copies of
	// the names, arguments and defaults.
	const MethodInfo &twice = methods.get(0);
	EXPECT_EQ(std_string(twice.name), "twice");
	EXPECT_EQ(twice.return_val.type, Variant::INT);
	EXPECT_EQ(twice.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	EXPECT_EQ(twice.id, 9);
	ASSERT_EQ(twice.arguments.size(), 2);
	EXPECT_EQ(std_string(twice.arguments[1].name), "b");
	ASSERT_EQ(twice.default_arguments.size(), 1);
	EXPECT_EQ(twice.default_arguments[0], Variant(int64_t(3)));
	EXPECT_EQ(data.freed_method_count, 1);

	EXPECT_TRUE(instance->has_method("twice"));
	EXPECT_FALSE(instance->has_method("thrice"));
	EXPECT_EQ(instance->get_method_argument_count("twice", &valid), 2);
	EXPECT_TRUE(valid);
	EXPECT_EQ(instance->get_method_argument_count("thrice", &valid), 0);
	EXPECT_FALSE(valid);

	const Variant twenty_one(int64_t(21));
	const Variant *args[] = { &twenty_one };
	Callable::CallError error;
	// Filled with leftovers on purpose, to show that a successful call overwrites the caller's
	// record and that none of it reaches the library.
	error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
	error.argument = 4;
	error.expected = 4;
	EXPECT_EQ(instance->callp("twice", args, 1, error), Variant(int64_t(42)));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(error.argument, 0);
	// The library receives a zeroed record, not the caller's.
	EXPECT_EQ(data.incoming_error.error, 0);
	EXPECT_EQ(data.incoming_error.argument, 0);
	EXPECT_EQ(data.incoming_error.expected, 0);
	// With no arguments the callback fails before writing a result, so the returned variant stays
	// nil and the error details are copied back.
	EXPECT_EQ(instance->callp("twice", args, 0, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);

	instance->notification(13, true);
	instance->notification(14, false);
	EXPECT_TRUE(data.saw("notification 13 reversed"));
	EXPECT_TRUE(data.saw("notification 14 forward"));

	valid = false;
	EXPECT_EQ(std_string(instance->to_string(&valid)), "described");
	EXPECT_TRUE(valid);
	data.to_string_writes_flag = false;
	// Starts as true so that the false below can only have been written by the instance.
	valid = true;
	// The text comes back whatever the validity; an unwritten flag reads as false.
	EXPECT_EQ(std_string(instance->to_string(&valid)), "described");
	EXPECT_FALSE(valid);

	instance->refcount_incremented();
	EXPECT_TRUE(data.saw("incremented"));
	EXPECT_TRUE(instance->refcount_decremented());
	EXPECT_EQ(instance->get_script(), script);
	EXPECT_TRUE(instance->is_placeholder());

	valid = false;
	instance->property_set_fallback("extra", int64_t(1), &valid);
	EXPECT_TRUE(valid);
	EXPECT_TRUE(data.saw("set_fallback extra"));
	EXPECT_EQ(instance->property_get_fallback("extra", &valid), Variant(String("fallback")));
	EXPECT_TRUE(valid);
	// The flag was true after the previous lookup, so this also shows that a failed lookup writes
	// false.
	EXPECT_EQ(instance->property_get_fallback("missing", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_EQ(instance->get_language(), language);

	EXPECT_EQ(data.frees, 0);
	// Deleting the engine-side instance is what triggers the library's free entry, exactly once.
	memdelete(instance);
	EXPECT_EQ(data.frees, 1);
	EXPECT_EQ(data.traps, 0); // Entry 5 is reserved.
	ErrorCapture capture;
	// The old pointer is used only as a number and is not dereferenced. Deletion has to take the
	// address out of the known set, or a stale one could still resolve.
	EXPECT_EQ(ScriptInstanceAddresses::resolve(uint64_t(uintptr_t(instance)), false), nullptr);
	memdelete(owner);
}

// Uses a table of nulls and null instance data. Outputs start with telling values, so the test can
// separate operations that leave them alone from those that write a default.
TEST_F(ExtensionScriptInstance, AbsentEntriesFallBackWithoutTouchingCallerOutputs) {
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	const QZExtensionScriptInstanceCallbacks3 table = {};
	ScriptInstance *instance = static_cast<ScriptInstance *>(create3(&table, nullptr));
	ASSERT_NE(instance, nullptr);

	Variant read = int64_t(1);
	EXPECT_FALSE(instance->set("value", int64_t(2)));
	EXPECT_FALSE(instance->get("value", read));
	List<PropertyInfo> properties;
	instance->get_property_list(&properties);
	EXPECT_EQ(properties.size(), 0);
	bool valid = true;
	// Without the entry the flag is not even preset, unlike the case where the entry exists but
	// does not write it, which ends as false.
	EXPECT_EQ(instance->get_property_type("value", &valid), Variant::NIL);
	EXPECT_TRUE(valid); // Untouched.
	PropertyInfo property(Variant::INT, "value");
	instance->validate_property(property);
	EXPECT_EQ(std_string(property.name), "value");
	EXPECT_FALSE(instance->property_can_revert("value"));
	EXPECT_FALSE(instance->property_get_revert("value", read));
	EXPECT_EQ(instance->get_owner(), nullptr);
	List<MethodInfo> methods;
	instance->get_method_list(&methods);
	EXPECT_EQ(methods.size(), 0);
	EXPECT_FALSE(instance->has_method("twice"));
	// The base behaviour: no script, so unknown.
	valid = true;
	EXPECT_EQ(instance->get_method_argument_count("twice", &valid), 0);
	EXPECT_FALSE(valid);

	Callable::CallError error;
	error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
	error.argument = 4;
	error.expected = 5;
	// With no call entry the error record is left as it was, so a caller cannot read it as the
	// outcome of this call.
	EXPECT_EQ(instance->callp("twice", nullptr, 0, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST);
	EXPECT_EQ(error.argument, 4);
	EXPECT_EQ(error.expected, 5);

	instance->notification(1, false);
	valid = true;
	EXPECT_TRUE(instance->to_string(&valid).is_empty());
	EXPECT_TRUE(valid); // Untouched.
	instance->refcount_incremented();
	// False means the owner is not to be freed, which has a visible effect on reference-counted
	// owners without this entry.
	EXPECT_FALSE(instance->refcount_decremented());
	EXPECT_TRUE(instance->get_script().is_null());
	EXPECT_FALSE(instance->is_placeholder());
	valid = true;
	// The two fallback operations differ: setting leaves the flag as it was, while getting writes
	// false.
	instance->property_set_fallback("extra", int64_t(1), &valid);
	EXPECT_TRUE(valid); // Nothing happens.
	EXPECT_EQ(instance->property_get_fallback("extra", &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	EXPECT_EQ(instance->get_language(), nullptr);
	// The free entry is null as well, so deletion has to work without one.
	memdelete(instance);
}

// The first form differs in three signatures: both list releases lack a count and the notification
// lacks a direction. These cannot go into the current table, so the instance keeps them separately
// and uses them where the current entry is null.
TEST_F(ExtensionScriptInstance, FirstFormIsConvertedWithItsOldEntriesHeldAside) {
	auto create = lookup<QZExtensionInterfaceScriptInstanceCreate>("script_instance_create");
	QZExtensionScriptInstanceCallbacks table = {};
	table.set_func = &lib_set;
	table.get_func = &lib_get;
	table.get_property_list_func = &lib_get_property_list;
	table.free_property_list_func = &lib_free_property_list_legacy;
	table.property_can_revert_func = &lib_property_can_revert;
	table.property_get_revert_func = &lib_property_get_revert;
	table.get_owner_func = &lib_get_owner;
	table.get_property_state_func = &lib_get_property_state;
	table.get_method_list_func = &lib_get_method_list;
	table.free_method_list_func = &lib_free_method_list_legacy;
	table.get_property_type_func = &lib_get_property_type;
	table.has_method_func = &lib_has_method;
	table.call_func = &lib_call;
	table.notification_func = &lib_notification_legacy;
	table.to_string_func = &lib_to_string;
	table.refcount_incremented_func = &lib_refcount_incremented;
	table.refcount_decremented_func = &lib_refcount_decremented;
	table.get_script_func = &lib_get_script;
	table.is_placeholder_func = &lib_is_placeholder;
	table.set_fallback_func = &lib_set_fallback;
	table.get_fallback_func = &lib_get_fallback;
	table.get_language_func = &lib_get_language;
	table.free_func = &lib_free;
	LibraryInstance data;
	data.language = language;

	// The cast goes through ScriptInstance first because that is the type behind the returned
	// pointer. Casting the untyped pointer straight to the derived class would skip any base
	// adjustment.
	ScriptInstanceExtension *instance = static_cast<ScriptInstanceExtension *>(static_cast<ScriptInstance *>(create(&table, &data)));
	ASSERT_NE(instance, nullptr);
	// The converted table was made for this instance and belongs to it, so it is not the address
	// of the table passed in.
	EXPECT_TRUE(instance->owns_callbacks);
	ASSERT_NE(instance->legacy_callbacks, nullptr);
	EXPECT_NE(static_cast<const void *>(instance->callbacks), static_cast<const void *>(&table));
	// The form's missing entries are null in the converted table.
	EXPECT_EQ(instance->callbacks->free_property_list_func, nullptr);
	EXPECT_EQ(instance->callbacks->validate_property_func, nullptr);
	EXPECT_EQ(instance->callbacks->get_method_argument_count_func, nullptr);
	EXPECT_EQ(instance->callbacks->notification_func, nullptr);

	// The old notification gets the code only.
	instance->notification(21, true);
	EXPECT_TRUE(data.saw("old notification 21"));

	List<PropertyInfo> properties;
	instance->get_property_list(&properties);
	EXPECT_EQ(properties.size(), 2);
	// One list request makes one release through the old signature.
	EXPECT_EQ(data.legacy_property_frees, 1);
	List<MethodInfo> methods;
	instance->get_method_list(&methods);
	EXPECT_EQ(methods.size(), 1);
	EXPECT_EQ(data.legacy_method_frees, 1);

	// Entries after the shifted ones land in their places.
	const Variant four(int64_t(4));
	const Variant *args[] = { &four };
	Callable::CallError error;
	// Doubles 4 to 8, which shows that the call entry still lines up after the conversion.
	EXPECT_EQ(instance->callp("twice", args, 1, error), Variant(int64_t(8)));
	bool valid = false;
	EXPECT_EQ(instance->get_property_type("value", &valid), Variant::INT);
	EXPECT_TRUE(instance->has_method("twice"));
	EXPECT_EQ(std_string(instance->to_string(&valid)), "described");
	EXPECT_TRUE(instance->is_placeholder());
	EXPECT_EQ(instance->get_language(), language);
	EXPECT_TRUE(instance->property_can_revert("value"));

	// Deleted as a ScriptInstance, the type under which it was created and returned.
	memdelete(static_cast<ScriptInstance *>(instance));
	EXPECT_EQ(data.frees, 1);
}

// The second form has the newer notification but the older list releases. Its two ignored slots
// hold traps, which must stay uncalled through every operation below.
TEST_F(ExtensionScriptInstance, SecondFormNeverCallsItsIgnoredEntries) {
	auto create2 = lookup<QZExtensionInterfaceScriptInstanceCreate2>("script_instance_create2");
	QZExtensionScriptInstanceCallbacks2 table = {};
	table.get_property_list_func = &lib_get_property_list;
	table.free_property_list_func = &lib_free_property_list_legacy;
	table.unused_entry_5 = reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&lib_trap);
	table.get_method_list_func = &lib_get_method_list;
	table.free_method_list_func = &lib_free_method_list_legacy;
	table.unused_entry_13 = reinterpret_cast<QZExtensionInterfaceFunctionPtr>(&lib_trap);
	table.call_func = &lib_call;
	table.notification_func = &lib_notification;
	table.get_language_func = &lib_get_language;
	table.free_func = &lib_free;
	LibraryInstance data;
	data.language = language;

	ScriptInstanceExtension *instance = static_cast<ScriptInstanceExtension *>(static_cast<ScriptInstance *>(create2(&table, &data)));
	ASSERT_NE(instance, nullptr);
	EXPECT_TRUE(instance->owns_callbacks);
	ASSERT_NE(instance->legacy_callbacks, nullptr);
	// The notification already has the current signature, so it goes into the converted table and
	// its place among the old entries stays null.
	EXPECT_EQ(instance->legacy_callbacks->notification_func, nullptr);
	// The trap from the input table must not be carried over into the converted one.
	EXPECT_EQ(instance->callbacks->reserved_entry_5, nullptr);
	EXPECT_EQ(instance->callbacks->validate_property_func, nullptr);

	// No property validation, every other operation as usual; the notification is the new kind.
	PropertyInfo property(Variant::INT, "value");
	// With no validation entry the property passes through unchanged.
	instance->validate_property(property);
	EXPECT_EQ(std_string(property.name), "value");
	List<PropertyInfo> properties;
	instance->get_property_list(&properties);
	List<MethodInfo> methods;
	instance->get_method_list(&methods);
	EXPECT_EQ(data.legacy_property_frees, 1);
	EXPECT_EQ(data.legacy_method_frees, 1);
	instance->notification(5, true);
	EXPECT_TRUE(data.saw("notification 5 reversed"));
	const Variant two(int64_t(2));
	const Variant *args[] = { &two };
	Callable::CallError error;
	EXPECT_EQ(instance->callp("twice", args, 1, error), Variant(int64_t(4)));

	memdelete(static_cast<ScriptInstance *>(instance));
	EXPECT_EQ(data.frees, 1);
	// Checked after deletion, so a trap called during release would be counted too.
	EXPECT_EQ(data.traps, 0);
}

// The table is deliberately not const: changes made after creation must be visible to the
// instance, which shows that it holds the caller's table and not a copy. It follows that the table
// must outlive the instance.
TEST_F(ExtensionScriptInstance, ThirdFormTableIsUsedInPlace) {
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	QZExtensionScriptInstanceCallbacks3 table = {};
	LibraryInstance data;
	ScriptInstanceExtension *instance = static_cast<ScriptInstanceExtension *>(static_cast<ScriptInstance *>(create3(&table, &data)));
	ASSERT_NE(instance, nullptr);
	EXPECT_EQ(instance->callbacks, &table);
	EXPECT_FALSE(instance->owns_callbacks);
	EXPECT_EQ(instance->legacy_callbacks, nullptr);

	// Answers false while the entry is null and true once it is filled in, with the same instance
	// and nothing in between.
	EXPECT_FALSE(instance->has_method("twice"));
	table.has_method_func = &lib_has_method;
	EXPECT_TRUE(instance->has_method("twice"));
	// Even the free entry is looked up at the time of deletion, so setting it this late still
	// works.
	table.free_func = &lib_free;
	memdelete(static_cast<ScriptInstance *>(instance));
	EXPECT_EQ(data.frees, 1);
}

// Compares a library that agrees to the release with one that has no say. The owner's life depends
// on the answer, not on the count alone.
TEST_F(ExtensionScriptInstance, RefCountedOwnersAskTheInstanceBeforeDying) {
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	auto set_script_instance = lookup<QZExtensionInterfaceObjectSetScriptInstance>("object_set_script_instance");
	// Both tables are used in place, so they are declared before the owners and outlive the
	// instances attached to them.
	QZExtensionScriptInstanceCallbacks3 with_answer = {};
	with_answer.refcount_incremented_func = &lib_refcount_incremented;
	with_answer.refcount_decremented_func = &lib_refcount_decremented;
	with_answer.free_func = &lib_free;
	QZExtensionScriptInstanceCallbacks3 without_answer = {};
	without_answer.free_func = &lib_free;
	XsCounter::destroyed = 0;

	// The library agrees: the last reference frees the owner and the instance.
	LibraryInstance agreeing;
	{
		Ref<XsCounter> owner(memnew(XsCounter));
		set_script_instance(owner.ptr(), create3(&with_answer, &agreeing));
		// A second reference raises the count from 1 to 2, which the instance is told about. At
		// the end of the block both references go, and the last one asks the instance.
		Ref<XsCounter> second = owner;
		EXPECT_TRUE(agreeing.saw("incremented"));
	}
	EXPECT_TRUE(agreeing.saw("decremented"));
	EXPECT_EQ(XsCounter::destroyed, 1);
	EXPECT_EQ(agreeing.frees, 1);

	// Without the entry the instance answers false, so the decrement to zero does not free it.
	LibraryInstance silent;
	// A plain pointer, because the object must still be reachable after its last Ref is gone.
	XsCounter *kept = memnew(XsCounter);
	{
		Ref<XsCounter> owner(kept);
		set_script_instance(kept, create3(&without_answer, &silent));
	}
	// Still 1 from the first half: this owner is at a count of zero but alive.
	EXPECT_EQ(XsCounter::destroyed, 1);
	EXPECT_EQ(kept->get_reference_count(), 0);
	set_script_instance(kept, nullptr); // Drops (and deletes) the instance.
	EXPECT_EQ(silent.frees, 1);
	// No Ref is left to free it, so it is deleted by hand, which raises the total from 1 to 2.
	memdelete(static_cast<Object *>(kept));
	EXPECT_EQ(XsCounter::destroyed, 2);
}

TEST_F(ExtensionScriptInstance, ObjectsDriveTheirAttachedInstance) {
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	auto set_script_instance = lookup<QZExtensionInterfaceObjectSetScriptInstance>("object_set_script_instance");
	auto get_script_instance = lookup<QZExtensionInterfaceObjectGetScriptInstance>("object_get_script_instance");
	auto placeholder_create = lookup<QZExtensionInterfacePlaceHolderScriptInstanceCreate>("placeholder_script_instance_create");
	const QZExtensionScriptInstanceCallbacks3 table = full_third_form();
	LibraryInstance data;
	data.language = language;
	// A second, distinct language, needed to show that a lookup with the wrong language finds
	// nothing.
	StubScriptLanguage *other_language = memnew(StubScriptLanguage);

	Object *object = memnew(Object);
	EXPECT_EQ(get_script_instance(object, language), nullptr);
	// From here on the object owns the instance; the test does not delete it.
	set_script_instance(object, create3(&table, &data));

	// The object's own operations reach the library.
	Callable::CallError error;
	const Variant five(int64_t(5));
	const Variant *args[] = { &five };
	EXPECT_EQ(object->callp("twice", args, 1, error), Variant(int64_t(10)));
	EXPECT_TRUE(object->has_method("twice"));
	object->set("value", int64_t(33));
	EXPECT_EQ(object->get("value"), Variant(int64_t(33)));
	EXPECT_EQ(std_string(object->to_string()), "described");

	// Returns the library's own data, not the instance, and only when the language asked for is
	// the one the instance reports. A different or null language, or a null object, gives null.
	EXPECT_EQ(get_script_instance(object, language), &data);
	EXPECT_EQ(get_script_instance(object, other_language), nullptr);
	EXPECT_EQ(get_script_instance(object, nullptr), nullptr);
	EXPECT_EQ(get_script_instance(nullptr, language), nullptr);

	// Replacing the instance deletes the previous one. A placeholder of the same language holds
	// no library data, so it answers null.
	Ref<XsScript> script;
	script.instantiate();
	script->language = language;
	// The object takes over the placeholder as well, so the old instance is released at this
	// moment, as the free count below shows.
	set_script_instance(object, placeholder_create(language, script.ptr(), object));
	EXPECT_EQ(data.frees, 1);
	EXPECT_EQ(get_script_instance(object, language), nullptr);

	// Starts capturing only now, so the single error expected below belongs to the null object
	// call.
	ErrorCapture capture;
	set_script_instance(nullptr, nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "qzextension_object_set_script_instance");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_object\" is null.");

	// Takes the attached placeholder with it, so nothing refers to the fixture's language by the
	// time tear-down deletes it.
	memdelete(object);
	memdelete(other_language);
}

TEST_F(ExtensionScriptInstance, PlaceholdersAreMadeAndUpdatedFromContainers) {
	auto placeholder_create = lookup<QZExtensionInterfacePlaceHolderScriptInstanceCreate>("placeholder_script_instance_create");
	auto placeholder_update = lookup<QZExtensionInterfacePlaceHolderScriptInstanceUpdate>("placeholder_script_instance_update");
	auto create3 = lookup<QZExtensionInterfaceScriptInstanceCreate3>("script_instance_create3");
	Object *owner = memnew(Object);
	Ref<XsScript> script;
	script.instantiate();
	script->language = language;

	ScriptInstance *created = static_cast<ScriptInstance *>(placeholder_create(language, script.ptr(), owner));
	// The returned pointer is untyped, so the dynamic cast is what confirms that a real
	// placeholder was made.
	PlaceHolderScriptInstance *placeholder = dynamic_cast<PlaceHolderScriptInstance *>(created);
	ASSERT_NE(placeholder, nullptr);
	EXPECT_EQ(placeholder->get_language(), language);
	EXPECT_EQ(placeholder->get_script(), script);
	EXPECT_EQ(placeholder->get_owner(), owner);
	// Placeholders are recorded by address too; this lookup passes true where the library-backed
	// instances are looked up with false.
	EXPECT_EQ(ScriptInstanceAddresses::resolve(uint64_t(uintptr_t(created)), true), created);
	// The temporary reference is gone; the placeholder keeps one of its own.
	EXPECT_EQ(script->get_reference_count(), 2);

	Array properties;
	// Each property travels as a dictionary built from a PropertyInfo, and the update has to turn
	// it back into one with its name and type.
	properties.push_back(Dictionary(PropertyInfo(Variant::INT, "speed")));
	properties.push_back(Dictionary(PropertyInfo(Variant::STRING, "title")));
	Dictionary values;
	// One key is a String and the other a StringName; both values are read back below, so either
	// kind of key must work.
	values[String("speed")] = int64_t(12);
	values[StringName("title")] = String("Zunar");
	placeholder_update(created, &properties, &values);

	List<PropertyInfo> listed;
	placeholder->get_property_list(&listed);
	ASSERT_EQ(listed.size(), 2);
	EXPECT_EQ(std_string(listed.get(0).name), "speed");
	EXPECT_EQ(listed.get(1).type, Variant::STRING);
	Variant read;
	EXPECT_TRUE(placeholder->get("speed", read));
	EXPECT_EQ(read, Variant(int64_t(12)));
	EXPECT_TRUE(placeholder->get("title", read));
	EXPECT_EQ(read, Variant(String("Zunar")));

	// Anything but a placeholder is refused and left alone.
	const QZExtensionScriptInstanceCallbacks3 table = full_third_form();
	LibraryInstance data;
	ScriptInstance *not_placeholder = static_cast<ScriptInstance *>(create3(&table, &data));
	ErrorCapture capture;
	// The containers are the ones that just worked, so only the kind of instance can cause the
	// refusal.
	placeholder_update(not_placeholder, &properties, &values);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"placeholder\" is null.");
	EXPECT_EQ(capture.errors[0].message, "Unable to update placeholder, expected a PlaceHolderScriptInstance but received an invalid type.");
	// lib_set logs every attempt, even one it refuses, so a missing entry means that the update
	// never reached the library.
	EXPECT_FALSE(data.saw("set"));

	// Neither instance was attached to an object, so no owner deletes them and the test has to.
	memdelete(not_placeholder);
	memdelete(created);
	memdelete(owner);
}

} // namespace
