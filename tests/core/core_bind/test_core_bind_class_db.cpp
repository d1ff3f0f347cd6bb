// The script-facing ClassDB, called by name on its instance as scripts do: lists and their order,
// creation, property reads and writes through the class's accessors, static calls with their
// call errors, constants and enumerations, and the messages of unregistered names.

#include "core/core_bind/core_bind_class_db.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the wrapper ClassDB against a small family of probe classes whose bindings are known
// exactly, so names, orders and counts can be compared literally. BindProbe declares what is
// looked up, its child and grandchild show what is inherited, and the other two cover an abstract
// and a reference-counted class. The fixture registers them before each test, parents before
// children, and call() sends a method name and its arguments through a Variant holding the
// wrapper. Refusals are read from an ErrorCapture whose list grows until its scope ends, so
// expected error counts add up down a test.
class BindProbe : public Object {
	ZCLASS(BindProbe, Object);

	// Tests rely on this initial value: a new instance and the class's default-value lookup must
	// both report 3.
	int level = 3;
	int hidden = 0;

protected:
	// The order of the constants and enums here is what ConstantsEnumsAndSignals expects back, so
	// moving or adding a line changes the expected lists there.
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_level", &BindProbe::set_level);
		ClassDB::bind_method("get_level", &BindProbe::get_level);
		ClassDB::bind_method("get_hidden", &BindProbe::get_hidden);
		ClassDB::bind_method("scale", &BindProbe::scale, 2);
		// A pointer to a static member function is a plain int (*)(int) with no class in its type,
		// so the class name has to be passed separately.
		ClassDB::bind_static_method(cls, "twice", &BindProbe::twice);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
		// The empty setter name makes this property readable but not writable: the setter lookup
		// returns an empty name and a write ends in ERR_INVALID_DATA.
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "hidden"), StringName(), "get_hidden");
		ClassDB::bind_integer_constant(cls, "Mode", "MODE_A", 1);
		ClassDB::bind_integer_constant(cls, "Mode", "MODE_B", 2);
		// The last argument marks Bits as a bitfield, which is_class_enum_bitfield must report as
		// true for Bits and false for Mode.
		ClassDB::bind_integer_constant(cls, "Bits", "BIT_X", 4, true);
		// With an empty enum name the constant belongs to no enum: LOOSE shows up in the constant
		// list, while the enum list stays at Mode and Bits.
		ClassDB::bind_integer_constant(cls, StringName(), "LOOSE", 9);
		ClassDB::add_signal(cls, MethodInfo("changed"));
	}

public:
	void set_level(int p_level) { level = p_level; }
	int get_level() const { return level; }
	int get_hidden() const { return hidden; }
	int scale(int p_value, int p_factor) { return p_value * p_factor; }
	static int twice(int p_value) { return p_value * 2; }
};

// Binds one method and no property, constant or signal, so a lookup limited to the class itself
// comes back empty or false where the inherited lookup finds BindProbe's entries.
class BindProbeChild : public BindProbe {
	ZCLASS(BindProbeChild, BindProbe);

protected:
	static void _bind_methods() {
		ClassDB::bind_method("child_only", &BindProbeChild::child_only);
	}

public:
	void child_only() {}
};

// Adds nothing of its own; it makes the ancestry and signal lookups climb more than one level.
class BindProbeGrandchild : public BindProbeChild {
	ZCLASS(BindProbeGrandchild, BindProbeChild);
};

// What makes it abstract is register_abstract_class in SetUp, not a pure virtual method, so the
// refusal to instantiate has to come from the registration.
class BindProbeAbstract : public Object {
	ZCLASS(BindProbeAbstract, Object);
};

// The lower-case first letter is deliberate test data for the sort order, and the RefCounted base
// lets Instantiate read a reference count.
class bindProbeLower : public RefCounted {
	ZCLASS(bindProbeLower, RefCounted);
};

class CoreBindClassDBTest : public ObjectLeakCheckTest {
public:
	// Value comparisons in the checks need the operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	// The cached defaults must go before the tables are unregistered; swapping the two lines would
	// leave cached values behind without them.
	static void TearDownTestSuite() {
		ClassDB::clear_default_values(); // cached values live in the value pools
		Variant::unregister_builtin_tables();
	}

protected:
	CoreBind::Special::ClassDB *db = nullptr;

	// The base SetUp runs first and the base TearDown last, so the wrapper is created and deleted
	// inside the span the base fixture watches.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<CoreBind::Special::ClassDB>();
		ClassDB::register_class<BindProbe>();
		ClassDB::register_class<BindProbeChild>();
		ClassDB::register_class<BindProbeGrandchild>();
		ClassDB::register_abstract_class<BindProbeAbstract>();
		ClassDB::register_class<bindProbeLower>();
		db = memnew(CoreBind::Special::ClassDB);
	}
	void TearDown() override {
		memdelete(db);
		ObjectLeakCheckTest::TearDown();
	}
	// Wraps each argument in a Variant, so a string literal, a number or a ready Variant can be
	// passed alike. The result is a Variant too, which callers compare directly or convert by
	// assigning it to the type they expect.
	template <typename... A>
	Variant call(const char *p_method, const A &...p_args) {
		return Variant(db).call(p_method, Variant(p_args)...);
	}
	// Copies the list into standard strings so that a whole list can be compared with a literal
	// vector in one check.
	static std::vector<std::string> strings(const PackedStringArray &p_list) {
		std::vector<std::string> out;
		for (const String &s : p_list) {
			// The buffer returned by utf8() lasts until the end of this statement, which is long
			// enough because push_back builds its own std::string from it.
			out.push_back(s.utf8().get_data());
		}
		return out;
	}
};

TEST_F(CoreBindClassDBTest, ClassListsAndAncestry) {
	const PackedStringArray classes = call("get_class_list");
	// Starts at 1 because each name is compared with the one before it. The strict less-than
	// catches duplicates as well as wrong order.
	for (int i = 1; i < classes.size(); i++) {
		EXPECT_LT(classes[i - 1], classes[i]) << "sorted by code point, each once";
	}
	const int upper = classes.find("BindProbe");
	const int lower = classes.find("bindProbeLower");
	ASSERT_GE(upper, 0);
	EXPECT_GT(lower, classes.find("Object")) << "Lower-case names come after every upper-case one.";
	// Code points put 'b' (98) after 'Z' (90), so the one class here with a lower-case first
	// letter must hold the last index, size - 1.
	EXPECT_EQ(lower, classes.size() - 1);

	// Indirect descendants are included and the class itself is not.
	EXPECT_EQ(strings(call("get_inheriters_from_class", "BindProbe")), (std::vector<std::string>{ "BindProbeChild", "BindProbeGrandchild" }));
	ErrorCapture errors;
	EXPECT_TRUE(PackedStringArray(call("get_inheriters_from_class", "Nowhere")).is_empty());
	// An unknown name gives an empty list without a message here, unlike class_get_api_type below,
	// which reports it.
	EXPECT_TRUE(errors.errors.empty());
	EXPECT_EQ(call("get_parent_class", "BindProbeChild"), Variant(StringName("BindProbe")));
	// A class counts as its own parent in this query, so code that needs a strict ancestor must
	// compare the names itself.
	EXPECT_EQ(call("is_parent_class", "BindProbe", "BindProbe"), Variant(true));
	// Three steps up: BindProbeGrandchild, BindProbeChild, BindProbe, Object. The second name is
	// passed as a StringName to show that both string types are accepted.
	EXPECT_EQ(call("is_parent_class", "BindProbeGrandchild", StringName("Object")), Variant(true));
	EXPECT_EQ(call("class_exists", "BindProbe"), Variant(true));
	EXPECT_EQ(call("class_exists", "Nowhere"), Variant(false));
	EXPECT_EQ(call("is_class_enabled", "BindProbe"), Variant(true));
	EXPECT_EQ(call("can_instantiate", "BindProbeAbstract"), Variant(false));

	EXPECT_EQ(call("class_get_api_type", "BindProbe"), Variant(int64_t(CoreBind::Special::ClassDB::API_CORE)));
	// Counting from 0, 4 is the place of API_NONE in the APIType list checked by
	// OwnMethodListInBindingOrder.
	EXPECT_EQ(call("class_get_api_type", "Nowhere"), Variant(4));
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Parameter \"ti\" is null.");
	EXPECT_EQ(errors.errors[0].message, "Cannot get class 'Nowhere'.");
}

TEST_F(CoreBindClassDBTest, Instantiate) {
	{
		const Variant counted = call("instantiate", "bindProbeLower");
		// The raw pointer adds no reference, so the count of 1 below is the one held by the
		// Variant. A higher count would mean that the call had left a reference behind.
		Object *obj = counted.get_validated_object();
		ASSERT_NE(obj, nullptr);
		EXPECT_EQ(Object::down_cast<RefCounted>(obj)->get_reference_count(), 1);
	} // freed with the last value
	const Variant plain = call("instantiate", "BindProbe");
	Object *obj = plain.get_validated_object();
	ASSERT_NE(obj, nullptr);
	// Reading 3 shows that the constructor ran and the object is a working BindProbe.
	EXPECT_EQ(call("class_get_property", plain, "level"), Variant(3));
	memdelete(obj); // a plain object is the caller's to free

	ErrorCapture errors;
	EXPECT_EQ(call("instantiate", "BindProbeAbstract"), Variant());
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].message, "Class 'BindProbeAbstract' or its base class cannot be instantiated.");
}

TEST_F(CoreBindClassDBTest, PropertiesThroughTheAccessors) {
	BindProbeChild *probe = memnew(BindProbeChild);
	// The Variant outlives the object on purpose: it is passed again after memdelete to test the
	// freed case.
	const Variant p = probe;
	EXPECT_EQ(call("class_get_property", p, "level"), Variant(3));
	// A name that is no property is still looked up among constants, methods and signals: MODE_B
	// gives its value, get_level and free give a Callable, changed gives a Signal, and an unknown
	// name gives nil.
	EXPECT_EQ(call("class_get_property", p, "MODE_B"), Variant(2));
	EXPECT_EQ(call("class_get_property", p, "get_level").get_type(), Variant::CALLABLE);
	EXPECT_EQ(call("class_get_property", p, "changed").get_type(), Variant::SIGNAL);
	EXPECT_EQ(call("class_get_property", p, "free").get_type(), Variant::CALLABLE);
	EXPECT_EQ(call("class_get_property", p, "nothing"), Variant());

	EXPECT_EQ(call("class_set_property", p, "level", 8), Variant(int64_t(OK)));
	// Reads the object directly, so the check does not depend on the wrapper's own getter.
	EXPECT_EQ(probe->get_level(), 8);
	// The two failures differ: a name that is not a property gives ERR_UNAVAILABLE, a property
	// without a setter gives ERR_INVALID_DATA.
	EXPECT_EQ(call("class_set_property", p, "nothing", 1), Variant(int64_t(ERR_UNAVAILABLE)));
	EXPECT_EQ(call("class_set_property", p, "hidden", 1), Variant(int64_t(ERR_INVALID_DATA)));
	{
		ErrorCapture errors;
		EXPECT_EQ(call("class_set_property", Variant(), "level", 1), Variant(int64_t(ERR_INVALID_PARAMETER)));
		EXPECT_EQ(call("class_get_property", Variant(), "level"), Variant());
		// One error from the write and one from the read; the read has no error code to return, so
		// it answers nil.
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Required object \"rp_object\" is null.");
		EXPECT_EQ(errors.errors[0].message, "");
	}
	// A value whose object was freed arrives as null.
	memdelete(probe);
	{
		ErrorCapture errors;
		EXPECT_EQ(call("class_set_property", p, "level", 1), Variant(int64_t(ERR_INVALID_PARAMETER)));
		EXPECT_EQ(errors.errors.size(), 1u);
	}

	// BindProbeChild declares no properties, so these accessor names are found on its parent.
	EXPECT_EQ(call("class_get_property_getter", "BindProbeChild", "level"), Variant(StringName("get_level")));
	EXPECT_EQ(call("class_get_property_setter", "BindProbeChild", "level"), Variant(StringName("set_level")));
	EXPECT_EQ(call("class_get_property_setter", "BindProbeChild", "hidden"), Variant(StringName()));
	// Still 3 although the probe was set to 8 above: the default belongs to the class and not to
	// an instance.
	EXPECT_EQ(call("class_get_property_default_value", "BindProbe", "level"), Variant(3));
	EXPECT_EQ(call("class_get_property_default_value", "BindProbe", "nothing"), Variant());

	// The extra true limits the query to the class's own entries; the same flag ends many of the
	// calls in the later tests.
	const Array own = call("class_get_property_list", "BindProbeChild", true);
	EXPECT_TRUE(own.is_empty());
	const Array all = call("class_get_property_list", "BindProbeChild");
	// A lower bound, since level and hidden may be joined by properties of Object. It must be an
	// ASSERT because all[0] is read next.
	ASSERT_GE(all.size(), 2);
	EXPECT_TRUE(all.is_typed());
	const Dictionary first = all[0];
	EXPECT_EQ(first["name"], Variant("level"));
	// Arrays compare element by element, so this fixes the order of the keys as well as their
	// names.
	EXPECT_EQ(first.keys(), Array({ "name", "class_name", "type", "hint", "hint_string", "usage" }));
}

TEST_F(CoreBindClassDBTest, MethodsAndStaticCalls) {
	EXPECT_EQ(call("class_has_method", "BindProbeChild", "get_level"), Variant(true));
	EXPECT_EQ(call("class_has_method", "BindProbeChild", "get_level", true), Variant(false));
	EXPECT_EQ(call("class_get_method_argument_count", "BindProbeChild", "scale"), Variant(2));
	// Zero is also the answer for a method that was not found, so it cannot be told apart from a
	// method without parameters; class_has_method can tell.
	EXPECT_EQ(call("class_get_method_argument_count", "BindProbeChild", "scale", true), Variant(0));
	EXPECT_EQ(call("class_get_method_argument_count", "Nowhere", "scale"), Variant(0));

	const Variant cls = "BindProbe", method = StringName("twice"), arg = 21;
	// The record takes pointers, so the three values must stay alive while args is used. The order
	// is class, method, then the arguments for the static method: twice(21) gives 42.
	const Variant *args[3] = { &cls, &method, &arg };
	// Straight through the binding record, which hands the caller's call-error record on.
	const MethodBind *call_static = ClassDB::get_method("ClassDB", "class_call_static");
	ASSERT_NE(call_static, nullptr);
	Callable::CallError ce;
	EXPECT_EQ(call_static->call(db, args, 3, ce), Variant(42));
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);

	ErrorCapture errors;
	ce.error = Callable::CallError::CALL_OK;
	// A marker value, so that a write to this field by the refused call would show. Passing a
	// count of 1 leaves the class name without a method name.
	ce.argument = 7;
	EXPECT_EQ(call_static->call(db, args, 1, ce), Variant());
	EXPECT_EQ(ce.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(ce.argument, 7) << "Only the code is set.";
	// The same through the object's dynamic call, which also sets only the code.
	ce.error = Callable::CallError::CALL_OK;
	ce.argument = 6;
	ce.expected = 9;
	EXPECT_EQ(db->callp("class_call_static", args, 1, ce), Variant());
	EXPECT_EQ(ce.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(ce.argument, 6);
	EXPECT_EQ(ce.expected, 9);
	const Variant number = 5;
	const Variant *bad[2] = { &number, &method };
	ce.error = Callable::CallError::CALL_OK;
	call_static->call(db, bad, 2, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	// Wrong arguments are reported through the call-error record and print nothing. The two cases
	// below are the reverse: they print an error and leave the record alone.
	EXPECT_TRUE(errors.errors.empty());

	// get_level exists but needs an instance, while nothing does not exist, so the two names reach
	// different checks.
	const Variant not_static = "get_level", missing = "nothing";
	const Variant *ns[2] = { &cls, &not_static };
	ce.error = Callable::CallError::CALL_OK;
	ce.argument = 3;
	EXPECT_EQ(call_static->call(db, ns, 2, ce), Variant());
	EXPECT_EQ(ce.argument, 3) << "Left as the caller set it.";
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!bind->is_static()\" is true. Returning: Variant::NIL");
	EXPECT_EQ(errors.errors[0].message, "Method is not static.");
	const Variant *ms[2] = { &cls, &missing };
	call_static->call(db, ms, 2, ce);
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[1].error, "Parameter \"bind\" is null.");
	EXPECT_EQ(errors.errors[1].message, "Cannot find static method.");
}

TEST_F(CoreBindClassDBTest, ConstantsEnumsAndSignals) {
	EXPECT_EQ(strings(call("class_get_integer_constant_list", "BindProbe", true)), (std::vector<std::string>{ "MODE_A", "MODE_B", "BIT_X", "LOOSE" }));
	EXPECT_EQ(call("class_has_integer_constant", "BindProbeChild", "MODE_A"), Variant(true));
	EXPECT_EQ(call("class_get_integer_constant", "BindProbeChild", "BIT_X"), Variant(4));
	EXPECT_EQ(strings(call("class_get_enum_list", "BindProbe", true)), (std::vector<std::string>{ "Mode", "Bits" }));
	// With inheritance the list is one enum from Object, then Mode, then Bits, which puts Bits at
	// index 2.
	std::vector<std::string> inherited = strings(call("class_get_enum_list", "BindProbe"));
	ASSERT_EQ(inherited.size(), 3u) << "Object's own enum first.";
	EXPECT_EQ(inherited[2], "Bits");
	EXPECT_EQ(strings(call("class_get_enum_constants", "BindProbe", "Mode")), (std::vector<std::string>{ "MODE_A", "MODE_B" }));
	EXPECT_EQ(call("class_has_enum", "BindProbeChild", "Mode"), Variant(true));
	EXPECT_EQ(call("class_has_enum", "BindProbeChild", "Mode", true), Variant(false));
	EXPECT_EQ(call("class_get_integer_constant_enum", "BindProbe", "MODE_B"), Variant(StringName("Mode")));
	EXPECT_EQ(call("is_class_enum_bitfield", "BindProbe", "Bits"), Variant(true));
	EXPECT_EQ(call("is_class_enum_bitfield", "BindProbe", "Mode"), Variant(false));

	EXPECT_EQ(call("class_has_signal", "BindProbeGrandchild", "changed"), Variant(true));
	const Dictionary signal = call("class_get_signal", "BindProbeChild", "changed");
	EXPECT_EQ(signal["name"], Variant("changed"));
	EXPECT_TRUE(Dictionary(call("class_get_signal", "BindProbeChild", "nothing")).is_empty());
	// The number of Object's signals is taken from the core, so the expected size is that number
	// plus one for changed, whatever Object declares.
	List<MethodInfo> object_signals;
	ClassDB::get_signal_list("Object", &object_signals);
	const Array signals = call("class_get_signal_list", "BindProbeChild");
	ASSERT_EQ(signals.size(), object_signals.size() + 1);
	EXPECT_EQ(Dictionary(signals[signals.size() - 1])["name"], Variant("changed")) << "Inherited signals first.";
	EXPECT_TRUE(Array(call("class_get_signal_list", "BindProbeChild", true)).is_empty());

	ErrorCapture errors;
	// The has-query is silent on a missing constant, while the getter prints an error and returns
	// 0. Since 0 could also be a real value, callers should ask the has-query first.
	EXPECT_EQ(call("class_has_integer_constant", "BindProbe", "NONE"), Variant(false));
	EXPECT_TRUE(errors.errors.empty());
	EXPECT_EQ(call("class_get_integer_constant", "BindProbe", "NONE"), Variant(0));
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"!found\" is true. Returning: 0");
	EXPECT_TRUE(PackedStringArray(call("class_get_enum_constants", "BindProbe", "Nope")).is_empty());
	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[1].error, "Parameter \"enum_info\" is null.");
	EXPECT_TRUE(PackedStringArray(call("class_get_integer_constant_list", "Nowhere")).is_empty());
	ASSERT_EQ(errors.errors.size(), 3u);
	EXPECT_EQ(errors.errors[2].message, "Cannot get class \"Nowhere\".");
}

TEST_F(CoreBindClassDBTest, OwnMethodListInBindingOrder) {
	const Array methods = call("class_get_method_list", "ClassDB", true);
	const std::vector<std::string> expected = { "get_class_list", "get_inheriters_from_class", "get_parent_class", "class_exists",
		"is_parent_class", "can_instantiate", "instantiate", "class_get_api_type", "class_has_signal", "class_get_signal",
		"class_get_signal_list", "class_get_property_list", "class_get_property_getter", "class_get_property_setter",
		"class_get_property", "class_set_property", "class_get_property_default_value", "class_has_method",
		"class_get_method_argument_count", "class_get_method_list", "class_call_static", "class_get_integer_constant_list",
		"class_has_integer_constant", "class_get_integer_constant", "class_has_enum", "class_get_enum_list",
		"class_get_enum_constants", "class_get_integer_constant_enum", "is_class_enum_bitfield", "is_class_enabled" };
	// The sizes must match before the loop, which indexes both lists with the same i.
	ASSERT_EQ(size_t(methods.size()), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		const Dictionary m = methods[int(i)];
		const std::string name = String(m["name"]).utf8().get_data();
		EXPECT_EQ(name, expected[i]);
		// Three values occur in the thirty methods: 17 for class_call_static, 1 for the two
		// property accessor lookups and 5 for the other 27.
		const int64_t flags = m["flags"];
		if (name == "class_call_static") {
			EXPECT_EQ(flags, 17);
			const Array a = m["args"];
			// Just the class and method names are declared; the values meant for the static method
			// are accepted without being listed.
			ASSERT_EQ(a.size(), 2);
			EXPECT_EQ(Dictionary(a[0])["name"], Variant("class"));
		} else if (name == "class_get_property_getter" || name == "class_get_property_setter") {
			EXPECT_EQ(flags, 1) << name;
		} else {
			EXPECT_EQ(flags, 5) << name;
		}
	}
	EXPECT_EQ(strings(call("class_get_enum_constants", "ClassDB", "APIType")), (std::vector<std::string>{ "API_CORE", "API_EDITOR", "API_EXTENSION", "API_EDITOR_EXTENSION", "API_NONE" }));
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("ClassDB", "class_get_api_type", &info, true));
	// The return type is recorded as class and enum joined by a dot, not as a bare integer.
	EXPECT_EQ(info.return_val.class_name, StringName("ClassDB.APIType"));
}

} // namespace
