// Engine: the setters' rejections and clamps, the singleton registry with its error reports, the
// version dictionary, the shapes of the credit data, the print switches and the gated header lines.
#include "core/config/engine.h"

#include "core/object/object.h"
#include "core/string/print_string.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Keeps the dictionary's own key order, so comparing the result with a literal vector checks the
// order of the entries as well as their presence.
std::vector<std::string> key_list(const Dictionary &p_dictionary) {
	std::vector<std::string> keys;
	const Array array = p_dictionary.keys();
	for (int i = 0; i < array.size(); i++) {
		keys.push_back(std_string(array[i]));
	}
	return keys;
}

// Restores the process-wide switches a test changes.
class PrintSwitchGuard {
	// The member initialisers take the snapshot, so a guard has to be declared before the first
	// line of a test that changes a switch.
	bool was_ready = printing_ready.load();
	bool was_line = print_line_enabled.load();
	bool was_error = print_error_enabled.load();

public:
	// Runs on each way out of the test, including the early return of a failed ASSERT, so a
	// silenced print_line does not carry over into the tests that follow.
	~PrintSwitchGuard() {
		printing_ready = was_ready;
		print_line_enabled = was_line;
		print_error_enabled = was_error;
	}
};

} // namespace

// ---- Construction and the static pointer

TEST(EngineTest, FreshInstanceHasTheDocumentedValues) {
	Engine engine;
	EXPECT_EQ(engine.get_frames_drawn(), 0u);
	EXPECT_EQ(engine.get_frame_delay(), 0u);
	EXPECT_EQ(engine.get_frame_ticks(), 0u);
	EXPECT_EQ(engine.get_process_step(), 0.0);
	// The refusal rows of SettersRejectOrClampAsDocumented rest on this 60 and on the 8 physics
	// steps below: a refused call has to leave exactly these values.
	EXPECT_EQ(engine.get_physics_ticks_per_second(), 60);
	EXPECT_EQ(engine.get_physics_jitter_fix(), 0.5);
	EXPECT_EQ(engine.get_frames_per_second(), 1.0);
	EXPECT_EQ(engine.get_max_fps(), 0);
	EXPECT_EQ(engine.get_audio_output_latency(), 0);
	EXPECT_EQ(engine.get_time_scale(), 1.0);
	EXPECT_EQ(engine.get_physics_frames(), 0u);
	EXPECT_EQ(engine.get_max_physics_steps_per_frame(), 8);
	EXPECT_EQ(engine.get_physics_interpolation_fraction(), 0.0);
	EXPECT_FALSE(engine.is_abort_on_gpu_errors_enabled());
	EXPECT_FALSE(engine.is_gpu_validation_enabled());
	EXPECT_FALSE(engine.is_generate_spirv_debug_info_enabled());
	EXPECT_FALSE(engine.is_extra_gpu_memory_tracking_enabled());
	EXPECT_EQ(engine.get_gpu_index(), -1);
	EXPECT_EQ(engine.get_process_frames(), 0u);
	EXPECT_FALSE(engine.is_in_physics_frame());
	EXPECT_FALSE(engine.is_embedded_in_editor());
	EXPECT_TRUE(engine.is_print_header_enabled());
	EXPECT_TRUE(engine.get_write_movie_path().is_empty());
	EXPECT_TRUE(engine.get_shader_cache_path().is_empty());
	// get_singletons appends to the list it is given, so the count of 0 means something only
	// because this list starts empty.
	List<Engine::Singleton> registered;
	engine.get_singletons(&registered);
	EXPECT_EQ(registered.size(), 0);
}

TEST(EngineTest, DestructorClearsThePointerOnlyWhenItDesignatesTheInstance) {
	Engine *first = new Engine;
	EXPECT_EQ(Engine::get_singleton(), first);
	// A second instance takes the static pointer over without an error; the engine built last is
	// the one get_singleton returns.
	Engine *second = new Engine;
	EXPECT_EQ(Engine::get_singleton(), second);
	// The pointer designates the second engine by now. A destructor that cleared it
	// unconditionally would make the next check see null while an engine still exists.
	delete first;
	EXPECT_EQ(Engine::get_singleton(), second);
	delete second;
	EXPECT_EQ(Engine::get_singleton(), nullptr);
}

TEST(EngineTest, CountersAdvance) {
	Engine engine;
	// Drawn frames advance twice and the other two counters once, so a getter that returned one of
	// those in place of the drawn count would give 1 instead of 2.
	engine.increment_frames_drawn();
	engine.increment_frames_drawn();
	engine.increment_physics_frames();
	engine.increment_process_frames();
	engine.set_in_physics_frame(true);
	EXPECT_EQ(engine.get_frames_drawn(), 2u);
	EXPECT_EQ(engine.get_physics_frames(), 1u);
	EXPECT_EQ(engine.get_process_frames(), 1u);
	EXPECT_TRUE(engine.is_in_physics_frame());
}

// ---- Setters: rejections and clamps

struct SetterCase {
	const char *what;
	// Setter and getter are stored as callables, so one loop can drive setters that take different
	// argument types.
	std::function<void(Engine &)> set;
	// Every getter is widened to double to fit one table; the integers used here convert without
	// loss.
	std::function<double(const Engine &)> get;
	// For a refused call this is the value of a fresh engine, as each case runs on a new instance.
	double expected;
	const char *error; // Condition text of the expected report, or nullptr.
	// Compared only when error is set; rows that expect silence pass nullptr for both.
	const char *message;
};

TEST(EngineTest, SettersRejectOrClampAsDocumented) {
	// The reports quote the source text of the failed condition, parameter name included, so
	// renaming p_ips or p_max_physics_steps in the engine changes the text these strings must
	// match.
	const char *ticks_error = "Condition \"p_ips <= 0\" is true.";
	const char *ticks_message = "Engine iterations per second must be greater than 0.";
	const char *steps_error = "Condition \"p_max_physics_steps <= 0\" is true.";
	const char *steps_message = "Maximum number of physics steps per frame must be greater than 0.";
	auto ticks = [](const Engine &e) { return double(e.get_physics_ticks_per_second()); };
	auto steps = [](const Engine &e) { return double(e.get_max_physics_steps_per_frame()); };
	auto fps = [](const Engine &e) { return double(e.get_max_fps()); };
	auto latency = [](const Engine &e) { return double(e.get_audio_output_latency()); };
	auto jitter = [](const Engine &e) { return e.get_physics_jitter_fix(); };
	auto scale = [](const Engine &e) { return e.get_time_scale(); };

	// The rows show three policies. Ticks and steps of 0 or less are refused with an error and the
	// old value stays: -5 ticks leaves 60. Maximum fps, latency and jitter are clamped silently:
	// -3 fps becomes 0, a latency of -7 or 0 becomes 1, a jitter of -0.1 becomes 0. Time scale is
	// stored as given, even -2.5. The NaN row needs its own care in the setter: NaN compares false
	// with everything, so a plain "less than 0" test would let it through.
	const std::vector<SetterCase> cases = {
		{ "ticks 0", [](Engine &e) { e.set_physics_ticks_per_second(0); }, ticks, 60, ticks_error, ticks_message },
		{ "ticks -5", [](Engine &e) { e.set_physics_ticks_per_second(-5); }, ticks, 60, ticks_error, ticks_message },
		{ "ticks 1", [](Engine &e) { e.set_physics_ticks_per_second(1); }, ticks, 1, nullptr, nullptr },
		{ "ticks 240", [](Engine &e) { e.set_physics_ticks_per_second(240); }, ticks, 240, nullptr, nullptr },
		{ "steps 0", [](Engine &e) { e.set_max_physics_steps_per_frame(0); }, steps, 8, steps_error, steps_message },
		{ "steps -1", [](Engine &e) { e.set_max_physics_steps_per_frame(-1); }, steps, 8, steps_error, steps_message },
		{ "steps 1", [](Engine &e) { e.set_max_physics_steps_per_frame(1); }, steps, 1, nullptr, nullptr },
		{ "max fps -3", [](Engine &e) { e.set_max_fps(-3); }, fps, 0, nullptr, nullptr },
		{ "max fps 0", [](Engine &e) { e.set_max_fps(0); }, fps, 0, nullptr, nullptr },
		{ "max fps 1", [](Engine &e) { e.set_max_fps(1); }, fps, 1, nullptr, nullptr },
		{ "max fps 144", [](Engine &e) { e.set_max_fps(144); }, fps, 144, nullptr, nullptr },
		{ "latency -7", [](Engine &e) { e.set_audio_output_latency(-7); }, latency, 1, nullptr, nullptr },
		{ "latency 0", [](Engine &e) { e.set_audio_output_latency(0); }, latency, 1, nullptr, nullptr },
		{ "latency 1", [](Engine &e) { e.set_audio_output_latency(1); }, latency, 1, nullptr, nullptr },
		{ "latency 2", [](Engine &e) { e.set_audio_output_latency(2); }, latency, 2, nullptr, nullptr },
		{ "latency 15", [](Engine &e) { e.set_audio_output_latency(15); }, latency, 15, nullptr, nullptr },
		{ "jitter -0.1", [](Engine &e) { e.set_physics_jitter_fix(-0.1); }, jitter, 0, nullptr, nullptr },
		{ "jitter NaN", [](Engine &e) { e.set_physics_jitter_fix(std::nan("")); }, jitter, 0, nullptr, nullptr },
		{ "jitter 0", [](Engine &e) { e.set_physics_jitter_fix(0); }, jitter, 0, nullptr, nullptr },
		{ "jitter 5", [](Engine &e) { e.set_physics_jitter_fix(5.0); }, jitter, 5.0, nullptr, nullptr },
		{ "time scale 0", [](Engine &e) { e.set_time_scale(0); }, scale, 0, nullptr, nullptr },
		{ "time scale -2.5", [](Engine &e) { e.set_time_scale(-2.5); }, scale, -2.5, nullptr, nullptr },
		{ "time scale 3", [](Engine &e) { e.set_time_scale(3); }, scale, 3, nullptr, nullptr },
	};

	for (const SetterCase &c : cases) {
		SCOPED_TRACE(c.what);
		// A new engine per row keeps the rows independent: without it, "steps 0" would be measured
		// against whatever an earlier row had stored.
		Engine engine;
		// Created before the setter runs and anew for each row, so the error count below belongs
		// to this one call.
		ErrorCapture capture;
		c.set(engine);
		// Exact equality is enough: the expected values are whole numbers or -2.5, which a double
		// holds exactly. A stored NaN would fail here, since it equals nothing.
		EXPECT_EQ(c.get(engine), c.expected);
		if (c.error) {
			// ASSERT leaves the test when the count is wrong, so errors[0] is not read from an
			// empty list.
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].error, c.error);
			EXPECT_EQ(capture.errors[0].message, c.message);
			EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_ERROR);
		} else {
			// A clamp has to be silent; a correct value with a report beside it still fails the
			// row.
			EXPECT_TRUE(capture.errors.empty());
		}
	}
}

TEST(EngineTest, PlainStoresKeepTheirValues) {
	Engine engine;
	// Each value differs from that of a fresh engine, for example GPU index 2 against -1 and 59.5
	// frames per second against 1.0, so a setter that did nothing would be noticed.
	engine.set_frame_delay(17);
	engine.set_embedded_in_editor(true);
	engine.set_write_movie_path("/tmp/movie.avi");
	engine.set_gpu_index(2);
	engine.set_gpu_validation_enabled(true);
	engine.set_generate_spirv_debug_info_enabled(true);
	engine.set_frames_per_second(59.5);
	engine.set_process_step(0.016);
	engine.set_frame_ticks(123456);
	engine.set_physics_interpolation_fraction(0.25);
	EXPECT_EQ(engine.get_frame_delay(), 17u);
	EXPECT_TRUE(engine.is_embedded_in_editor());
	EXPECT_EQ(engine.get_write_movie_path(), "/tmp/movie.avi");
	EXPECT_EQ(engine.get_gpu_index(), 2);
	EXPECT_TRUE(engine.is_gpu_validation_enabled());
	EXPECT_TRUE(engine.is_generate_spirv_debug_info_enabled());
	EXPECT_EQ(engine.get_frames_per_second(), 59.5);
	// 0.016 has no exact binary form, but both sides start from the same double literal. The check
	// holds as long as the value is not narrowed to float on the way.
	EXPECT_EQ(engine.get_process_step(), 0.016);
	EXPECT_EQ(engine.get_frame_ticks(), 123456u);
	EXPECT_EQ(engine.get_physics_interpolation_fraction(), 0.25);
}

// ---- Singleton registry

class EngineSingletonTest : public ObjectLeakCheckTest {
protected:
	// A member of the fixture, so it is built before SetUp and destroyed after TearDown. Entries a
	// test leaves registered point at freed objects by then and must not be used any more.
	Engine engine;
	Object *first = nullptr;
	Object *second = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		// The objects are made after the base set-up and freed before the base tear-down, so their
		// whole life lies between those two calls.
		first = memnew(Object);
		second = memnew(Object);
	}
	void TearDown() override {
		// The fixture owns both objects, registered or not. If the engine deleted what it
		// registers or removes, this would delete them a second time.
		memdelete(first);
		memdelete(second);
		ObjectLeakCheckTest::TearDown();
	}

	// Lists the names in registration order. A new list is made on each call because
	// get_singletons adds to what it finds.
	std::vector<std::string> registered_names() const {
		List<Engine::Singleton> list;
		engine.get_singletons(&list);
		std::vector<std::string> names;
		for (const Engine::Singleton &s : list) {
			names.push_back(std_string(String(s.name)));
		}
		return names;
	}
};

TEST_F(EngineSingletonTest, RegistrationIsFoundByNameAndListedInOrder) {
	engine.add_singleton(Engine::Singleton("Alpha", first, "Object"));
	// Registered without a class name, to show that the third argument can be left out.
	engine.add_singleton(Engine::Singleton("Beta", second));
	EXPECT_TRUE(engine.has_singleton("Alpha"));
	EXPECT_EQ(engine.get_singleton_object("Alpha"), first);
	EXPECT_EQ(engine.get_singleton_object("Beta"), second);
	EXPECT_EQ(registered_names(), (std::vector<std::string>{ "Alpha", "Beta" }));

	List<Engine::Singleton> list;
	// Stands for content the caller already had; it must survive the call and stay in front.
	list.push_back(Engine::Singleton("Existing"));
	engine.get_singletons(&list);
	ASSERT_EQ(list.size(), 3); // Appended after what the list held.
	// The list now reads Existing, Alpha, Beta, so the entry after the front is Alpha.
	const Engine::Singleton &alpha = list.front()->get_next()->get();
	EXPECT_EQ(alpha.name, StringName("Alpha"));
	EXPECT_EQ(alpha.ptr, first);
	EXPECT_EQ(alpha.class_name, StringName("Object"));
	EXPECT_FALSE(alpha.user_created);
	EXPECT_FALSE(alpha.editor_only);
}

TEST_F(EngineSingletonTest, DuplicateNameIsRejectedAndKeepsTheFirstObject) {
	engine.add_singleton(Engine::Singleton("Alpha", first));
	// Started after the first registration, so the one report counted below can only come from the
	// second.
	ErrorCapture capture;
	engine.add_singleton(Engine::Singleton("Alpha", second));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"singleton_ptrs.has(p_singleton.name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Can't register singleton 'Alpha' because it already exists.");
	// The lookup by name and the listing are checked separately: the refused entry must show up in
	// neither.
	EXPECT_EQ(engine.get_singleton_object("Alpha"), first);
	EXPECT_EQ(registered_names(), (std::vector<std::string>{ "Alpha" }));
}

TEST_F(EngineSingletonTest, MissingNamesReportExceptInHasSingleton) {
	// One capture spans the whole test, so the expected count rises by one with each failing call:
	// 1 for the object lookup, 2 and 3 for the flag queries, 4 for the removal.
	ErrorCapture capture;
	EXPECT_FALSE(engine.has_singleton("Nobody"));
	EXPECT_TRUE(capture.errors.empty());

	EXPECT_EQ(engine.get_singleton_object("Nobody"), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!E\" is true. Returning: nullptr");
	EXPECT_EQ(capture.errors[0].message, "Failed to retrieve non-existent singleton 'Nobody'.");

	// Both flag getters check the same condition and give no message of their own, so one string
	// serves for both.
	const std::string flag_error = "Condition \"!singleton_ptrs.has(p_name)\" is true. Returning: false";
	EXPECT_FALSE(engine.is_singleton_user_created("Nobody"));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[1].error, flag_error);
	EXPECT_EQ(capture.errors[1].message, "");
	EXPECT_FALSE(engine.is_singleton_editor_only("Nobody"));
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[2].error, flag_error);

	engine.remove_singleton("Nobody");
	ASSERT_EQ(capture.errors.size(), 4u);
	// The condition is the one the flag getters test, but without the "Returning" part, as
	// remove_singleton has no value to give back.
	EXPECT_EQ(capture.errors[3].error, "Condition \"!singleton_ptrs.has(p_name)\" is true.");
}

TEST_F(EngineSingletonTest, FlagsAreReadFromTheRegistration) {
	// Each entry has just one of the two flags, so a getter that read the wrong one would answer
	// true where false is expected.
	Engine::Singleton by_script("ByScript", first);
	by_script.user_created = true;
	Engine::Singleton editor("EditorOnly", second);
	editor.editor_only = true;
	// The flags are set before this call: they are read back as they stood at registration, and no
	// setter on the engine is used for them.
	engine.add_singleton(by_script);
	engine.add_singleton(editor);

	ErrorCapture capture;
	EXPECT_TRUE(engine.is_singleton_user_created("ByScript"));
	EXPECT_FALSE(engine.is_singleton_editor_only("ByScript"));
	EXPECT_FALSE(engine.is_singleton_user_created("EditorOnly"));
	EXPECT_TRUE(engine.is_singleton_editor_only("EditorOnly"));
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(EngineSingletonTest, RemovalForgetsTheNameButLeavesTheObject) {
	engine.add_singleton(Engine::Singleton("Alpha", first));
	engine.add_singleton(Engine::Singleton("Beta", second));
	// Taken while the object is surely alive. Looking the id up later shows whether the object
	// still exists without following a pointer that might be stale.
	const ObjectID id = first->get_instance_id();

	engine.remove_singleton("Alpha");
	EXPECT_FALSE(engine.has_singleton("Alpha"));
	EXPECT_EQ(registered_names(), (std::vector<std::string>{ "Beta" }));
	EXPECT_EQ(ObjectDB::get_instance(id), first);

	// The name can be registered again afterwards.
	engine.add_singleton(Engine::Singleton("Alpha", second));
	EXPECT_EQ(engine.get_singleton_object("Alpha"), second);
	// A name registered again goes to the end of the list and does not get its former place back,
	// hence Beta before Alpha.
	EXPECT_EQ(registered_names(), (std::vector<std::string>{ "Beta", "Alpha" }));
}

// ---- Build information

TEST(EngineTest, VersionInfoHasTheDocumentedEntriesInOrder) {
	Engine engine;
	const Dictionary info = engine.get_version_info();
	// The comparison includes the order, so a new entry or a swapped pair has to be repeated here.
	EXPECT_EQ(key_list(info), (std::vector<std::string>{ "major", "minor", "patch", "hex", "status", "build", "hash", "timestamp", "string" }));
	EXPECT_EQ(info["major"], Variant(4));
	EXPECT_EQ(info["minor"], Variant(7));
	EXPECT_EQ(info["patch"], Variant(2));
	// One byte per part: 4 in bits 16 to 23, 7 in bits 8 to 15 and 2 in the lowest byte. It
	// changes together with the three numbers above and with the "string" entry.
	EXPECT_EQ(info["hex"], Variant(0x040702));
	EXPECT_EQ(info["status"], Variant("stable"));
	EXPECT_EQ(info["build"], Variant("custom_build"));
	EXPECT_EQ(info["string"], Variant("4.7.2-stable (custom_build)"));
	// The types are checked on their own, so the test does not depend on how Variant compares
	// numbers of different types.
	EXPECT_EQ(info["major"].get_type(), Variant::INT);
	EXPECT_EQ(info["timestamp"].get_type(), Variant::INT);

	// The revision comes from the build: a full commit hash with its time, or "unknown".
	const std::string hash = std_string(info["hash"]);
	const int64_t timestamp = info["timestamp"];
	if (hash == "unknown") {
		// The two entries go together: without a known revision there is no time either, and 0
		// stands for that.
		EXPECT_EQ(timestamp, 0);
	} else {
		EXPECT_EQ(hash.size(), 40u) << hash;
		// npos means that no character outside the lower-case hexadecimal digits was found;
		// together with the length of 40 this is the form of a full SHA-1 commit hash.
		EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
		EXPECT_GT(timestamp, 1577836800); // Later than 2020-01-01.
	}
}

TEST(EngineTest, VersionStringLeavesOutAZeroPatch) {
	struct Case {
		int major, minor, patch;
		const char *status, *build, *expected;
	};
	// Only a zero patch is dropped: 4, 7, 0 gives "4.7", while 1, 0, 0 keeps its zero minor part
	// and gives "1.0". The last row has parts of two digits.
	const Case cases[] = {
		{ 4, 7, 2, "stable", "custom_build", "4.7.2-stable (custom_build)" },
		{ 4, 7, 0, "stable", "custom_build", "4.7-stable (custom_build)" },
		{ 1, 0, 0, "beta", "ci", "1.0-beta (ci)" },
		{ 10, 12, 13, "rc", "official", "10.12.13-rc (official)" },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(Engine::make_version_string(c.major, c.minor, c.patch, c.status, c.build), c.expected);
	}
}

TEST(EngineTest, ArchitectureIsX86_64) {
	Engine engine;
	// The expected name is fixed, so this test passes only where the engine is built for that
	// processor family.
	EXPECT_EQ(engine.get_architecture_name(), "x86_64");
}

TEST(EngineTest, AuthorAndDonorInfoHaveTheirGroupsInOrder) {
	Engine engine;
	const Dictionary authors = engine.get_author_info();
	EXPECT_EQ(key_list(authors), (std::vector<std::string>{ "lead_developers", "project_managers", "founders", "developers" }));
	const Dictionary donors = engine.get_donor_info();
	EXPECT_EQ(key_list(donors), (std::vector<std::string>{ "patrons", "platinum_sponsors", "gold_sponsors", "silver_sponsors", "diamond_members", "titanium_members", "platinum_members", "gold_members" }));

	for (const Dictionary &groups : { authors, donors }) {
		const Array keys = groups.keys();
		for (int i = 0; i < keys.size(); i++) {
			SCOPED_TRACE(std_string(keys[i]));
			// Every group has to be an array, but it may be empty: the inner loop then runs zero
			// times and the group passes.
			ASSERT_EQ(groups[keys[i]].get_type(), Variant::ARRAY);
			const Array names = groups[keys[i]];
			for (int j = 0; j < names.size(); j++) {
				ASSERT_EQ(names[j].get_type(), Variant::STRING);
				EXPECT_FALSE(String(names[j]).is_empty());
			}
		}
	}
	// The engine is credited to its developers.
	const Array leads = authors["lead_developers"];
	// The search is for the whole entry, so the credit has to be spelled exactly like this.
	EXPECT_TRUE(leads.has(Variant("Zunar developers")));
}

TEST(EngineTest, CopyrightInfoIsATypedListOfComponentsWithKnownLicences) {
	Engine engine;
	const Array components = engine.get_copyright_info();
	// Checked before the element type is read, since an untyped array has no element type to
	// compare.
	ASSERT_TRUE(components.is_typed());
	EXPECT_EQ(components.get_typed_builtin(), uint32_t(Variant::DICTIONARY));
	ASSERT_GT(components.size(), 1);

	const Dictionary licenses = engine.get_license_info();
	std::vector<std::string> names;
	// Collected while the parts are walked, for the check in the opposite direction at the end: a
	// licence text that no part uses is an error too.
	std::vector<std::string> used_licenses;
	for (int i = 0; i < components.size(); i++) {
		const Dictionary component = components[i];
		EXPECT_EQ(key_list(component), (std::vector<std::string>{ "name", "parts" }));
		const std::string name = std_string(component["name"]);
		SCOPED_TRACE(name);
		EXPECT_FALSE(name.empty());
		names.push_back(name);

		ASSERT_EQ(component["parts"].get_type(), Variant::ARRAY);
		const Array parts = component["parts"];
		// An ASSERT, because a component without parts would skip the inner loop and so pass
		// unchecked.
		ASSERT_GT(parts.size(), 0);
		for (int j = 0; j < parts.size(); j++) {
			const Dictionary part = parts[j];
			EXPECT_EQ(key_list(part), (std::vector<std::string>{ "files", "copyright", "license" }));
			for (const char *list_key : { "files", "copyright" }) {
				ASSERT_EQ(part[list_key].get_type(), Variant::ARRAY);
				const Array entries = part[list_key];
				EXPECT_GT(entries.size(), 0) << list_key;
				for (int k = 0; k < entries.size(); k++) {
					EXPECT_EQ(entries[k].get_type(), Variant::STRING);
				}
			}
			ASSERT_EQ(part["license"].get_type(), Variant::STRING);
			// The licence string is looked up as a whole, so a part that named two licences in one
			// expression would need an entry under that very expression.
			EXPECT_TRUE(licenses.has(part["license"])) << std_string(part["license"]) << " has no licence text";
			used_licenses.push_back(std_string(part["license"]));
		}
	}
	// The engine itself comes first; LicenseTextIsTheEnginesOwn relies on this when it takes
	// component 0.
	EXPECT_EQ(names.front(), "Zunar Engine");
	std::vector<std::string> sorted = names;
	std::sort(sorted.begin(), sorted.end());
	// Sorting puts equal names side by side, and adjacent_find returns the end only when no two
	// neighbours are equal.
	EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "component names repeat";

	// Every licence text belongs to some component, and none is empty.
	const Array license_names = licenses.keys();
	for (int i = 0; i < license_names.size(); i++) {
		const std::string license = std_string(license_names[i]);
		// With the check on each part above, this ties the two tables together in both directions:
		// no part without a text and no text without a part.
		EXPECT_NE(std::find(used_licenses.begin(), used_licenses.end(), license), used_licenses.end()) << license;
		EXPECT_GT(String(licenses[license_names[i]]).length(), 100) << license;
	}
}

TEST(EngineTest, ComponentsNameTheLibrariesTheProgramLinks) {
	Engine engine;
	const Array components = engine.get_copyright_info();
	std::vector<std::string> names;
	for (int i = 0; i < components.size(); i++) {
		names.push_back(std_string(Dictionary(components[i])["name"]));
	}
	for (const char *library : { "zlib", "minizip", "Mbed TLS", "Clipper", "PCRE2", "ALSA library" }) {
		EXPECT_NE(std::find(names.begin(), names.end(), library), names.end()) << library;
	}
}

TEST(EngineTest, EachCallBuildsAFreshValue) {
	Engine engine;
	Dictionary version = engine.get_version_info();
	// If the engine handed out a dictionary it keeps, this 99 would come back from the next call
	// instead of 4.
	version["major"] = 99;
	EXPECT_EQ(engine.get_version_info()["major"], Variant(4));
	Array components = engine.get_copyright_info();
	components.clear();
	EXPECT_GT(engine.get_copyright_info().size(), 0);
}

TEST(EngineTest, LicenseTextIsTheEnginesOwn) {
	Engine engine;
	const String text = engine.get_license_text();
	EXPECT_TRUE(text.begins_with("Copyright (c) Zunar developers.")) << std_string(text);
	EXPECT_NE(text.find("Permission is hereby granted"), -1);

	// It is the licence the copyright list gives the engine itself.
	const Dictionary engine_component = engine.get_copyright_info()[0];
	// Only the first part of the engine's component is used; its licence string is the key into
	// the licence table.
	const Dictionary engine_part = Array(engine_component["parts"])[0];
	const String engine_license = engine.get_license_info()[engine_part["license"]];
	EXPECT_FALSE(engine_license.is_empty());
	EXPECT_NE(text.find(engine_license), -1);
}

// ---- Print switches and header lines

TEST(EngineTest, PrintSwitchesAreTheProcessWideOnes) {
	// Declared before the engine, so it is destroyed after it and has the last word on the
	// switches.
	PrintSwitchGuard guard;
	Engine engine;
	printing_ready = false; // Straight to the C streams, so stdout can be captured.

	engine.set_print_to_stdout(false);
	EXPECT_FALSE(print_line_enabled.load());
	EXPECT_FALSE(engine.is_printing_to_stdout());
	// Google Test allows one capture of stdout at a time, so each of these must be ended by
	// GetCapturedStdout before the next begins.
	testing::internal::CaptureStdout();
	print_line("silenced");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

	engine.set_print_to_stdout(true);
	EXPECT_TRUE(print_line_enabled.load());
	testing::internal::CaptureStdout();
	print_line("shown");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");

	engine.set_print_error_messages(false);
	EXPECT_FALSE(print_error_enabled.load());
	EXPECT_FALSE(engine.is_printing_error_messages());
	// Written to the global directly, past the setter: the getter must then answer true, which
	// shows that the engine reads the shared switch and keeps no copy.
	print_error_enabled = true;
	EXPECT_TRUE(engine.is_printing_error_messages());
}

TEST(EngineTest, HeaderLinesArePrintedOnlyWhileEnabled) {
	PrintSwitchGuard guard;
	Engine engine;
	printing_ready = false;

	testing::internal::CaptureStdout();
	engine.print_header("Zunar Engine header");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Zunar Engine header\n");

	testing::internal::CaptureStdout();
	engine.print_header_rich("[b]bold[/b]");
	const std::string rich = testing::internal::GetCapturedStdout();
	// The expected text comes from the same converter, so the test does not pin down the escape
	// codes. The next check covers what this one cannot: a converter that returned the tags
	// unchanged would satisfy the comparison.
	EXPECT_EQ(rich, std_string(rich_text_to_ansi("[b]bold[/b]")) + "\n");
	EXPECT_EQ(rich.find("[b]"), std::string::npos);

	// One switch governs both the plain and the rich form, so a single capture around the two
	// calls has to stay empty.
	engine.set_print_header(false);
	testing::internal::CaptureStdout();
	engine.print_header("hidden");
	engine.print_header_rich("[b]hidden[/b]");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
