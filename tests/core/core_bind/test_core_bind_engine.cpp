// The script-facing Engine, called by name as scripts do: the settings and their clamps, the
// version text, the script-made singleton registry with its refusals (and a freed object that
// reads as null instead of dangling), script-language registration and the fixed answers.

#include "core/config/engine.h"
#include "core/core_bind/core_bind_engine.h"
#include "core/object/class_db.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

namespace {

// Checks that the script-facing Engine is a thin layer over the core ::Engine: calls go in by
// method name or property name, and the results are read back both through the wrapper and from
// the core object. The fixture creates the core engine before the wrapper and deletes them in
// reverse, because the wrapper is never handed that object and reaches it through
// ::Engine::get_singleton(). This class is a script language whose name can be set, so that two of
// them can be registered side by side.
class NamedLanguage : public StubScriptLanguage {
	ZCLASS(NamedLanguage, StubScriptLanguage);

public:
	// Set before registering, so that the two languages in ScriptLanguages carry different names.
	String name = "Stub";
	String get_name() const override { return name; }
};

// The engine and the wrapper are made anew for each test, so settings, counters and singletons
// start from their initial state every time.
class CoreBindEngineTest : public ObjectLeakCheckTest {
public:
	// Value comparisons in the checks need the operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	// Unregisters what SetUpTestSuite registered, after the last test of the suite has made its
	// comparisons.
	static void TearDownTestSuite() {
		Variant::unregister_builtin_tables();
	}

protected:
	::Engine *core_engine = nullptr;
	CoreBind::Engine *bind = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ClassDB::register_class<CoreBind::Engine>();
		core_engine = new ::Engine;
		bind = memnew(CoreBind::Engine);
	}
	// Reverse of SetUp: the wrapper goes while the core engine still exists. The engine was made
	// with plain new, so it takes plain delete, while the wrapper pairs memnew with memdelete.
	void TearDown() override {
		memdelete(bind);
		delete core_engine;
		ObjectLeakCheckTest::TearDown();
	}

	// Guesses the argument count from the first nil: no arguments if p_a is nil, one if p_b is
	// nil, otherwise two. To pass nil as a real argument, p_count must be given, as in the
	// register_singleton call with "Empty" and a count of 2; the guess would have sent one
	// argument there.
	Variant call(const char *p_method, const Variant &p_a = Variant(), const Variant &p_b = Variant(), int p_count = -1) {
		const Variant *args[2] = { &p_a, &p_b };
		int count = p_count;
		if (count < 0) {
			count = p_a.get_type() == Variant::NIL ? 0 : (p_b.get_type() == Variant::NIL ? 1 : 2);
		}
		Callable::CallError ce;
		Variant ret = bind->callp(p_method, args, count, ce);
		// Checks that the call itself was well formed. A refusal inside the method still counts as
		// CALL_OK and shows up in the ErrorCapture instead.
		EXPECT_EQ(ce.error, Callable::CallError::CALL_OK) << p_method;
		return ret;
	}
};

TEST_F(CoreBindEngineTest, SettingsGoThroughTheCoreSettersAndTheirChecks) {
	EXPECT_EQ(bind->get("physics_ticks_per_second"), Variant(60));
	{
		ErrorCapture errors;
		// Zero is refused outright, so the old value of 60 must still be there afterwards.
		call("set_physics_ticks_per_second", 0);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"p_ips <= 0\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Engine iterations per second must be greater than 0.");
	}
	EXPECT_EQ(call("get_physics_ticks_per_second"), Variant(60));
	{
		ErrorCapture errors;
		// Goes through the property instead of the method, and must meet the same check in the
		// core.
		bind->set("max_physics_steps_per_frame", 0);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Maximum number of physics steps per frame must be greater than 0.");
	}
	EXPECT_EQ(call("get_max_physics_steps_per_frame"), Variant(8));

	// These two settings clamp instead of refusing: -5 becomes 0 and -1.0 becomes 0.0.
	call("set_max_fps", -5);
	EXPECT_EQ(call("get_max_fps"), Variant(0));
	call("set_physics_jitter_fix", -1.0);
	EXPECT_EQ(call("get_physics_jitter_fix"), Variant(0.0));
	bind->set("time_scale", 0.25);
	// Read from the core object, which shows that the wrapper passed the value on and did not keep
	// a copy of its own.
	EXPECT_EQ(core_engine->get_time_scale(), 0.25);
	bind->set("physics_ticks_per_second", 120);
	EXPECT_EQ(core_engine->get_physics_ticks_per_second(), 120);

	bind->set("print_to_stdout", false);
	EXPECT_FALSE(core_engine->is_printing_to_stdout());
	EXPECT_EQ(call("is_printing_to_stdout"), Variant(false));
	// Both output switches are turned back on before the test ends, this one and the one for error
	// messages below.
	call("set_print_to_stdout", true);
	call("set_print_error_messages", false);
	EXPECT_FALSE(core_engine->is_printing_error_messages());
	call("set_print_error_messages", true);
}

TEST_F(CoreBindEngineTest, PropertiesAreListedInTheirOrderWithoutHints) {
	List<PropertyInfo> props;
	// The final true leaves out inherited properties, so the list must match the table exactly.
	ClassDB::get_property_list("Engine", &props, true);
	const std::vector<std::pair<std::string, Variant::Type>> expected = {
		{ "print_error_messages", Variant::BOOL },
		{ "print_to_stdout", Variant::BOOL },
		{ "physics_ticks_per_second", Variant::INT },
		{ "max_physics_steps_per_frame", Variant::INT },
		{ "max_fps", Variant::INT },
		{ "time_scale", Variant::FLOAT },
		{ "physics_jitter_fix", Variant::FLOAT },
	};
	// Has to stop the test on a mismatch, because the loop below uses i to index the expected
	// table.
	ASSERT_EQ(size_t(props.size()), expected.size());
	size_t i = 0;
	for (const PropertyInfo &p : props) {
		EXPECT_EQ(std::string(p.name.utf8().get_data()), expected[i].first);
		EXPECT_EQ(p.type, expected[i].second);
		EXPECT_EQ(p.hint, PROPERTY_HINT_NONE);
		EXPECT_EQ(p.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
		i++;
	}
}

TEST_F(CoreBindEngineTest, CountersAndFixedAnswers) {
	// The counters are independent: one drawn frame and two physics frames give 1 and 2, while the
	// process counter stays at 0.
	core_engine->increment_frames_drawn();
	core_engine->increment_physics_frames();
	core_engine->increment_physics_frames();
	EXPECT_EQ(call("get_frames_drawn"), Variant(1));
	EXPECT_EQ(call("get_physics_frames"), Variant(2));
	EXPECT_EQ(call("get_process_frames"), Variant(0));
	EXPECT_EQ(call("get_frames_per_second"), Variant(1.0));
	EXPECT_EQ(call("is_in_physics_frame"), Variant(false));
	EXPECT_EQ(call("is_editor_hint"), Variant(false));
	EXPECT_EQ(call("get_architecture_name"), Variant("x86_64"));
	EXPECT_EQ(call("get_write_movie_path"), Variant(""));
	// No main loop has been set on this engine, so the answer is a null object.
	EXPECT_EQ(call("get_main_loop").get_validated_object(), nullptr);

	const Dictionary version = call("get_version_info");
	EXPECT_EQ(version["string"], Variant("4.7.2-stable (custom_build)"));
	// One byte per number: 4, 7 and 2 give (4 << 16) | (7 << 8) | 2, which is 0x040702.
	EXPECT_EQ(version["hex"], Variant(0x040702));
	// A patch number of 0 is left out of the text: 4.7.0 reads as 4.7, whereas 4.7.2 above keeps
	// all three numbers.
	EXPECT_EQ(::Engine::make_version_string(4, 7, 0, "stable", "custom_build"), "4.7-stable (custom_build)");

	const Array copyright = call("get_copyright_info");
	EXPECT_TRUE(copyright.is_typed());
	EXPECT_EQ(copyright.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
}

TEST_F(CoreBindEngineTest, ScriptSingletonsAreCheckedInOrder) {
	Object *mine = memnew(Object);
	{
		ErrorCapture errors;
		// The object is valid here and the name is valid in the next call, so each refusal can be
		// put down to a single fault.
		call("register_singleton", "2d", mine);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"!String(p_name).is_valid_ascii_identifier()\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Singleton name is not a valid identifier: '2d'.");
		// The count of 2 makes the nil reach the method as its instance argument.
		call("register_singleton", "Empty", Variant(), 2);
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[1].error, "Required object \"rp_instance\" is null.");
	}
	EXPECT_FALSE(core_engine->has_singleton("2d"));

	// Added straight to the core, so it does not count as user-created: scripts can see it in the
	// list but may not unregister it.
	core_engine->add_singleton(::Engine::Singleton("Input", mine));
	call("register_singleton", "My_Singleton", mine);
	EXPECT_EQ(call("has_singleton", "My_Singleton"), Variant(true));
	EXPECT_EQ(call("get_singleton", "My_Singleton"), Variant(mine));
	const PackedStringArray list = call("get_singleton_list");
	// Both entries point to the same object, which is allowed, because it is the name that must be
	// unique.
	ASSERT_EQ(list.size(), 2);
	EXPECT_EQ(list[1], "My_Singleton");

	Object *other = memnew(Object);
	{
		ErrorCapture errors;
		call("register_singleton", "My_Singleton", other);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"has_singleton(p_name)\" is true.");
		EXPECT_EQ(errors.errors[0].message, "Singleton already registered: 'My_Singleton'.");
		EXPECT_EQ(call("get_singleton", "My_Singleton"), Variant(mine)) << "The first registration stays.";

		call("unregister_singleton", "Input");
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[1].error, "Condition \"!::Engine::get_singleton()->is_singleton_user_created(p_name)\" is true.");
		EXPECT_EQ(errors.errors[1].message, "Attempt to remove non-user created singleton: 'Input'.");

		// A name that is not registered is reported as missing and not as non-user created, so the
		// two refusals stay distinct.
		call("unregister_singleton", "Nobody");
		ASSERT_EQ(errors.errors.size(), 3u);
		EXPECT_EQ(errors.errors[2].error, "Condition \"!has_singleton(p_name)\" is true.");
		EXPECT_EQ(errors.errors[2].message, "Attempt to remove unregistered singleton: 'Nobody'.");

		EXPECT_EQ(call("get_singleton", "Nobody").get_validated_object(), nullptr);
		ASSERT_EQ(errors.errors.size(), 4u);
		EXPECT_EQ(errors.errors[3].message, "Failed to retrieve non-existent singleton 'Nobody'.");
	}
	// Unregistering removes the name and leaves the object alone, which is why both objects are
	// still deleted by hand below.
	call("unregister_singleton", "My_Singleton");
	EXPECT_EQ(call("has_singleton", "My_Singleton"), Variant(false));
	memdelete(other);
	memdelete(mine);
}

// The registry keeps no reference: an object freed while registered must read as null, never as
// the freed address (whose slot a new object may reuse).
TEST_F(CoreBindEngineTest, AFreedSingletonReadsAsNull) {
	Object *first = memnew(Object);
	Ref<RefCounted> counted;
	counted.instantiate();
	call("register_singleton", "Gone", first);
	// The Variant made for this call holds a reference only while it lives, so afterwards the
	// local Ref is the last owner.
	call("register_singleton", "Counted", counted);
	memdelete(first);
	// Frees the object, since the registry added no reference of its own.
	counted.unref();
	Object *reuse = memnew(Object); // may take the freed slot or even the same address
	{
		ErrorCapture errors;
		const Variant gone = call("get_singleton", "Gone");
		// The value is an object that is null, not a nil Variant, so a caller testing the type
		// alone would take it for a live singleton.
		EXPECT_EQ(gone.get_type(), Variant::OBJECT);
		EXPECT_EQ(gone.get_validated_object(), nullptr);
		EXPECT_EQ(ObjectID(gone), ObjectID()) << "Not a handle on whatever took the freed place.";
		EXPECT_EQ(call("get_singleton", "Counted").get_validated_object(), nullptr);
		// One error for each of the two lookups.
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].message, "Singleton 'Gone' refers to an object that has been freed.");
	}
	EXPECT_EQ(call("has_singleton", "Gone"), Variant(true)) << "The name stays until a script removes it.";
	List<::Engine::Singleton> all;
	core_engine->get_singletons(&all);
	ASSERT_EQ(all.size(), 2);
	// The core's own listing also gives a null pointer for the dead entry, so code that walks the
	// list must check ptr.
	EXPECT_EQ(all.front()->get().ptr, nullptr);
	// An entry whose object is gone can still be removed by name.
	call("unregister_singleton", "Gone");
	call("unregister_singleton", "Counted");
	memdelete(reuse);
}

TEST_F(CoreBindEngineTest, ScriptLanguages) {
	{
		ErrorCapture errors;
		// The explicit count of 1 sends the nil as the language; without it the helper would pass
		// no argument at all.
		EXPECT_EQ(call("register_script_language", Variant(), Variant(), 1), Variant(int64_t(ERR_INVALID_PARAMETER)));
		EXPECT_EQ(call("unregister_script_language", Variant(), Variant(), 1), Variant(int64_t(ERR_INVALID_PARAMETER)));
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Required object \"rp_language\" is null.");
	}
	// Languages are counted by ScriptServer and not by this fixture, so the indices below are
	// taken relative to the count found here.
	const int before = ScriptServer::get_language_count();
	NamedLanguage *a = memnew(NamedLanguage);
	a->name = "CoreBindA";
	NamedLanguage *b = memnew(NamedLanguage);
	b->name = "CoreBindB";
	// Not registered yet, so there is nothing to remove and the result is ERR_DOES_NOT_EXIST.
	EXPECT_EQ(call("unregister_script_language", a), Variant(int64_t(ERR_DOES_NOT_EXIST)));
	EXPECT_EQ(call("register_script_language", a), Variant(int64_t(OK)));
	EXPECT_EQ(call("register_script_language", b), Variant(int64_t(OK)));
	EXPECT_EQ(call("get_script_language_count"), Variant(before + 2));
	EXPECT_EQ(call("get_script_language", before + 1), Variant(b));
	{
		ErrorCapture errors;
		// The valid indices end at before + 1, so this is the first one past the end.
		EXPECT_EQ(call("get_script_language", before + 2).get_validated_object(), nullptr);
		EXPECT_EQ(errors.errors.size(), 1u);
	}
	EXPECT_EQ(call("unregister_script_language", a), Variant(int64_t(OK)));
	// Indices are not stable: with a at before and b at before + 1, removing a moves b to before.
	// Code that removes languages while walking by index must allow for this.
	EXPECT_EQ(call("get_script_language", before), Variant(b)) << "The last language takes the freed index.";
	EXPECT_EQ(call("unregister_script_language", b), Variant(int64_t(OK)));
	const Array traces = call("capture_script_backtraces");
	EXPECT_TRUE(traces.is_typed());
	// Both languages are unregistered by now, so the server no longer lists them when they are
	// deleted.
	memdelete(a);
	memdelete(b);
}

TEST_F(CoreBindEngineTest, MethodKinds) {
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("Engine", "get_time_scale", &info, true));
	// Exact equality, so an extra flag would fail the check as well as a missing one.
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL)) << "get_time_scale is not const.";
	ASSERT_TRUE(ClassDB::get_method_info("Engine", "get_max_fps", &info, true));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	ASSERT_TRUE(ClassDB::get_method_info("Engine", "capture_script_backtraces", &info, true));
	ASSERT_EQ(info.default_arguments.size(), 1);
	EXPECT_EQ(info.default_arguments[0], Variant(false));
	// The returned array names its element class in the hint string.
	EXPECT_EQ(info.return_val.hint_string, "ScriptBacktrace");
}

} // namespace
