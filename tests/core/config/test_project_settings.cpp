// The project settings store: definition, assignment with its side tables, feature overrides
// on this platform, the once-per-flush change signal, cached reads (also across threads),
// property info and listing, upgrades from older files, autoloads, global groups and paths.

#include "core/config/project_settings.h"
#include "core/io/dir_access.h"
#include "core/object/class_db.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/dir_access_unix.h"

#include "tests/core/config/project_settings_test_support.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts settings_changed emissions and records what the store reports during them.
class SettingsListener : public Object {
	ZCLASS(SettingsListener, Object);

public:
	// Left to grow over the listener's life, so tests compare running totals: 1 after the first
	// announcement, 2 after the second.
	int calls = 0;
	PackedStringArray names_seen;
	// Overwritten on each call, so it describes the latest announcement only.
	bool group_seen = false;

	// Has to ask the store from inside the signal: the list of changed names is emptied once the
	// announcement is over, so reading it after the flush would give nothing.
	void on_settings_changed() {
		calls++;
		names_seen = ProjectSettings::get_singleton()->get_changed_settings();
		group_seen = ProjectSettings::get_singleton()->check_changed_settings_in_group("test/signal/");
	}
};

// Counts exact matches and ignores other reports, so a test can count one text in a capture that
// also holds others.
int count_messages(const ErrorCapture &p_capture, const std::string &p_message) {
	int count = 0;
	for (const CapturedError &e : p_capture.errors) {
		// A report with a message carries the condition as its error; a plain report only the error.
		const std::string &shown = e.message.empty() ? e.error : e.message;
		count += shown == p_message ? 1 : 0;
	}
	return count;
}

// Both fields must match within the same report; pass an empty message for a report that has none.
bool has_report(const ErrorCapture &p_capture, const std::string &p_error, const std::string &p_message) {
	for (const CapturedError &e : p_capture.errors) {
		if (e.error == p_error && e.message == p_message) {
			return true;
		}
	}
	return false;
}

// A script-style call by method name.
Variant call_method(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args) {
	// Arguments the caller leaves out are simply absent from this array, which is how the tests
	// reach a method's default values.
	Array args;
	for (const Variant &arg : p_args) {
		args.push_back(arg);
	}
	return p_object->callv(p_method, args);
}

class ProjectSettingsTest : public ProjectSettingsFixture {
protected:
	// Gives the highest order below the custom base, or -1 when there is none, so adding 1 names
	// the next free built-in order. Searching for it keeps the tests independent of how many
	// settings the store defines when it starts.
	int max_builtin_order() const {
		int highest = -1;
		for (const KeyValue<StringName, ProjectSettings::VariantContainer> &entry : settings->get_props()) {
			if (entry.value.order < ProjectSettings::CUSTOM_ORDER_BASE && entry.value.order > highest) {
				highest = entry.value.order;
			}
		}
		return highest;
	}

	// Looks the record up anew on each call, so it shows the flags as the latest definition left
	// them. The setting has to exist.
	const ProjectSettings::VariantContainer &record(const char *p_name) const {
		return settings->get_props()[StringName(p_name)];
	}
};

// ---- Definition

TEST_F(ProjectSettingsTest, DefineGlobalStoresDefaultKeepsExistingValueAndReplacesFlags) {
	// Read before the definition; afterwards the new setting would itself be the highest.
	const int next_builtin = max_builtin_order() + 1;

	EXPECT_EQ(ProjectSettings::define_global("test/define/a", 5, true, false, true, true), Variant(5));
	EXPECT_EQ(settings->get_setting("test/define/a"), Variant(5));
	EXPECT_EQ(record("test/define/a").initial_value, Variant(5));
	EXPECT_EQ(settings->get_order("test/define/a"), next_builtin);
	EXPECT_TRUE(record("test/define/a").restart_if_changed);
	EXPECT_TRUE(record("test/define/a").basic);
	EXPECT_TRUE(record("test/define/a").internal);

	// A value from the project (a plain set) wins over the default; a second definition keeps the
	// first built-in order, replaces the initial value and clears the flags it no longer passes.
	settings->set_setting("test/define/a", 9);
	// The return value is the value in force, 9, not the new default of 6, which goes only into
	// the initial value checked below.
	EXPECT_EQ(ProjectSettings::define_global("test/define/a", 6, false, false, false, false), Variant(9));
	EXPECT_EQ(settings->get_setting("test/define/a"), Variant(9));
	EXPECT_EQ(record("test/define/a").initial_value, Variant(6));
	EXPECT_EQ(settings->get_order("test/define/a"), next_builtin);
	EXPECT_FALSE(record("test/define/a").restart_if_changed);
	EXPECT_FALSE(record("test/define/a").basic);
	EXPECT_FALSE(record("test/define/a").internal);

	// Plain sets number from the custom base upward in creation order; a definition moves such a
	// setting to the next built-in order.
	settings->set_setting("test/define/plain1", 1);
	settings->set_setting("test/define/plain2", 2);
	const int plain1 = settings->get_order("test/define/plain1");
	EXPECT_GE(plain1, ProjectSettings::CUSTOM_ORDER_BASE);
	EXPECT_EQ(settings->get_order("test/define/plain2"), plain1 + 1);
	ProjectSettings::define_global("test/define/plain2", 0, false, false, false, false);
	// The first built-in order after the search went to test/define/a and stayed with it, so the
	// next definition gets the one after that.
	EXPECT_EQ(settings->get_order("test/define/plain2"), next_builtin + 1);
}

TEST_F(ProjectSettingsTest, DefineGlobalReturnsTheApplicableOverride) {
	// The overrides exist before their base does, as when a project file is read ahead of the
	// definition.
	settings->set_setting("test/define/o.pc", "pc value");
	settings->set_setting("test/define/w.windows", "windows value");
	EXPECT_EQ(ProjectSettings::define_global("test/define/o", "default", false, false, false, false), Variant("pc value"));
	// The definition answers with the override that applies on this system, but the base key still
	// stores the plain default. Code that reads the raw setting later therefore sees a different
	// value.
	EXPECT_EQ(settings->get_setting("test/define/o"), Variant("default"));
	EXPECT_EQ(ProjectSettings::define_global("test/define/w", "default", false, false, false, false), Variant("default"));
}

TEST_F(ProjectSettingsTest, DefineGlobalWithNullDefaultStoresNothingAndReportsEachStep) {
	ErrorCapture capture;
	// Assigning null means removal, so a null default leaves no record behind. The steps that
	// follow each look for that record, and each reports that it is missing.
	EXPECT_EQ(ProjectSettings::define_global("test/define/null", Variant(), true, true, true, true), Variant());
	EXPECT_FALSE(settings->has_setting("test/define/null"));
	EXPECT_TRUE(has_report(capture, "Property not found: 'test/define/null'.", ""));
	// Initial value, built-in order, basic, restart, documentation mark and internal.
	EXPECT_EQ(count_messages(capture, "Request for nonexistent project setting: 'test/define/null'."), 6);
	// count_messages compares only the message when there is one, so the condition behind it is
	// checked here.
	EXPECT_TRUE(has_report(capture, "Condition \"!props.has(p_name)\" is true.", "Request for nonexistent project setting: 'test/define/null'."));
}

TEST_F(ProjectSettingsTest, DefineGlobalWithInfoRecordsThePropertyInfo) {
	const PropertyInfo info(Variant::INT, "test/define/ranged", PROPERTY_HINT_RANGE, "1,10,1");
	// The name inside the property info doubles as the key of the setting, so no separate name is
	// passed.
	EXPECT_EQ(ProjectSettings::define_global_with_info(info, 3, false, false, false, false), Variant(3));
	ASSERT_TRUE(settings->get_custom_property_info().has("test/define/ranged"));
	EXPECT_EQ(settings->get_custom_property_info()["test/define/ranged"].hint, PROPERTY_HINT_RANGE);
	EXPECT_EQ(settings->get_custom_property_info()["test/define/ranged"].hint_string, "1,10,1");
}

TEST_F(ProjectSettingsTest, MetadataOperationsOnMissingSettingsReportAndChangeNothing) {
	ErrorCapture capture;
	settings->set_order("test/missing", 3);
	settings->set_initial_value("test/missing", 1);
	settings->set_as_basic("test/missing", true);
	settings->set_as_internal("test/missing", true);
	settings->set_restart_if_changed("test/missing", true);
	settings->clear("test/missing");
	EXPECT_EQ(settings->get_order("test/missing"), -1);
	// One report for each of the five setters, one for clear and one for get_order, which makes 7.
	// get_order also has to return something and answers -1.
	EXPECT_EQ(count_messages(capture, "Request for nonexistent project setting: 'test/missing'."), 7);
	EXPECT_FALSE(settings->has_setting("test/missing"));

	// Emptied so that the next check cannot be met by one of the seven reports above.
	capture.errors.clear();
	settings->set_custom_property_info(PropertyInfo(Variant::INT, "test/missing"));
	EXPECT_EQ(capture.last_error(), "Condition \"!props.has(prop_name)\" is true.");
	EXPECT_FALSE(settings->get_custom_property_info().has("test/missing"));
}

// ---- Feature overrides

TEST_F(ProjectSettingsTest, FeatureOverridesFollowThePlatformTags) {
	// A suffix can carry several tags divided by dots, and one that holds is enough: ".windows.pc"
	// applies through "pc", while neither tag of ".windows.mobile" holds here and the base value
	// stays.
	const struct {
		const char *override_suffix;
		bool applies;
	} cases[] = {
		{ ".pc", true },
		{ ".linux", true },
		{ ".windows", false },
		{ ".windows.pc", true }, // Either tag is enough.
		{ ".windows. linux ", true }, // Tags are stripped of surrounding blanks.
		{ ".windows.mobile", false },
		{ ".64", true },
	};
	int index = 0;
	for (const auto &c : cases) {
		// Each row gets its own base key, case0 to case6. With a shared key, the ".pc" override of
		// the first row would still be there and answer for the later ones.
		const String base = "test/feature/case" + itos(index++);
		settings->set_setting(base, "base");
		settings->set_setting(base + c.override_suffix, "override");
		EXPECT_EQ(settings->get_setting_with_override(base), Variant(c.applies ? "override" : "base")) << c.override_suffix;
		// The raw read ignores overrides.
		EXPECT_EQ(settings->get_setting(base), Variant("base")) << c.override_suffix;
	}
}

TEST_F(ProjectSettingsTest, FirstAssignedOverrideWinsAndBaseMayBeMissing) {
	settings->set_setting("test/feature/both.linux", "linux");
	settings->set_setting("test/feature/both.pc", "pc");
	// Both tags hold on this system, so the order of assignment decides, not how specific a tag
	// is: "linux" was set first.
	EXPECT_EQ(settings->get_setting_with_override("test/feature/both"), Variant("linux"));

	// The global read macro follows overrides too, unlike get_setting.
	EXPECT_EQ(GLOBAL_GET("test/feature/both"), Variant("linux"));

	// No base key: the override still answers where its tag holds.
	settings->set_setting("test/feature/nobase.pc", 7);
	EXPECT_EQ(settings->get_setting_with_override("test/feature/nobase"), Variant(7));
	settings->set_setting("test/feature/other.windows", 8);
	ErrorCapture capture;
	// An override exists, but its tag does not hold and there is no base to fall back on. The
	// answer is null with a warning, not an error.
	EXPECT_EQ(settings->get_setting_with_override("test/feature/other"), Variant());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "Property not found: 'test/feature/other'.");
}

TEST_F(ProjectSettingsTest, CustomFeatureListMatchesLowerCasedTags) {
	settings->set_setting("test/custom/a", "base");
	// The tag in a key is lower-cased when it is stored, but the features a caller passes are
	// compared as they are. So "mobile" finds this override and "Mobile" does not, which the first
	// two rows below show.
	settings->set_setting("test/custom/a.Mobile", "mobile");
	settings->set_setting("test/custom/b", "base");
	settings->set_setting("test/custom/b.mobile", "mobile");

	const struct {
		const char *name;
		const char *feature;
		const char *expected;
	} cases[] = {
		{ "test/custom/a", "mobile", "mobile" },
		{ "test/custom/a", "Mobile", "base" },
		{ "test/custom/b", "Mobile", "base" },
		{ "test/custom/b", "mobile", "mobile" },
		{ "test/custom/b", "pc", "base" }, // The platform's own tags play no part.
	};
	for (const auto &c : cases) {
		Vector<String> features;
		features.push_back(c.feature);
		EXPECT_EQ(settings->get_setting_with_override_and_custom_features(c.name, features), Variant(c.expected)) << c.name << " " << c.feature;
	}

	ErrorCapture capture;
	EXPECT_EQ(settings->get_setting_with_override_and_custom_features("test/custom/none", Vector<String>()), Variant());
	// With no base and an empty feature list nothing can match. The wording differs from that of
	// the plain override read, which puts the name in quotes.
	EXPECT_EQ(capture.last_error(), "Property not found: test/custom/none");
}

TEST_F(ProjectSettingsTest, CustomFeaturesKeyAddsTagsOnly) {
	// The list is split at the commas and empty pieces are kept, so "x,,y" yields the three tags
	// "x", "" and "y".
	settings->set_setting("_custom_features", "x,,y");
	EXPECT_TRUE(settings->has_custom_feature_tag("x"));
	EXPECT_TRUE(settings->has_custom_feature_tag("y"));
	EXPECT_TRUE(settings->has_custom_feature_tag(""));
	EXPECT_FALSE(settings->has_custom_feature_tag("x,,y"));
	// The key is consumed as an instruction and does not become a setting, so it cannot be read
	// back.
	EXPECT_FALSE(settings->has_setting("_custom_features"));

	// The OS consults them, so an override with a custom tag applies.
	settings->set_setting("test/custom/tagged", "base");
	settings->set_setting("test/custom/tagged.y", "custom");
	EXPECT_EQ(settings->get_setting_with_override("test/custom/tagged"), Variant("custom"));

	// Later assignments only add.
	settings->set_setting("_custom_features", "z");
	EXPECT_TRUE(settings->has_custom_feature_tag("x"));
	EXPECT_TRUE(settings->has_custom_feature_tag("z"));
}

// ---- Assignment, removal and versions

TEST_F(ProjectSettingsTest, AssignmentCountsOnlyRealChanges) {
	settings->set_setting("test/version/a", 1.0);
	// Taken after the first assignment, which itself counts as a change, so the checks below
	// measure only what follows.
	const uint32_t start = settings->get_version();

	settings->set_setting("test/version/a", 1.0);
	EXPECT_EQ(settings->get_version(), start);
	settings->set_setting("test/version/a", 1); // Same number, other type: a change.
	EXPECT_EQ(settings->get_version(), start + 1);
	EXPECT_EQ(settings->get_setting("test/version/a").get_type(), Variant::INT);

	// Assigning null removes the setting and counts as one more change, the second since the start
	// value was taken.
	settings->set_setting("test/version/a", Variant());
	EXPECT_FALSE(settings->has_setting("test/version/a"));
	EXPECT_EQ(settings->get_version(), start + 2);

	settings->set_setting("test/version/b", 2);
	const uint32_t before_clear = settings->get_version();
	settings->clear("test/version/b");
	EXPECT_FALSE(settings->has_setting("test/version/b"));
	// clear also removes a setting but leaves the version alone, unlike the null assignment above.
	// Code that watches the version does not see such a removal.
	EXPECT_EQ(settings->get_version(), before_clear);
}

// ---- Change signal

TEST_F(ProjectSettingsTest, ChangesBeforeAFlushYieldOneSignal) {
	SettingsListener *listener = memnew(SettingsListener);
	settings->connect("settings_changed", callable_mp(listener, &SettingsListener::on_settings_changed));

	settings->set_setting("test/signal/a", 1);
	settings->set_setting("test/signal/b", 2);
	settings->set_setting("test/signal/a", 3);
	// An assignment only puts an announcement in the queue; nothing is emitted until the flush, so
	// a handler does not run in the middle of a series of changes.
	EXPECT_EQ(listener->calls, 0);
	queue->flush();
	EXPECT_EQ(listener->calls, 1);
	// Three assignments touch two names. test/signal/a changed twice but is listed once, in the
	// place of its first change.
	ASSERT_EQ(listener->names_seen.size(), 2);
	EXPECT_EQ(listener->names_seen[0], "test/signal/a");
	EXPECT_EQ(listener->names_seen[1], "test/signal/b");
	EXPECT_TRUE(listener->group_seen);
	// The list is emptied after the announcement, which is why the handler keeps its own copy.
	EXPECT_TRUE(settings->get_changed_settings().is_empty());

	// A flush with nothing changed announces nothing; a new change announces again.
	queue->flush();
	EXPECT_EQ(listener->calls, 1);
	settings->set_setting("test/other", 1);
	queue->flush();
	EXPECT_EQ(listener->calls, 2);
	// The changed name lies outside the prefix the handler asks about, so the group check answers
	// false although something did change.
	EXPECT_FALSE(listener->group_seen);

	// The fixture does not know about the listener, so the test has to free it before the
	// tear-down.
	memdelete(listener);
}

TEST_F(ProjectSettingsTest, PendingAnnouncementOfAFreedStoreDoesNothing) {
	// Leaves an announcement in the queue that refers to this store.
	settings->set_setting("test/signal/late", 1);
	// The fixture's pointer is reused for the next store, so TearDown frees that one and the old
	// one is not deleted twice.
	memdelete(settings);
	// A new store (possibly at the same address) must not receive the old store's announcement.
	settings = memnew(ProjectSettings);
	// Runs what is left of the old store together with the start-up announcement of the new one.
	// It comes before the listener is connected, so neither can be counted; the later flush must
	// find nothing more to announce.
	queue->flush();
	SettingsListener *listener = memnew(SettingsListener);
	settings->connect("settings_changed", callable_mp(listener, &SettingsListener::on_settings_changed));
	queue->flush();
	EXPECT_EQ(listener->calls, 0);
	// Shows that the zero above does not come from a broken connection: the same listener hears a
	// real change.
	settings->set_setting("test/signal/fresh", 1);
	queue->flush();
	EXPECT_EQ(listener->calls, 1);
	memdelete(listener);
}

// A plain test without the fixture, because the fixture already provides a queue with pages, and
// this test needs the time before there is one.
TEST(ProjectSettingsStartUp, ChangesWithoutAUsableQueueWaitForTheNextOne) {
	Variant::register_builtin_tables();
	// Without the fixture's base class the test compares the object count itself, at the end, when
	// everything it made has been freed.
	const uint32_t start_objects = ObjectDB::get_object_count();
	OS_Linux os;
	ProjectSettings *settings = memnew(ProjectSettings);
	SettingsListener *listener = memnew(SettingsListener);
	settings->connect("settings_changed", callable_mp(listener, &SettingsListener::on_settings_changed));

	// There is no queue at all yet. The change has to be remembered, as no announcement can be
	// scheduled.
	settings->set_setting("test/early/a", 1);
	settings->set_setting("test/early/b", 2);

	// A queue that has no pages yet cannot take the announcement either.
	MessageQueue *queue = memnew(MessageQueue(1));
	settings->set_setting("test/early/c", 3);
	// The store sees that the queue has no pages and pushes nothing, so this change waits along
	// with the first two.
	EXPECT_FALSE(queue->has_messages());
	ProjectSettingsFixture::give_pages(queue);
	// give_pages flushes the queue, but only its own empty call was in it. The waiting changes are
	// not sent merely because the queue has become usable; the next assignment has to schedule
	// them.
	EXPECT_EQ(listener->calls, 0);

	settings->set_setting("test/later", 4);
	queue->flush();
	EXPECT_EQ(listener->calls, 1);
	const PackedStringArray seen = listener->names_seen;
	// Tests for presence only: the list may also hold names the store changed while starting up,
	// so neither its length nor its order is fixed here.
	for (const char *name : { "test/early/a", "test/early/b", "test/early/c", "test/later" }) {
		EXPECT_TRUE(seen.has(name)) << name;
	}

	memdelete(listener);
	// The store goes before the queue, so the queue still exists while the store is taken down.
	memdelete(settings);
	memdelete(queue);
	EXPECT_EQ(ObjectDB::get_object_count(), start_objects);

	// Reads without a store report instead of crashing.
	ErrorCapture capture;
	EXPECT_EQ(GLOBAL_GET("test/later"), Variant());
	// The capture starts after the store is gone, so this single report belongs to the read just
	// above.
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(count_messages(capture, "No ProjectSettings instance exists to read 'test/later' from."), 1);
	EXPECT_EQ(ProjectSettings::define_global("test/later", 1, false, false, false, false), Variant());
	EXPECT_EQ(count_messages(capture, "No ProjectSettings instance exists to define settings in."), 1);
}

// ---- Cached reads

int read_cached_speed() {
	// The macro keeps its cached value at the place where it is used. Putting it in a function
	// gives all callers, and the reader threads below, the same cached value.
	return GLOBAL_GET_CACHED(int, "test/cached/speed");
}

TEST_F(ProjectSettingsTest, CachedReadRefreshesAfterAChange) {
	settings->set_setting("test/cached/speed", 10);
	EXPECT_EQ(read_cached_speed(), 10);
	// The second read has no change before it, so it covers the path where the cached value is
	// still current.
	EXPECT_EQ(read_cached_speed(), 10);
	settings->set_setting("test/cached/speed", 25);
	EXPECT_EQ(read_cached_speed(), 25);
	// An override added later is seen through the same site.
	settings->set_setting("test/cached/speed.pc", 40);
	// The change was made to another key, so it is not enough for the cached read to watch its own
	// setting: an assignment to any key can alter the answer.
	EXPECT_EQ(read_cached_speed(), 40);
}

TEST_F(ProjectSettingsTest, CachedReadsFromSeveralThreadsSeeTheLatestValue) {
	// Sets the starting value before a reader exists, so the first read cannot be above the range
	// or missing.
	settings->set_setting("test/cached/speed", 0);
	constexpr int LAST = 200;
	std::atomic<bool> writing{ true };
	// Failures are counted in an atomic and checked once after the joins, since the three threads
	// may find them at the same time.
	std::atomic<int> out_of_range{ 0 };
	std::vector<std::thread> readers;
	for (int t = 0; t < 3; t++) {
		readers.emplace_back([&]() {
			// Each thread compares only with its own earlier reads; two threads may see different
			// values at one moment without breaking the rule.
			int previous = 0;
			while (writing.load()) {
				const int value = read_cached_speed();
				// Values only grow, so a reader never sees one go backwards or out of range.
				if (value < previous || value > LAST) {
					out_of_range++;
				}
				previous = value;
			}
		});
	}
	// Writes 1 to 200 in rising order from this thread alone, which is what lets the readers treat
	// a smaller value as an error.
	for (int i = 1; i <= LAST; i++) {
		settings->set_setting("test/cached/speed", i);
	}
	// Cleared only after the last write, so the readers run alongside the whole series.
	writing = false;
	for (std::thread &reader : readers) {
		// The threads hold references to the locals of this test, so they must all have ended
		// before it returns.
		reader.join();
	}
	EXPECT_EQ(out_of_range.load(), 0);
	// With the writer done, the shared cached value must settle on 200; a stale one left by a race
	// would show here.
	EXPECT_EQ(read_cached_speed(), LAST);
	// Runs the announcement that the assignments left in the queue while the store still exists.
	queue->flush();
}

// ---- Property info from scripts

TEST_F(ProjectSettingsTest, AddPropertyInfoValidatesItsDictionary) {
	settings->set_setting("test/info/a", 1);

	// Builds one dictionary per row. A null name or type leaves that field out altogether, which
	// is how the rows for missing fields are made; p_usage adds the field that is not supported.
	const auto make = [](const Variant &p_name, const Variant &p_type, bool p_usage) {
		Dictionary info;
		if (p_name.get_type() != Variant::NIL) {
			info["name"] = p_name;
		}
		if (p_type.get_type() != Variant::NIL) {
			info["type"] = p_type;
		}
		info["hint"] = PROPERTY_HINT_ENUM;
		info["hint_string"] = "a,b";
		if (p_usage) {
			info["usage"] = PROPERTY_USAGE_NONE;
		}
		return info;
	};

	// The valid types run from 0 to 38, so 39 is the first one past the end and -1 the last before
	// the start. The value 1 << 32 would become 0, a valid type, if it were cut to 32 bits. The
	// expected text shows 2147483647 instead: the number is limited to the largest int first and
	// then refused.
	const struct {
		Dictionary info;
		const char *error;
		const char *message;
	} refused[] = {
		{ make(Variant(), Variant::INT, false), "Condition \"!p_info.has(\"name\")\" is true.", "Property info is missing \"name\" field." },
		{ make("test/info/a", Variant(), false), "Condition \"!p_info.has(\"type\")\" is true.", "Property info is missing \"type\" field." },
		{ make("test/info/none", Variant::INT, false), "Condition \"!props.has(pinfo.name)\" is true.", "" },
		{ make("test/info/a", 39, false), "Index pinfo.type = 39 is out of bounds (Variant::VARIANT_MAX = 39).", "" },
		{ make("test/info/a", -1, false), "Index pinfo.type = -1 is out of bounds (Variant::VARIANT_MAX = 39).", "" },
		{ make("test/info/a", int64_t(1) << 32, false), "Index pinfo.type = 2147483647 is out of bounds (Variant::VARIANT_MAX = 39).", "" },
	};
	for (const auto &c : refused) {
		// A fresh capture per row, so the last error is that of this call.
		ErrorCapture capture;
		settings->_add_property_info_bind(c.info);
		EXPECT_EQ(capture.last_error(), c.error);
		// An empty message in the table means the report's message is not compared for that row.
		if (c.message[0]) {
			EXPECT_EQ(capture.errors.back().message, c.message);
		}
		EXPECT_FALSE(settings->get_custom_property_info().has("test/info/a")) << c.error;
	}

	// "usage" warns but the rest is stored, with the default usage.
	ErrorCapture capture;
	// The setting holds an integer while the info says STRING. It is accepted, so the stored
	// description is not checked against the current value.
	settings->_add_property_info_bind(make("test/info/a", Variant::STRING, true));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors[0].error, "\"usage\" is not supported in add_property_info().");
	ASSERT_TRUE(settings->get_custom_property_info().has("test/info/a"));
	const PropertyInfo stored = settings->get_custom_property_info()["test/info/a"];
	EXPECT_EQ(stored.type, Variant::STRING);
	EXPECT_EQ(stored.hint, PROPERTY_HINT_ENUM);
	EXPECT_EQ(stored.hint_string, "a,b");
	// The dictionary asked for no usage at all, and the default is stored instead: the field is
	// warned about and then ignored.
	EXPECT_EQ(stored.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
}

// ---- Listing and revert values

TEST_F(ProjectSettingsTest, PropertyListSortsByOrderAndPlacesOverridesAfterTheirBase) {
	// b is created before a, so creation order and alphabetical order differ and the expected list
	// can tell them apart.
	settings->set_setting("test/list/b", 1);
	settings->set_setting("test/list/a", 2);
	settings->set_setting("test/list/a.windows", 3);
	settings->set_setting("test/list/hidden/x", 4);
	settings->set_setting("test/list/internal", 5);
	settings->set_as_internal("test/list/internal", true);
	ProjectSettings::define_global("test/list/defined", 6, true, false, true, false);
	settings->add_hidden_prefix("test/list/hidden/");
	// Given to the base only; the entry for a.windows has to take its hint from here.
	settings->set_custom_property_info(PropertyInfo(Variant::INT, "test/list/a", PROPERTY_HINT_RANGE, "0,9"));

	ErrorCapture capture;
	// The prefix was added above, so this second call is the one that reports.
	settings->add_hidden_prefix("test/list/hidden/");
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors.back().message, "Hidden prefix 'test/list/hidden/' already exists.");

	List<PropertyInfo> list;
	settings->get_property_list(&list);
	std::vector<std::string> names;
	std::vector<PropertyInfo> infos;
	for (const PropertyInfo &info : list) {
		// The listing also holds settings that are not from this test, so it is narrowed to the
		// test's own prefix.
		if (String(info.name).begins_with("test/list/")) {
			names.push_back(std_string(info.name));
			infos.push_back(info);
		}
	}
	// The defined setting has a built-in order, so it comes first; the others in creation order,
	// the override straight after its base.
	const std::vector<std::string> expected = { "test/list/defined", "test/list/b", "test/list/a", "test/list/a.windows", "test/list/hidden/x", "test/list/internal" };
	// An ASSERT, because the checks below pick entries by position: 0 is the defined setting, 3
	// the override, 4 the hidden one and 5 the internal one.
	ASSERT_EQ(names, expected);
	EXPECT_EQ(infos[0].usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_EDITOR_BASIC_SETTING | PROPERTY_USAGE_RESTART_IF_CHANGED));
	EXPECT_EQ(infos[1].usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	EXPECT_EQ(infos[2].hint, PROPERTY_HINT_RANGE);
	// The override borrows its base's hint.
	EXPECT_EQ(infos[3].hint, PROPERTY_HINT_RANGE);
	EXPECT_EQ(infos[3].hint_string, "0,9");
	// A hidden prefix does not drop the setting from the list; it leaves storage as the only
	// usage, so the setting can still be saved.
	EXPECT_EQ(infos[4].usage, uint32_t(PROPERTY_USAGE_STORAGE));
	EXPECT_EQ(infos[5].usage, uint32_t(PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL));
	// No property info was given for this setting, so the type comes from its value.
	EXPECT_EQ(infos[5].type, Variant::INT);
}

TEST_F(ProjectSettingsTest, RevertGivesACopyOfTheInitialValue) {
	Array defaults;
	defaults.push_back(1);
	ProjectSettings::define_global("test/revert/list", defaults, false, false, false, false);
	defaults.push_back(2); // The stored initial value is a copy.
	settings->set_setting("editor_overrides/x", 1);

	EXPECT_TRUE(settings->property_can_revert("test/revert/list"));
	// This one exists and still cannot be reverted, while the next is refused because there is no
	// such setting.
	EXPECT_FALSE(settings->property_can_revert("editor_overrides/x"));
	EXPECT_FALSE(settings->property_can_revert("test/revert/missing"));
	const Variant revert = settings->property_get_revert("test/revert/list");
	ASSERT_EQ(revert.get_type(), Variant::ARRAY);
	// One element: the 2 appended after the definition did not reach the stored initial value.
	EXPECT_EQ(Array(revert).size(), 1);
}

// ---- Upgrades of older settings files

TEST_F(ProjectSettingsTest, UpgradeFromOlderVersions) {
	// In these rows each starting version gets at most one conversion: 1 and 3 the one for input
	// actions, 4 and 6 the one for the boot splash, 7 neither.
	const struct {
		int version;
		bool input_converted;
		bool splash_converted;
	} cases[] = {
		{ 1, true, false },
		{ 3, true, false },
		{ 4, false, true },
		{ 6, false, true },
		{ 7, false, false },
	};
	for (const auto &c : cases) {
		Array events;
		events.push_back(1);
		// The old values are assigned again in every round, since the round before may have turned
		// the action into a dictionary or removed the fullsize key.
		settings->set_setting("input/test_action", events);
		settings->set_setting("test/upgrade/other", events);
		settings->set_setting("application/boot_splash/stretch_mode", 2);
		settings->set_setting("application/boot_splash/fullsize", true);
		// Read after the assignments, so a difference later on can come only from the upgrade.
		const uint32_t version = settings->get_version();

		settings->_upgrade_from_version(c.version);

		const Variant action = settings->get_setting("input/test_action");
		if (c.input_converted) {
			ASSERT_EQ(action.get_type(), Variant::DICTIONARY) << c.version;
			const Dictionary converted = action;
			// The old form was the bare list of events. It moves under "events", and a deadzone of
			// 0.5 is added beside it.
			EXPECT_EQ(converted["deadzone"], Variant(0.5));
			EXPECT_EQ(converted["events"], Variant(events));
			EXPECT_EQ(settings->get_version(), version) << "replaced in place, not assigned";
		} else {
			EXPECT_EQ(action, Variant(events)) << c.version;
		}
		// Holds the same kind of list, but outside the input/ prefix, so no version may touch it.
		EXPECT_EQ(settings->get_setting("test/upgrade/other"), Variant(events)) << c.version;
		if (c.splash_converted) {
			EXPECT_FALSE(settings->has_setting("application/boot_splash/fullsize")) << c.version;
			// The old switch was true, which becomes stretch mode 1 and replaces the 2 set above;
			// the switch itself is removed.
			EXPECT_EQ(settings->get_setting("application/boot_splash/stretch_mode"), Variant(1)) << c.version;
		} else {
			EXPECT_TRUE(settings->has_setting("application/boot_splash/fullsize")) << c.version;
			EXPECT_EQ(settings->get_setting("application/boot_splash/stretch_mode"), Variant(2)) << c.version;
		}
	}

	// The round for version 7 left stretch mode at 2, so the 0 expected below can come only from
	// converting a false switch.
	settings->set_setting("application/boot_splash/fullsize", false);
	settings->_upgrade_from_version(5);
	EXPECT_EQ(settings->get_setting("application/boot_splash/stretch_mode"), Variant(0));
}

// ---- Autoloads and global groups

TEST_F(ProjectSettingsTest, AutoloadKeysKeepAnOrderedRegistry) {
	settings->set_setting("autoload/Manager", "*res://game/../core/manager.qz");
	{
		const ProjectSettings::AutoloadInfo manager = settings->get_autoload("Manager");
		EXPECT_EQ(manager.name, StringName("Manager"));
		EXPECT_EQ(manager.path, "res://core/manager.qz");
		EXPECT_TRUE(manager.singleton);
	}
	// The same key without the "*" replaces the entry, so the singleton mark is lost; "/./" is
	// simplified away.
	settings->set_setting("autoload/Manager", "res://core/./manager.qz");
	EXPECT_FALSE(settings->get_autoload("Manager").singleton);
	EXPECT_EQ(settings->get_autoload("Manager").path, "res://core/manager.qz");
	// Removing the setting removes the autoload from the registry with it.
	settings->set_setting("autoload/Manager", Variant());
	EXPECT_FALSE(settings->has_autoload_name("Manager"));

	// Reads the registry anew on each call, in its own order, which is the property under test.
	const auto order = [&]() {
		std::vector<std::string> names;
		for (const KeyValue<StringName, ProjectSettings::AutoloadInfo> &entry : settings->get_autoloads()) {
			names.push_back(std_string(entry.key));
		}
		return names;
	};
	settings->set_setting("autoload/A", "res://a.zscn");
	settings->set_setting("autoload/B", "res://b.zscn");
	// The prepend form puts its entry at the front: A, B becomes C, A, B.
	settings->set_setting("autoload_prepend/C", "res://c.zscn");
	EXPECT_EQ(order(), (std::vector<std::string>{ "C", "A", "B" }));
	// Assigning an existing name again changes its path but keeps its place.
	settings->set_setting("autoload/A", "res://a2.zscn");
	EXPECT_EQ(order(), (std::vector<std::string>{ "C", "A", "B" }));
	EXPECT_EQ(settings->get_autoload("A").path, "res://a2.zscn");
	// B is already registered. The prepend form moves it to the front instead of adding it twice,
	// so C, A, B becomes B, C, A.
	settings->set_setting("autoload_prepend/B", "res://b.zscn");
	EXPECT_EQ(order(), (std::vector<std::string>{ "B", "C", "A" }));
	// Clears the plain key, which does drop the entry; the next line clears a prepend key, and C
	// stays in the registry.
	settings->set_setting("autoload/A", Variant());
	settings->set_setting("autoload_prepend/C", Variant()); // Only the setting goes.
	EXPECT_EQ(order(), (std::vector<std::string>{ "B", "C" }));
	EXPECT_FALSE(settings->has_setting("autoload_prepend/C"));

	ErrorCapture capture;
	settings->set_setting("autoload/", "res://x.zscn");
	EXPECT_EQ(capture.last_error(), "Condition \"p_autoload.name == StringName()\" is true.");
	EXPECT_EQ(capture.errors.back().message, "Trying to add autoload with no name.");
	// The registry refuses the nameless entry, but the assignment itself goes through, so the two
	// can differ for this key.
	EXPECT_TRUE(settings->has_setting("autoload/"));
	EXPECT_EQ(order(), (std::vector<std::string>{ "B", "C" }));

	// A missing name gives a report and an empty record, not a crash, so callers have to ask
	// has_autoload_name first if they need to know.
	const ProjectSettings::AutoloadInfo missing = settings->get_autoload("Nobody");
	EXPECT_EQ(capture.errors.back().message, "Trying to get non-existent autoload.");
	EXPECT_EQ(missing.name, StringName());
	EXPECT_TRUE(missing.path.is_empty());
	EXPECT_FALSE(missing.singleton);
}

TEST_F(ProjectSettingsTest, GlobalGroupKeysKeepDescriptions) {
	settings->set_setting("global_group/enemies", "Things that attack");
	// An empty description is valid: the group exists all the same.
	settings->set_setting("global_group/pickups", "");
	ASSERT_TRUE(settings->has_global_group("enemies"));
	EXPECT_EQ(settings->get_global_groups_list()["enemies"], "Things that attack");
	settings->set_setting("global_group/enemies", "Hostile");
	EXPECT_EQ(settings->get_global_groups_list()["enemies"], "Hostile");
	settings->set_setting("global_group/enemies", Variant());
	// Removing one group must leave the other, which the next line checks.
	EXPECT_FALSE(settings->has_global_group("enemies"));
	EXPECT_TRUE(settings->has_global_group("pickups"));

	ErrorCapture capture;
	settings->set_setting("global_group/", "nameless");
	EXPECT_EQ(capture.errors.back().message, "Trying to add global group with no name.");
	EXPECT_TRUE(settings->has_setting("global_group/"));
	// Only pickups is left: enemies was removed, and the nameless group was refused although its
	// setting was stored.
	EXPECT_EQ(settings->get_global_groups_list().size(), 1u);
}

// ---- Global script classes and the project data folder

TEST_F(ProjectSettingsTest, GlobalClassListIsReadOnceAndTypedToDictionary) {
	ErrorCapture capture;
	const Array first = settings->get_global_class_list();
	const Array second = settings->get_global_class_list();
	// The first call tries the cache file and reports that it could not be loaded. The second
	// answers from memory: a failed load is remembered as an empty list and is not tried again.
	EXPECT_EQ(count_messages(capture, "Could not load global script cache."), 1);
	EXPECT_TRUE(first.is_empty());
	EXPECT_TRUE(second.is_empty());
	// Even the empty result has its element type set, so callers can rely on dictionaries.
	EXPECT_EQ(first.get_typed_builtin(), uint32_t(Variant::DICTIONARY));

	Dictionary player;
	player["class"] = "Player";
	Array classes;
	// This array has no element type, and the store takes it all the same.
	classes.push_back(player);
	settings->store_global_class_list(classes);
	const Array stored = settings->get_global_class_list();
	ASSERT_EQ(stored.size(), 1);
	EXPECT_EQ(Dictionary(stored[0])["class"], Variant("Player"));
	// The count has not moved: after a list is stored, reading it does not go back to the file.
	EXPECT_EQ(count_messages(capture, "Could not load global script cache."), 1);

	// The folder name is set here so the test does not depend on the default; the three paths
	// below are built from it.
	settings->set_project_data_dir_name(".zunar");
	EXPECT_EQ(settings->get_project_data_dir_path(), "res://.zunar");
	EXPECT_EQ(settings->get_global_class_cache_path(), "res://.zunar/global_script_class_cache.cfg");
	EXPECT_EQ(settings->get_scene_groups_cache_file(), "res://.zunar/scene_groups_cache.cfg");
}

// ---- Paths

TEST_F(ProjectSettingsTest, GlobalizePathMapsEnginePaths) {
	const String user_dir = os->get_user_data_dir();
	ASSERT_FALSE(user_dir.is_empty());
	const struct {
		const char *root;
		const char *path;
		String expected;
	} cases[] = {
		{ "/games/tanks", "res://icon.png", "/games/tanks/icon.png" },
		{ "", "res://icon.png", "icon.png" },
		{ "/games/tanks", "res://a/res://b", "/games/tanks/a//games/tanks/b" }, // Every occurrence.
		{ "/games/tanks", "user://saves/1.sav", user_dir + "/saves/1.sav" },
		{ "/games/tanks", "/tmp/x.txt", "/tmp/x.txt" },
		{ "/games/tanks", "C:/x.txt", "C:/x.txt" },
		{ "/games/tanks", "relative/x.txt", "relative/x.txt" },
	};
	for (const auto &c : cases) {
		settings->set_resource_path(c.root);
		EXPECT_EQ(settings->globalize_path(c.path), c.expected) << c.root << " " << c.path;
	}
}

TEST_F(ProjectSettingsTest, LocalizePathMapsTheResourceRoot) {
	// The default file access is shared by the whole process, so it is registered only when no
	// earlier test has done so.
	if (DirAccess::get_create_func(DirAccess::ACCESS_FILESYSTEM) == nullptr) {
		DirAccess::make_default<DirAccessUnix>(DirAccess::ACCESS_FILESYSTEM);
	}
	const Ref<DirAccess> probe = DirAccess::create(DirAccess::ACCESS_FILESYSTEM);
	ASSERT_TRUE(probe.is_valid());
	// Gives this run a folder of its own, so the directories made below do not meet leftovers of
	// another run.
	const TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const char *pattern = folder.get().c_str();
	const String root = String::parse_utf8(pattern) + "/game";
	ASSERT_EQ(probe->make_dir_recursive(root + "/levels"), OK);
	// A sibling whose name starts with the same letters as the root. A comparison of bare text
	// would take ".../game_data/x" for a path inside ".../game"; the match has to end at a slash.
	ASSERT_EQ(probe->make_dir_recursive(String::parse_utf8(pattern) + "/game_data"), OK);
	settings->set_resource_path(root);

	const struct {
		String path;
		String expected;
	} cases[] = {
		{ root + "/levels", "res://levels/" },
		{ root + "/levels/../levels/one.zscn", "res://levels/one.zscn" },
		{ root + "/new/file.txt", "res://new/file.txt" },
		{ String::parse_utf8(pattern) + "/game_data/x", String::parse_utf8(pattern) + "/game_data/x" },
		{ "/elsewhere/x", "/elsewhere/x" },
		{ "user://save.dat", "user://save.dat" },
		{ "res://./a/../b.zres", "res://b.zres" },
		{ "1a2://x", "1a2://x" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(settings->localize_path(c.path), c.expected) << std_string(c.path);
	}

	settings->set_resource_path("");
	// With no root there is nothing to map to: the path is only simplified and stays absolute,
	// even though the folder exists.
	EXPECT_EQ(settings->localize_path(root + "/./levels"), root + "/levels");

	// The removal works on the current folder, so this step must succeed before the contents are
	// deleted.
	EXPECT_EQ(probe->change_dir(String::parse_utf8(pattern)), OK);
	EXPECT_EQ(probe->remove_all_contents(), OK);
	// Steps out of the folder before deleting it, as the probe would otherwise stand in the one it
	// removes.
	EXPECT_EQ(probe->change_dir("/tmp"), OK);
	EXPECT_EQ(probe->remove(String::parse_utf8(pattern)), OK);
}

// ---- Script interface and lifetime

TEST_F(ProjectSettingsTest, ScriptFacingMethodsAndSignal) {
	settings->set_setting("test/script/a", 4);
	EXPECT_EQ(call_method(settings, "has_setting", { "test/script/a" }), Variant(true));
	EXPECT_EQ(call_method(settings, "get_setting", { "test/script/a" }), Variant(4));
	EXPECT_EQ(call_method(settings, "get_setting", { "test/script/missing" }), Variant()); // Default argument.
	EXPECT_EQ(call_method(settings, "get_setting", { "test/script/missing", 8 }), Variant(8));
	call_method(settings, "set_setting", { "test/script/b", "text" });
	EXPECT_EQ(settings->get_setting("test/script/b"), Variant("text"));
	// Compared with the direct call, because the number itself depends on how many settings were
	// created before.
	EXPECT_EQ(call_method(settings, "get_order", { "test/script/b" }), Variant(settings->get_order("test/script/b")));
	EXPECT_TRUE(ClassDB::has_signal("ProjectSettings", "settings_changed"));
	for (const char *method : { "get_setting_with_override", "get_setting_with_override_and_custom_features", "add_property_info", "localize_path", "globalize_path", "get_changed_settings", "check_changed_settings_in_group", "clear" }) {
		// Checks only that the names are registered for scripts; what the methods do is covered by
		// the direct calls in the other tests.
		EXPECT_TRUE(ClassDB::has_method("ProjectSettings", method)) << method;
	}
}

TEST_F(ProjectSettingsTest, ASecondInstanceIsFatal) {
	EXPECT_EQ(ProjectSettings::get_singleton(), settings);
	// EXPECT_DEATH runs the statement in a child process, so the fixture's own store survives and
	// TearDown can still free it. The pattern is a regular expression, hence the escaped full
	// stop.
	EXPECT_DEATH((void)memnew(ProjectSettings), "Instantiating a new ProjectSettings singleton is not supported\\.");
}

} // namespace
