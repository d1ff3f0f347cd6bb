// Typed dictionaries: typing and its refusals, the declaration queries of both sides, conversion of
// keys and values, the two reports of every refused key or value, typed defaults of new entries,
// the slot handed out for rejected keys, typed keys()/values() and the read-only refusals.

#include "core/variant/array.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/dictionary.h"

#include "tests/core/variant/typed_container_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace typed_container_test;

const char *const READ_ONLY = "Dictionary is in read-only state.";

Dictionary typed_dictionary(Variant::Type p_key, Variant::Type p_value, const StringName &p_key_class = StringName(), const StringName &p_value_class = StringName()) {
	Dictionary d;
	d.set_typed(p_key, p_key_class, Variant(), p_value, p_value_class, Variant());
	return d;
}

using TypedDictionaryTest = TypedContainerTest;

TEST_F(TypedDictionaryTest, SetTypedRefusals) {
	Ref<TcScript> script;
	script.instantiate();
	const Variant script_value(script.ptr());
	Dictionary second_handle;
	struct Case {
		const char *name;
		std::function<void(Dictionary &)> prepare;
		std::function<void(Dictionary &)> type;
		const char *condition;
		const char *message;
	};
	const auto int_to_int = [](Dictionary &d) { d.set_typed(Variant::INT, StringName(), Variant(), Variant::INT, StringName(), Variant()); };
	const Case cases[] = {
		{ "read-only", [](Dictionary &d) { d.make_read_only(); }, int_to_int, "Condition \"_p->read_only\" is true.", READ_ONLY },
		{ "not empty", [](Dictionary &d) { d.set(1, 2); }, int_to_int, "Condition \"_p->variant_map.size() > 0\" is true.", "Type can only be set when dictionary is empty." },
		{ "shared", [&](Dictionary &d) { second_handle = d; }, int_to_int, "Condition \"_p->refcount.get() > 1\" is true.", "Type can only be set when dictionary has no more than one user." },
		{ "twice", [](Dictionary &d) { d.set_typed(Variant::NIL, StringName(), Variant(), Variant::FLOAT, StringName(), Variant()); }, int_to_int, "Condition \"_p->typed_key.type != Variant::NIL || _p->typed_value.type != Variant::NIL\" is true.", "Type can only be set once." },
		{ "class for int", [](Dictionary &) {}, [](Dictionary &d) { d.set_typed(Variant::INT, StringName("TcBase"), Variant(), Variant::INT, StringName(), Variant()); }, "Condition \"(p_key_class_name != StringName() && p_key_type != Variant::OBJECT) || (p_value_class_name != StringName() && p_value_type != Variant::OBJECT)\" is true.", "Class names can only be set for type OBJECT." },
		{ "key script", [](Dictionary &) {}, [&](Dictionary &d) { d.set_typed(Variant::OBJECT, StringName(), script_value, Variant::INT, StringName(), Variant()); }, "Condition \"key_script.is_valid() && p_key_class_name == StringName()\" is true.", "Script class can only be set together with base class name." },
		{ "value script", [](Dictionary &) {}, [&](Dictionary &d) { d.set_typed(Variant::INT, StringName(), Variant(), Variant::OBJECT, StringName(), script_value); }, "Condition \"value_script.is_valid() && p_value_class_name == StringName()\" is true.", "Script class can only be set together with base class name." },
	};
	// A code past the last type would send every later check outside its tables.
	{
		Dictionary d;
		ErrorCapture capture;
		d.set_typed(Variant::INT, StringName(), Variant(), 99, StringName(), Variant());
		expect_reports(capture, { { "Dictionary::set_typed", "Condition \"p_key_type >= uint32_t(Variant::VARIANT_MAX) || p_value_type >= uint32_t(Variant::VARIANT_MAX)\" is true.", "Invalid element type." } });
		EXPECT_FALSE(d.is_typed());
	}
	for (const Case &c : cases) {
		Dictionary d;
		c.prepare(d);
		const uint32_t value_type_before = d.get_typed_value_builtin();
		ErrorCapture capture;
		c.type(d);
		SCOPED_TRACE(c.name);
		expect_reports(capture, { { "Dictionary::set_typed", c.condition, c.message } });
		EXPECT_EQ(d.get_typed_key_builtin(), uint32_t(Variant::NIL));
		EXPECT_EQ(d.get_typed_value_builtin(), value_type_before);
		second_handle = Dictionary();
	}
}

TEST_F(TypedDictionaryTest, DeclarationQueries) {
	Ref<TcScript> script;
	script.instantiate();
	ErrorCapture capture;
	const Dictionary untyped;
	EXPECT_FALSE(untyped.is_typed());
	EXPECT_EQ(untyped.get_typed_key_script().get_type(), Variant::OBJECT);
	EXPECT_EQ(untyped.get_typed_value_script().operator Object *(), nullptr);

	// One side may stay untyped.
	Dictionary d;
	d.set_typed(Variant::NIL, StringName(), Variant(), Variant::OBJECT, StringName("TcBase"), Variant(script.ptr()));
	EXPECT_TRUE(d.is_typed());
	EXPECT_FALSE(d.is_typed_key());
	EXPECT_TRUE(d.is_typed_value());
	EXPECT_EQ(d.get_typed_value_builtin(), uint32_t(Variant::OBJECT));
	EXPECT_EQ(d.get_typed_value_class_name(), StringName("TcBase"));
	EXPECT_EQ(d.get_typed_value_script().operator Object *(), script.ptr());
	EXPECT_EQ(d.get_typed_key_class_name(), StringName());
	EXPECT_STREQ(d.get_key_validator().container_name, "TypedDictionary.Key");
	EXPECT_STREQ(d.get_value_validator().container_name, "TypedDictionary.Value");

	const ContainerElementType key = d.get_key_type();
	const ContainerElementType value = d.get_value_type();
	EXPECT_EQ(key.type, Variant::NIL);
	EXPECT_EQ(value.class_name, StringName("TcBase"));
	EXPECT_EQ(value.script, Ref<Script>(script));

	Dictionary same;
	same.set_typed(key, value);
	EXPECT_TRUE(same.is_same_typed(d));
	const Dictionary other = typed_dictionary(Variant::NIL, Variant::OBJECT, StringName(), StringName("TcBase"));
	EXPECT_TRUE(other.is_same_typed_key(d));
	EXPECT_FALSE(other.is_same_typed_value(d));
	EXPECT_FALSE(other.is_same_typed(d));
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedDictionaryTest, KeysAndValuesAreConverted) {
	ErrorCapture capture;
	Dictionary d = typed_dictionary(Variant::INT, Variant::FLOAT);
	EXPECT_TRUE(d.set(2.0, int64_t(5)));
	EXPECT_TRUE(d.has(int64_t(2)));
	EXPECT_TRUE(d.has(2.0));
	EXPECT_TRUE(same_value(d.get(2.0, Variant()), Variant(5.0)));
	EXPECT_TRUE(same_value(d.get_valid(true), Variant()));
	d[1.0] = 3.5;
	EXPECT_EQ(d.keys()[1].get_type(), Variant::INT);
	EXPECT_TRUE(same_value(d.find_key(int64_t(5)), Variant(int64_t(2))));
	EXPECT_TRUE(same_value(d.get_or_add(int64_t(7), int64_t(1)), Variant(1.0)));
	EXPECT_TRUE(same_value(d.get_valid(int64_t(7)), Variant(1.0)));
	const Variant seven(7.0);
	const Variant one(1.0);
	ASSERT_NE(d.next(nullptr), nullptr);
	EXPECT_TRUE(same_value(*d.next(nullptr), Variant(int64_t(2))));
	// The key given to next is converted as well: 1.0 finds the key 1, followed by 7.
	ASSERT_NE(d.next(&one), nullptr);
	EXPECT_TRUE(same_value(*d.next(&one), Variant(int64_t(7))));
	EXPECT_EQ(d.next(&seven), nullptr);
	EXPECT_TRUE(d.erase(7.0));
	EXPECT_EQ(d.size(), 2);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedDictionaryTest, EveryRefusalGivesTwoReports) {
	const Variant bad_key("text");
	const Variant bad_value(Vector2(1, 2));
	const std::string key_message = "Attempted to %s a variable of type 'String' into a TypedDictionary.Key of type 'int'.";
	const std::string value_message = "Attempted to %s a variable of type 'Vector2' into a TypedDictionary.Value of type 'float'.";
	struct Case {
		const char *word;
		bool value_side;
		const char *function;
		const char *condition;
		std::function<void(Dictionary &)> run;
	};
	const Case cases[] = {
		{ "get", false, "Dictionary::get", "Condition \"!_p->typed_key.validate(key, \"get\")\" is true. Returning: p_default", [&](Dictionary &d) { EXPECT_TRUE(same_value(d.get(bad_key, 9), Variant(9))); } },
		{ "get_valid", false, "Dictionary::get_valid", "Condition \"!_p->typed_key.validate(key, \"get_valid\")\" is true. Returning: Variant()", [&](Dictionary &d) { EXPECT_EQ(d.get_valid(bad_key).get_type(), Variant::NIL); } },
		{ "get", false, "Dictionary::get_or_add", "Condition \"!_p->typed_key.validate(key, \"get\")\" is true. Returning: p_default", [&](Dictionary &d) { EXPECT_TRUE(same_value(d.get_or_add(bad_key, 9), Variant(9))); } },
		{ "add", true, "Dictionary::get_or_add", "Condition \"!_p->typed_value.validate(value, \"add\")\" is true. Returning: value", [&](Dictionary &d) { EXPECT_TRUE(same_value(d.get_or_add(5, bad_value), bad_value)); } },
		{ "set", false, "Dictionary::set", "Condition \"!_p->typed_key.validate(key, \"set\")\" is true. Returning: false", [&](Dictionary &d) { EXPECT_FALSE(d.set(bad_key, 1.0)); } },
		{ "set", true, "Dictionary::set", "Condition \"!_p->typed_value.validate(value, \"set\")\" is true. Returning: false", [&](Dictionary &d) { EXPECT_FALSE(d.set(1, bad_value)); } },
		{ "use 'has'", false, "Dictionary::has", "Condition \"!_p->typed_key.validate(key, \"use 'has'\")\" is true. Returning: false", [&](Dictionary &d) { EXPECT_FALSE(d.has(bad_key)); } },
		{ "use 'has_all'", false, "Dictionary::has_all", "Condition \"!_p->typed_key.validate(key, \"use 'has_all'\")\" is true. Returning: false", [&](Dictionary &d) { EXPECT_FALSE(d.has_all(Array({ Variant(1), bad_key }))); } },
		{ "erase", false, "Dictionary::erase", "Condition \"!_p->typed_key.validate(key, \"erase\")\" is true. Returning: false", [&](Dictionary &d) { EXPECT_FALSE(d.erase(bad_key)); } },
		{ "find_key", true, "Dictionary::find_key", "Condition \"!_p->typed_value.validate(value, \"find_key\")\" is true. Returning: Variant()", [&](Dictionary &d) { EXPECT_EQ(d.find_key(bad_value).get_type(), Variant::NIL); } },
		{ "next", false, "Dictionary::next", "Condition \"!_p->typed_key.validate(key, \"next\")\" is true. Returning: nullptr", [&](Dictionary &d) { EXPECT_EQ(d.next(&bad_key), nullptr); } },
	};
	for (const Case &c : cases) {
		Dictionary d = typed_dictionary(Variant::INT, Variant::FLOAT);
		d.set(1, 1.5);
		ErrorCapture capture;
		c.run(d);
		SCOPED_TRACE(std::string(c.function) + " " + c.word);
		const std::string message = String((c.value_side ? value_message : key_message).c_str()).replace("%s", c.word).utf8().get_data();
		expect_reports(capture, { { VALIDATE, REFUSED, message }, { c.function, c.condition, "" } });
		ASSERT_EQ(d.size(), 1);
		EXPECT_TRUE(same_value(d.get_valid(1), Variant(1.5)));
	}
}

TEST_F(TypedDictionaryTest, RejectedKeysGetTheFallbackSlot) {
	Dictionary d = typed_dictionary(Variant::INT, Variant::COLOR);
	d.set(1, Color(1, 0, 0));
	TcBase *object = memnew(TcBase);
	{
		ErrorCapture capture;
		Variant &slot = d[Variant(object)];
		// Only the validator's report: the accessor hands out the slot silently.
		expect_reports(capture, { { VALIDATE, REFUSED, "Attempted to use `operator[]` a variable of type 'Object' into a TypedDictionary.Key of type 'int'." } });
		EXPECT_TRUE(same_value(slot, Variant(Color(0, 0, 0, 1))));
		slot = Color(0, 1, 0);
		Variant &again = d[Variant("x")];
		EXPECT_EQ(&again, &slot);
		EXPECT_TRUE(same_value(again, Variant(Color(0, 0, 0, 1))));
		const Dictionary &constant = d;
		EXPECT_EQ(&constant[Variant("y")], &slot);
		EXPECT_EQ(d.getptr(Variant("z")), nullptr);
		EXPECT_EQ(d.size(), 1);
		EXPECT_EQ(capture.errors.size(), 4u);
	}
	memdelete(object);
}

TEST_F(TypedDictionaryTest, NewEntriesGetTheValueDefault) {
	struct Case {
		Variant::Type type;
		Variant expected;
	};
	const Case cases[] = {
		{ Variant::NIL, Variant() },
		{ Variant::FLOAT, Variant(0.0) },
		{ Variant::TRANSFORM2D, Variant(Transform2D()) },
		{ Variant::QUATERNION, Variant(Quaternion()) },
		{ Variant::STRING_NAME, Variant(StringName()) },
		{ Variant::OBJECT, Variant(static_cast<Object *>(nullptr)) },
	};
	for (const Case &c : cases) {
		Dictionary d = typed_dictionary(Variant::NIL, c.type);
		EXPECT_TRUE(same_value(d["new"], c.expected)) << Variant::get_type_name(c.type).utf8().get_data();
		EXPECT_EQ(d.size(), 1);
	}
	Dictionary arrays = typed_dictionary(Variant::NIL, Variant::ARRAY);
	Array first = arrays["a"];
	first.push_back(1);
	EXPECT_EQ(arrays["b"].operator Array().size(), 0);
	EXPECT_EQ(arrays["a"].operator Array().size(), 1);
}

TEST_F(TypedDictionaryTest, KeysAndValuesArraysAreTyped) {
	Dictionary d = typed_dictionary(Variant::STRING_NAME, Variant::INT);
	EXPECT_EQ(d.keys().get_typed_builtin(), uint32_t(Variant::STRING_NAME));
	EXPECT_EQ(d.values().get_typed_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(d.keys().size(), 0);
	d.set(String("a"), 1);
	d.set(StringName("b"), 2.0);
	const Array keys = d.keys();
	const Array values = d.values();
	ASSERT_EQ(keys.size(), 2);
	EXPECT_TRUE(same_value(keys[0], Variant(StringName("a"))));
	EXPECT_TRUE(same_value(values[1], Variant(int64_t(2))));
	const Dictionary untyped;
	EXPECT_FALSE(untyped.keys().is_typed());
	// A dictionary typed on one side only gives an untyped array for the other.
	const Dictionary half = typed_dictionary(Variant::INT, Variant::NIL);
	EXPECT_TRUE(half.keys().is_typed());
	EXPECT_FALSE(half.values().is_typed());
}

TEST_F(TypedDictionaryTest, ObjectSidesCheckClassAndScript) {
	Ref<TcScript> script;
	script.instantiate();
	Dictionary d;
	d.set_typed(Variant::OBJECT, StringName("TcBase"), Variant(), Variant::OBJECT, StringName("TcBase"), Variant(script.ptr()));
	TcDerived *scripted = memnew(TcDerived);
	scripted->set_script(Variant(script.ptr()));
	TcOther *other = memnew(TcOther);
	{
		ErrorCapture capture;
		EXPECT_TRUE(d.set(Variant(scripted), Variant(scripted)));
		EXPECT_TRUE(d.set(Variant(), Variant()));
		EXPECT_TRUE(capture.errors.empty());
	}
	{
		ErrorCapture capture;
		EXPECT_FALSE(d.set(Variant(other), Variant()));
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to set an object of type 'TcOther' into a TypedDictionary.Key, which does not inherit from 'TcBase'." }, { "Dictionary::set", "Condition \"!_p->typed_key.validate(key, \"set\")\" is true. Returning: false", "" } });
	}
	{
		TcBase *plain = memnew(TcBase);
		ErrorCapture capture;
		EXPECT_FALSE(d.set(Variant(), Variant(plain)));
		expect_reports(capture, { { VALIDATE_OBJECT, REFUSED, "Attempted to set an object into a TypedDictionary.Value, that does not inherit from 'TcScript'." }, { "Dictionary::set", "Condition \"!_p->typed_value.validate(value, \"set\")\" is true. Returning: false", "" } });
		memdelete(plain);
	}
	EXPECT_EQ(d.size(), 2);
	d.clear();
	memdelete(scripted);
	memdelete(other);
}

TEST_F(TypedDictionaryTest, ReadOnlyRefusals) {
	Dictionary d = typed_dictionary(Variant::INT, Variant::INT);
	d.set(1, 10);
	d.make_read_only();
	const Dictionary other_handle = d;
	EXPECT_TRUE(other_handle.is_read_only());
	struct Case {
		const char *function;
		const char *condition;
		std::function<void()> run;
	};
	const Case cases[] = {
		{ "Dictionary::set", "Condition \"_p->read_only\" is true. Returning: false", [&]() { EXPECT_FALSE(d.set(2, 20)); } },
		{ "Dictionary::erase", "Condition \"_p->read_only\" is true. Returning: false", [&]() { EXPECT_FALSE(d.erase(1)); } },
		{ "Dictionary::clear", "Condition \"_p->read_only\" is true.", [&]() { d.clear(); } },
		{ "Dictionary::reserve", "Condition \"_p->read_only\" is true.", [&]() { d.reserve(10); } },
		{ "Dictionary::set_typed", "Condition \"_p->read_only\" is true.", [&]() { d.set_typed(Variant::INT, StringName(), Variant(), Variant::INT, StringName(), Variant()); } },
	};
	for (const Case &c : cases) {
		ErrorCapture capture;
		c.run();
		SCOPED_TRACE(c.function);
		expect_reports(capture, { { c.function, c.condition, READ_ONLY } });
		EXPECT_EQ(d.size(), 1);
	}
	ErrorCapture capture;
	// No report from the accessors that hand out the scratch slot; nothing is stored.
	EXPECT_TRUE(same_value(d.get_or_add(3, 30), Variant(int64_t(30))));
	d[1] = 99;
	EXPECT_TRUE(same_value(d.get_valid(1), Variant(int64_t(10))));
	EXPECT_TRUE(same_value(d[5], Variant(int64_t(0))));
	EXPECT_EQ(d.size(), 1);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(TypedDictionaryTest, TypedConstructor) {
	ErrorCapture capture;
	Dictionary base;
	base.set(1, 2);
	base.set(3, 4);
	const Dictionary typed(base, Variant::INT, StringName(), Variant(), Variant::INT, StringName(), Variant());
	EXPECT_EQ(typed.get_typed_key_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(typed.get_typed_value_builtin(), uint32_t(Variant::INT));
	EXPECT_EQ(typed.size(), 2);
	EXPECT_TRUE(same_value(typed.get_valid(3), Variant(int64_t(4))));
	EXPECT_FALSE(typed.shares_storage_with(base));
	EXPECT_TRUE(capture.errors.empty());

	// A refused typing leaves the result untyped, and the contents are still taken.
	const Dictionary refused(base, Variant::INT, StringName("TcBase"), Variant(), Variant::NIL, StringName(), Variant());
	EXPECT_FALSE(refused.is_typed());
	EXPECT_EQ(refused.size(), 2);
	EXPECT_EQ(capture.errors.size(), 1u);
}

} // namespace
