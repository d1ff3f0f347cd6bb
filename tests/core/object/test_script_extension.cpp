// ScriptExtension, the script whose operations a script or a native extension supplies: each
// operation calls its overridable virtual and converts the answer (lists appended to, maps and sets
// filled, descriptions read from dictionaries, instance addresses accepted only when the engine made
// them). Also the placeholder instance, which runs no code and keeps property values.

#include "core/object/script_language_extension.h"

#include "core/variant/dictionary.h"

#include "tests/core/object/script_extension_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

namespace {

// Pairs a ScriptExtension with a scripted instance that supplies its virtuals. A test first
// defines the answers on the instance, then calls the public operation on the script and checks
// the converted result.
class ScriptExtensionTest : public ObjectLeakCheckTest {
protected:
	Ref<ScriptExtension> script;
	// Handed over to the script in SetUp and not deleted by the fixture, so it must not be used
	// once the script has been released.
	ScriptedInstance *impl = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ScriptExtension::initialize_class();
		script = Ref<ScriptExtension>(memnew(ScriptExtension));
		impl = memnew(ScriptedInstance);
		script->set_script_instance(impl);
	}
	void TearDown() override {
		// The script has to go before the base tear-down runs, and its instance with it.
		script = Ref<ScriptExtension>();
		ObjectLeakCheckTest::TearDown();
	}
	void answer(const char *p_name, int p_argument_count, const Variant &p_value) {
		// The value is captured by copy, so it outlives the caller's temporary. Defining a name
		// again replaces its earlier answer, which several tests use to change the behaviour
		// midway.
		impl->define(p_name, p_argument_count, [p_value](const Variant **) { return p_value; });
	}
};

TEST_F(ScriptExtensionTest, NothingImplementedGivesTheDefaults) {
	ScriptExtension::initialize_class();
	// It gets no script instance, so none of its virtuals has an implementation, unlike the
	// fixture's script.
	Ref<ScriptExtension> bare = Ref<ScriptExtension>(memnew(ScriptExtension));
	ErrorCapture capture;
	EXPECT_FALSE(bare->is_abstract()); // Optional: no message.
	// Starts as true so that the false expected below must have been written by the call.
	bool valid = true;
	EXPECT_EQ(bare->get_script_method_argument_count("f", &valid), 0); // The Script default answers.
	EXPECT_FALSE(valid);
	// A report is tolerated here but not demanded. Whatever was captured is counted in the next
	// line, so the later check looks only at new reports.
	EXPECT_TRUE(capture.errors.empty() || capture.errors[0].error.find("_get_method_info") != std::string::npos);
	const size_t before = capture.errors.size();
	EXPECT_FALSE(bare->can_instantiate());
	// The second call must stay silent: a missing required virtual is reported once, so two calls
	// add one error and not two.
	EXPECT_FALSE(bare->can_instantiate());
	ASSERT_EQ(capture.errors.size(), before + 1);
	EXPECT_EQ(capture.errors[before].error, "Required virtual method ScriptExtension::_can_instantiate must be overridden before calling.");
	// These calls come after the error checks, so only their fallback results matter here, not
	// whether they report something.
	EXPECT_EQ(bare->instance_create(nullptr), nullptr);
	EXPECT_EQ(bare->reload(), OK);
	EXPECT_EQ(bare->get_rpc_config().get_type(), Variant::NIL);
	EXPECT_TRUE(bare->has_ancestor(Object::ANCESTOR_SCRIPT));
}

TEST_F(ScriptExtensionTest, ListsAreAppendedToInOrder) {
	answer("_get_script_method_list", 0, array({ dict({ { "name", "a" } }), dict({ { "name", "b" } }), dict({ { "name", "c" }, { "args", array({ "not a dictionary", dict({ { "type", int(Variant::INT) }, { "name", "n" } }) }) } }) }));
	List<MethodInfo> methods;
	// Two entries already in the list show that the operation appends: 2 + 3 gives 5, with c at
	// the end.
	methods.push_back(MethodInfo("x"));
	methods.push_back(MethodInfo("y"));
	script->get_script_method_list(&methods);
	ASSERT_EQ(methods.size(), 5);
	EXPECT_EQ(methods.back()->get().name, "c");
	const MethodInfo &c = methods.back()->get();
	// The string element keeps its place in the argument list. Skipping it would give 1 argument
	// and shift n to the first position.
	ASSERT_EQ(c.arguments.size(), 2);
	EXPECT_EQ(c.arguments[0].type, Variant::NIL); // A string element: the default description.
	EXPECT_EQ(c.arguments[0].usage, 6u);
	EXPECT_EQ(c.arguments[1].type, Variant::INT);

	answer("_get_script_property_list", 0, array({ dict({ { "name", "speed" }, { "type", int(Variant::FLOAT) } }) }));
	List<PropertyInfo> properties;
	script->get_script_property_list(&properties);
	ASSERT_EQ(properties.size(), 1);
	// The dictionary gave no usage, so the entry receives the same default of 6 as the argument
	// above.
	EXPECT_EQ(properties.front()->get().usage, 6u);

	// The bound form turns the list back into dictionaries, typed to Dictionary.
	const Array bound = script->callv("get_script_method_list", Array());
	// The bound form starts from its own empty list, so it returns the three methods without x and
	// y.
	EXPECT_EQ(bound.size(), 3);
	EXPECT_EQ(bound.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
}

TEST_F(ScriptExtensionTest, ConstantsAndMembersFillTheCallersCollections) {
	Dictionary constants;
	constants["A"] = 1;
	// A key that is not a name. It is converted to the empty StringName, and the value 3 is looked
	// up there below.
	constants[2] = 3;
	answer("_get_constants", 0, constants);
	HashMap<StringName, Variant> map;
	map["A"] = 0;
	// Filling merges into the caller's map: A changes from 0 to 1, while Keep, absent from the
	// answer, stays at 9.
	map["Keep"] = 9;
	script->get_constants(&map);
	EXPECT_EQ(map["A"], Variant(1));
	EXPECT_EQ(map[StringName()], Variant(3));
	EXPECT_EQ(map["Keep"], Variant(9));

	// Three entries with hp twice leave a set of two.
	answer("_get_members", 0, array({ StringName("hp"), StringName("hp"), StringName("mp") }));
	HashSet<StringName> members;
	script->get_members(&members);
	EXPECT_EQ(members.size(), 2u);
	EXPECT_TRUE(members.has("mp"));
}

TEST_F(ScriptExtensionTest, ArgumentCountTakesOnlyIntegers) {
	// Describes one argument, so a count of 1 in the cases below means that this description was
	// used in place of the direct answer.
	answer("_get_method_info", 1, dict({ { "name", "f" }, { "args", array({ dict({}) }) } }));
	struct Case {
		Variant answer;
		int count;
	};
	// Only the integer 2 is taken as it is. The float 2.0, nil and the string "2" are not
	// converted but ignored, and the method description then gives 1.
	const Case cases[] = { { 2, 2 }, { 2.0, 1 }, { Variant(), 1 }, { "2", 1 } };
	for (const Case &c : cases) {
		answer("_get_script_method_argument_count", 1, c.answer);
		bool valid = false;
		EXPECT_EQ(script->get_script_method_argument_count("f", &valid), c.count);
		EXPECT_TRUE(valid);
	}
}

TEST_F(ScriptExtensionTest, PropertyDefaultNeedsBothVirtuals) {
	answer("_has_property_default_value", 1, false);
	// A marker value: a refused query must leave the caller's variable as it was.
	Variant value = "untouched";
	EXPECT_FALSE(script->get_property_default_value("p", value));
	EXPECT_EQ(value, Variant("untouched"));

	answer("_has_property_default_value", 1, true);
	ErrorCapture capture;
	// The first virtual says yes and the second is missing. The call still succeeds, overwrites
	// the marker with nil and reports the missing virtual once.
	EXPECT_TRUE(script->get_property_default_value("p", value));
	EXPECT_EQ(value.get_type(), Variant::NIL);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Required virtual method ScriptExtension::_get_property_default_value must be overridden before calling.");

	answer("_get_property_default_value", 1, 5);
	EXPECT_TRUE(script->get_property_default_value("p", value));
	EXPECT_EQ(value, Variant(5));
	// The bound form has no output parameter, so it returns the default value itself.
	EXPECT_EQ(script->callv("get_property_default_value", array({ StringName("p") })), Variant(5));
}

TEST_F(ScriptExtensionTest, TheLanguageMustBeALiveLanguage) {
	Object *other = memnew(Object);
	answer("_get_language", 0, other);
	// A live object of the wrong class gives null, not a bad cast.
	EXPECT_EQ(script->get_language(), nullptr);
	StubScriptLanguage *language = memnew(StubScriptLanguage);
	answer("_get_language", 0, language);
	EXPECT_EQ(script->get_language(), language);
	memdelete(language);
	memdelete(other);
}

TEST_F(ScriptExtensionTest, InstanceAddressesAreAcceptedOnlyFromTheEngine) {
	Object *owner = memnew(Object);
	// Made by the engine's own class, so its address is one that the script may accept. It carries
	// no script, and therefore its deletion at the end tells nobody.
	PlaceHolderScriptInstance *placeholder = memnew(PlaceHolderScriptInstance(nullptr, Ref<Script>(), owner));
	struct Case {
		uint64_t address;
		bool placeholder_expected;
		size_t reports;
	};
	// Zero means no instance and is not an error. The last number has no object behind it, so it
	// must be refused by comparing the address, without reading the memory it points to, and with
	// one report.
	const Case cases[] = {
		{ 0, false, 0 },
		{ uint64_t(uintptr_t(placeholder)), true, 0 },
		{ 0xdeadbeef, false, 1 },
	};
	for (const Case &c : cases) {
		// Replaces the previous answer on each pass. The case is captured by copy, and the
		// argument check shows that the owner reaches the virtual.
		impl->define("_placeholder_instance_create", 1, [c, owner](const Variant **p_args) {
			EXPECT_EQ(p_args[0]->get_validated_object(), owner);
			return Variant(int64_t(c.address));
		});
		ErrorCapture capture;
		EXPECT_EQ(script->placeholder_instance_create(owner), c.placeholder_expected ? placeholder : nullptr);
		EXPECT_EQ(capture.errors.size(), c.reports);
	}
	// An ordinary instance the engine did not make is refused too.
	ScriptedInstance foreign;
	answer("_instance_create", 1, int64_t(uintptr_t(&foreign)));
	{
		ErrorCapture capture;
		EXPECT_EQ(script->instance_create(owner), nullptr);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	// Destroying a placeholder of this script tells it, with the address.
	int64_t erased = 0;
	// Holds a reference to a local variable, so every placeholder of this script must be deleted
	// before the test returns.
	impl->define("_placeholder_erased", 1, [&erased](const Variant **p_args) { erased = *p_args[0]; return Variant(); });
	PlaceHolderScriptInstance *own = memnew(PlaceHolderScriptInstance(nullptr, script, owner));
	// Saved before the deletion, since the pointer is not to be used afterwards.
	const int64_t own_address = int64_t(uintptr_t(own));
	memdelete(own);
	EXPECT_EQ(erased, own_address);
	memdelete(placeholder);
	memdelete(owner);
}

TEST_F(ScriptExtensionTest, BoundMethodsOfScript) {
	answer("_get_rpc_config", 0, dict({ { "f", dict({ { "mode", 1 } }) } }));
	Dictionary config = script->callv("get_rpc_config", Array());
	Dictionary inner = config["f"];
	// Dictionaries share their contents when copied, so with a shallow copy this write would reach
	// the source, and the check below would read 2 instead of 1.
	inner["mode"] = 2;
	EXPECT_EQ(Dictionary(Dictionary(script->get_rpc_config())["f"])["mode"], Variant(1)); // A deep copy.
	// Turns the received flag into the result, so the returned error code shows which argument
	// arrived: true gives ERR_BUSY, false gives OK.
	impl->define("_reload", 1, [](const Variant **p_args) { return Variant(bool(*p_args[0]) ? int(ERR_BUSY) : int(OK)); });
	EXPECT_EQ(int(script->callv("reload", Array())), int(OK)); // Without an argument: false.
	EXPECT_EQ(int(script->callv("reload", array({ true }))), int(ERR_BUSY));
	Object *plain = memnew(Object);
	EXPECT_FALSE(bool(script->callv("instance_has", array({ plain }))));
	// A null object is a valid question with the answer false, just like an object without this
	// script.
	EXPECT_FALSE(bool(script->callv("instance_has", array({ Variant((Object *)nullptr) }))));
	memdelete(plain);
	EXPECT_EQ(script->get_save_type_name(), "Script");
}

// ---- The placeholder instance.

// A script with two exported defaults (hp = 10, speed = 1.0), a constant and a switchable fallback.
class DefaultsScript : public Script {
	ZCLASS(DefaultsScript, Script);

public:
	bool fallback = false;
	// Counts the notices from deleted placeholders; the fixture expects one when it tears down.
	int erased = 0;
	bool can_instantiate() const override { return false; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
	// A false result also marks the name as undeclared, which is why the placeholder refuses to
	// set it. The output is left untouched in that case.
	bool get_property_default_value(const StringName &p_name, Variant &r_value) const override {
		if (p_name == StringName("hp")) {
			r_value = 10;
			return true;
		}
		if (p_name == StringName("speed")) {
			// Deliberately a float: the update test proposes the integer 1 to tell a strict
			// comparison from a loose one.
			r_value = 1.0;
			return true;
		}
		return false;
	}
	void get_constants(HashMap<StringName, Variant> *r_constants) override { (*r_constants)["MAX"] = "big"; }
	bool is_placeholder_fallback_enabled() const override { return fallback; }
	bool has_method(const StringName &p_method) const override { return p_method == StringName("run"); }
	void placeholder_erased(PlaceHolderScriptInstance *) override { erased++; }
};

class PlaceholderTest : public ObjectLeakCheckTest {
protected:
	Ref<DefaultsScript> script;
	Object *owner = nullptr;
	PlaceHolderScriptInstance *placeholder = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables(); // The placeholder compares values with the operators.
		DefaultsScript::initialize_class();
		script = Ref<DefaultsScript>(memnew(DefaultsScript));
		owner = memnew(Object);
		placeholder = memnew(PlaceHolderScriptInstance(nullptr, script, owner));
	}
	void TearDown() override {
		// The placeholder goes first, while its script and owner still exist, so the script can
		// count the notice that is checked next.
		memdelete(placeholder);
		EXPECT_EQ(script->erased, 1);
		memdelete(owner);
		script = Ref<DefaultsScript>();
		ObjectLeakCheckTest::TearDown();
	}
	// Only stored values and constants have a type; a default alone has none.
	bool stored(const char *p_name) {
		// Reading the value with get would not tell, because it answers with the script's default
		// when nothing is stored. After an update this helper is also true for constants.
		bool valid = false;
		placeholder->get_property_type(p_name, &valid);
		return valid;
	}
};

TEST_F(PlaceholderTest, SetStoresOnlyValuesThatDifferFromTheDefault) {
	struct Step {
		const char *name;
		Variant value;
		bool handled;
		bool stored_after;
	};
	// The steps build on each other: 20 must be stored by the second for the third to have
	// something to remove.
	const Step steps[] = {
		{ "hp", 10, true, false }, // The default: nothing stored.
		{ "hp", 20, true, true },
		{ "hp", 10.0, true, false }, // Back to the default (an equal float counts): removed.
		{ "unknown", 1, false, false },
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.name);
		// Handled means that the script declares the name, not that a value was kept: setting hp
		// to 10 returns true and stores nothing.
		EXPECT_EQ(placeholder->set(s.name, s.value), s.handled);
		EXPECT_EQ(stored(s.name), s.stored_after);
	}
	Variant value;
	EXPECT_TRUE(placeholder->get("hp", value));
	EXPECT_EQ(value, Variant(10)); // The default.
	EXPECT_FALSE(placeholder->get("MAX", value)); // No constants until the first update.
}

TEST_F(PlaceholderTest, UpdateCopiesProposedValuesKeepsGroupsAndDropsDefaults) {
	List<PropertyInfo> list;
	list.push_back(PropertyInfo(Variant::NIL, "Stats", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_GROUP));
	list.push_back(PropertyInfo(Variant::INT, "hp"));
	list.push_back(PropertyInfo(Variant::FLOAT, "speed"));
	HashMap<StringName, Variant> proposed;
	// A group entry is a heading in the list, so a value proposed for it must not be stored.
	proposed["Stats"] = 5;
	proposed["hp"] = 15;
	proposed["speed"] = 1; // An integer where the default is the float 1.0: types differ, it stays.
	placeholder->set("stale", 1); // Not declared: refused.
	// Stores hp because 15 differs from 10, and loads the script's constants, which were not
	// available before.
	placeholder->update(list, proposed);

	List<PropertyInfo> listed;
	placeholder->get_property_list(&listed);
	EXPECT_EQ(listed.size(), 3); // The group entry is kept.
	EXPECT_FALSE(stored("Stats"));
	Variant value;
	EXPECT_TRUE(placeholder->get("hp", value));
	EXPECT_EQ(value, Variant(15));
	// The update compares types as well as values, so the integer 1 stays beside the default 1.0.
	EXPECT_TRUE(stored("speed"));
	EXPECT_TRUE(placeholder->get("MAX", value));
	EXPECT_EQ(value, Variant("big"));
	bool valid = false;
	EXPECT_EQ(placeholder->get_property_type("MAX", &valid), Variant::STRING);
	EXPECT_TRUE(valid);
	// set with the same pair removes it: the operator compares 1 and 1.0 as equal.
	EXPECT_TRUE(placeholder->set("speed", 1));
	EXPECT_FALSE(stored("speed"));

	// A name missing from the new list is dropped.
	List<PropertyInfo> shorter;
	shorter.push_back(PropertyInfo(Variant::FLOAT, "speed"));
	// No values are proposed, so hp disappears because the new list lacks it, although its 15
	// still differs from the default.
	placeholder->update(shorter, HashMap<StringName, Variant>());
	EXPECT_FALSE(stored("hp"));
}

TEST_F(PlaceholderTest, FallbackTakesUndeclaredPropertiesOnce) {
	script->fallback = true;
	// Even a declared property is refused while the fallback is on; values then go through
	// property_set_fallback.
	EXPECT_FALSE(placeholder->set("hp", 3));
	bool valid = true;
	// The first use of a name stores the value but reports false. The second replaces 7 with 8 and
	// adds no further entry, so the list stays at one.
	placeholder->property_set_fallback("extra", 7, &valid);
	EXPECT_FALSE(valid);
	placeholder->property_set_fallback("extra", 8, &valid);
	List<PropertyInfo> listed;
	placeholder->get_property_list(&listed);
	ASSERT_EQ(listed.size(), 1);
	EXPECT_EQ(listed.front()->get().usage, 4098u);
	EXPECT_EQ(int(listed.front()->get().hint), int(PROPERTY_HINT_NONE));
	EXPECT_EQ(placeholder->property_get_fallback("extra", &valid), Variant(8));
	EXPECT_TRUE(valid);
	// The flag is still true from the previous call, so the false below comes from this one.
	placeholder->property_get_fallback("missing", &valid);
	EXPECT_FALSE(valid);
	// The script does have run, but its answer is passed on only while the fallback is off.
	EXPECT_FALSE(placeholder->has_method("run"));
	script->fallback = false;
	EXPECT_TRUE(placeholder->has_method("run"));
}

TEST_F(PlaceholderTest, CallsRunNothing) {
	Callable::CallError error;
	// The script claims to have run, yet the call gives nil and an error code instead of executing
	// anything.
	EXPECT_EQ(placeholder->callp("run", nullptr, 0, error).get_type(), Variant::NIL);
	EXPECT_EQ(int(error.error), 1);
	EXPECT_TRUE(placeholder->is_placeholder());
	EXPECT_EQ(placeholder->get_owner(), owner);
	EXPECT_EQ(placeholder->get_rpc_config().get_type(), Variant::NIL);
	bool valid = true;
	// The count is 0 and marked invalid even for a method that the script knows, so callers must
	// check the flag before using the number.
	EXPECT_EQ(placeholder->get_method_argument_count("run", &valid), 0);
	EXPECT_FALSE(valid);
}

} // namespace
