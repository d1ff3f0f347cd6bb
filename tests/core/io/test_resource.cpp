// Resource and ResourceCache: path registration and take-over, dying entries, set_path_cache,
// scene unique ids, the changed signal (also during copy_from), copy_from, is_built_in, to_string,
// the translation-remapped list and the shutdown report of the cache.

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include "core/input/input_event_midi.h"
#include "core/object/callable_method_pointer.h"
#include "core/string/print_string.h"

#include <string>

namespace {

// Counts how often a signal reaches it. It is a plain Object without reference counting, so each
// test that makes one with memnew disconnects it and frees it with memdelete.
class ChangedCounter : public Object {
	ZCLASS(ChangedCounter, Object);

public:
	int count = 0;
	void on_changed() { count++; }
};

// Counts runs of the path_changed hook, which lets a test tell a real change of path from a
// set_path call that returned early.
class PathObserver : public Resource {
	ZCLASS(PathObserver, Resource);

public:
	int path_changes = 0;
	void path_changed() override { path_changes++; }
};

using ResourceTest = ResourceTestBase;

TEST_F(ResourceTest, SetPathRegistersAndUnregisters) {
	Ref<PathObserver> r;
	r.instantiate();
	r->set_path("res://a.res");
	EXPECT_EQ(r->get_path(), "res://a.res");
	EXPECT_EQ(r->path_changes, 1);
	EXPECT_EQ(ResourceCache::lookup("res://a.res"), r);
	EXPECT_TRUE(ResourceCache::contains("res://a.res"));

	// The same path again does nothing at all.
	r->set_path("res://a.res");
	EXPECT_EQ(r->path_changes, 1);

	// An empty path unregisters the resource. That is a change like any other, so the hook runs
	// again and the count goes from 1 to 2.
	r->set_path("");
	EXPECT_EQ(r->path_changes, 2);
	EXPECT_FALSE(ResourceCache::contains("res://a.res"));
	// The empty path is not a cache key: r has that path now, yet the lookup gives null.
	EXPECT_TRUE(ResourceCache::lookup("").is_null());
}

TEST_F(ResourceTest, CachedResourceLeavesTheCacheWhenFreed) {
	{
		// The Ref lives only in this inner scope, so the closing brace frees the resource and the
		// checks after it see the cache without it.
		Ref<Resource> r;
		r.instantiate();
		r->set_path("res://gone.res");
		EXPECT_EQ(ResourceCache::size(), 1u);
	}
	EXPECT_EQ(ResourceCache::size(), 0u);
	EXPECT_TRUE(ResourceCache::lookup("res://gone.res").is_null());
}

TEST_F(ResourceTest, TakingOverAndRefusingAPath) {
	Ref<Resource> first;
	first.instantiate();
	first->set_path("res://shared.res");
	Ref<PathObserver> second;
	second.instantiate();
	// The second resource gets a path of its own first, so that the refusal below has something to
	// take away. This call accounts for the single path change counted afterwards.
	second->set_path("res://mine.res");
	{
		ErrorCapture errors;
		second->set_path("res://shared.res");
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Another resource is loaded from path 'res://shared.res' (possible cyclic resource inclusion).");
	}
	// Refused: the second lost its old path and got none; no path_changed for the refusal.
	EXPECT_EQ(second->get_path(), "");
	EXPECT_EQ(second->path_changes, 1);
	EXPECT_FALSE(ResourceCache::contains("res://mine.res"));
	EXPECT_EQ(ResourceCache::lookup("res://shared.res"), first);

	// Unlike set_path, this moves the entry: the former holder's path becomes empty and the cache
	// now names the second resource.
	second->take_over_path("res://shared.res");
	EXPECT_EQ(second->get_path(), "res://shared.res");
	EXPECT_EQ(first->get_path(), "");
	EXPECT_EQ(ResourceCache::lookup("res://shared.res"), second);
	// The first one's destruction leaves the taken-over entry alone.
	first.unref();
	EXPECT_EQ(ResourceCache::lookup("res://shared.res"), second);
}

TEST_F(ResourceTest, DyingEntryCountsAsAbsent) {
	// A resource whose count reached zero but which is not destroyed yet, as on another thread.
	// A new object starts with one unowned count; dropping it reaches zero without deleting.
	Resource *dying = memnew(Resource);
	dying->set_path("res://dying.res");
	// unreference() returns true when the count reaches zero, which tells the caller to delete the
	// object. The test holds that deletion back, so the pointer stays usable while the resource
	// already counts as dead.
	ASSERT_TRUE(dying->unreference());
	EXPECT_FALSE(ResourceCache::contains("res://dying.res"));
	EXPECT_EQ(dying->get_path(), "");
	// The dead entry is not just hidden from queries: it has left the cache, and the resource that
	// owned it has lost its path.
	EXPECT_EQ(ResourceCache::size(), 0u);

	// Here no query runs between the death and the next set_path, so set_path itself has to deal
	// with the dead entry.
	Resource *dying2 = memnew(Resource);
	dying2->set_path("res://dying.res");
	ASSERT_TRUE(dying2->unreference());
	// A new resource may take the path without an error: the dying one is dropped.
	Ref<Resource> fresh;
	fresh.instantiate();
	{
		ErrorCapture errors;
		fresh->set_path("res://dying.res");
		EXPECT_TRUE(errors.errors.empty());
	}
	EXPECT_EQ(ResourceCache::lookup("res://dying.res"), fresh);
	EXPECT_EQ(dying2->get_path(), "");
	// Finish the two deaths the way Ref would have.
	memdelete(static_cast<Object *>(dying));
	memdelete(static_cast<Object *>(dying2));
	// Both destructors ran while fresh held the path they had once registered. An unregistration
	// by path alone would have removed its entry here.
	EXPECT_EQ(ResourceCache::lookup("res://dying.res"), fresh);
}

TEST_F(ResourceTest, PathCacheChangeNeverStrandsACacheEntry) {
	{
		Ref<Resource> r;
		r.instantiate();
		r->set_path("res://registered.res");
		// set_path_cache changes the path the resource reports but not its registration. From here
		// on get_path() and the cache entry disagree, which is the state the destructor has to
		// cope with.
		r->set_path_cache("res://elsewhere.res");
		EXPECT_EQ(r->get_path(), "res://elsewhere.res");
		EXPECT_FALSE(ResourceCache::contains("res://elsewhere.res"));
	}
	// Destruction removed the entry it had registered, not the one its path now names.
	EXPECT_EQ(ResourceCache::size(), 0u);
	EXPECT_TRUE(ResourceCache::lookup("res://registered.res").is_null());
}

TEST_F(ResourceTest, IsBuiltIn) {
	const struct {
		const char *path;
		bool built_in;
	} cases[] = {
		{ "", true },
		{ "res://scene.zscn::Mesh_1", true },
		{ "local://3", true },
		{ "res://icon.png", false },
	};
	Ref<Resource> r;
	r.instantiate();
	for (const auto &c : cases) {
		// Setting the path this way registers nothing, so one object can go through the cases
		// without leaving entries behind.
		r->set_path_cache(c.path);
		EXPECT_EQ(r->is_built_in(), c.built_in) << c.path;
	}
}

TEST_F(ResourceTest, SceneUniqueIds) {
	Ref<Resource> r;
	r.instantiate();
	r->set_scene_unique_id("Abc_12");
	EXPECT_EQ(r->get_scene_unique_id(), "Abc_12");
	r->set_scene_unique_id("");
	EXPECT_EQ(r->get_scene_unique_id(), "");
	{
		ErrorCapture errors;
		r->set_scene_unique_id("bad-id");
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "The scene unique ID must contain only letters, numbers, and underscores.");
		EXPECT_EQ(errors.errors[0].error, "Condition \"!is_valid\" is true.");
	}
	// The refused id is not simply dropped: the resource had an empty id before the call and now
	// holds a generated one of five characters.
	const String generated = r->get_scene_unique_id();
	ASSERT_EQ(generated.length(), 5);
	for (int i = 0; i < generated.length(); i++) {
		// The alphabet has 34 characters, a to y and 0 to 8. A generated "z" or "9" would fail
		// here.
		EXPECT_NE(String("abcdefghijklmnopqrstuvwxy012345678").find_char(generated[i]), -1);
	}
	// Seeding with the same number restarts the same sequence, so the first id after each seeding
	// must be equal.
	Resource::seed_scene_unique_id(99);
	const String a = Resource::generate_scene_unique_id();
	Resource::seed_scene_unique_id(99);
	EXPECT_EQ(Resource::generate_scene_unique_id(), a);
}

TEST_F(ResourceTest, CopyFromCopiesStoredPropertiesAndEmitsOnce) {
	Ref<TestDataResource> src;
	src.instantiate();
	src->set_value(7);
	src->set_name("source");
	src->set_local_to_scene(true);
	// The scene unique id and the path identify this one resource. The copy must leave both
	// behind, while value, name and the local-to-scene flag go across.
	src->set_scene_unique_id("abc");
	src->set_path("res://src.res");
	Ref<TestDataResource> dst;
	dst.instantiate();

	ChangedCounter *counter = memnew(ChangedCounter);
	dst->connect_changed(callable_mp(counter, &ChangedCounter::on_changed));
	EXPECT_EQ(dst->copy_from(src), OK);
	EXPECT_EQ(dst->get_value(), 7);
	EXPECT_EQ(dst->get_name(), "source");
	EXPECT_TRUE(dst->is_local_to_scene());
	EXPECT_EQ(dst->get_scene_unique_id(), "");
	EXPECT_EQ(dst->get_path(), "");
	EXPECT_EQ(dst->reset_calls, 1);
	// set_name emitted during the copy: one emission, at the end.
	EXPECT_EQ(counter->count, 1);
	// Outside a copy the signal is not held back: a direct emission arrives at once and the count
	// goes from 1 to 2.
	dst->emit_changed();
	EXPECT_EQ(counter->count, 2);
	dst->disconnect_changed(callable_mp(counter, &ChangedCounter::on_changed));
	memdelete(counter);

	Ref<Resource> plain;
	plain.instantiate();
	ErrorCapture errors;
	// The source is a plain Resource and the target a TestDataResource. The mismatch is refused
	// without an error report, whereas the null source below gives the same code with a report.
	EXPECT_EQ(dst->copy_from(plain), ERR_INVALID_PARAMETER);
	EXPECT_TRUE(errors.errors.empty());
	// Still 1 from the successful copy: the refused one did not reset the target.
	EXPECT_EQ(dst->reset_calls, 1);
	EXPECT_EQ(dst->copy_from(Ref<Resource>()), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.last_error(), "Condition \"p_resource.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
}

TEST_F(ResourceTest, ConnectChangedConnectsOnce) {
	Ref<Resource> r;
	r.instantiate();
	ChangedCounter *counter = memnew(ChangedCounter);
	const Callable c = callable_mp(counter, &ChangedCounter::on_changed);
	r->connect_changed(c);
	// A second connection of the same callable is ignored; if it counted, one emission would raise
	// the counter to 2.
	r->connect_changed(c);
	r->emit_changed();
	EXPECT_EQ(counter->count, 1);
	r->disconnect_changed(c);
	r->disconnect_changed(c);
	r->emit_changed();
	EXPECT_EQ(counter->count, 1);
	memdelete(counter);
}

TEST_F(ResourceTest, ToStringShowsNameAndPath) {
	Ref<Resource> r;
	r.instantiate();
	r->set_path_cache("res://x.res");
	EXPECT_TRUE(r->to_string().begins_with("(res://x.res):")) << r->to_string().utf8().get_data();
	r->set_name("Named");
	// The name goes in front of the bracketed path with one space between; without a name the text
	// starts at the bracket.
	EXPECT_TRUE(r->to_string().begins_with("Named (res://x.res):")) << r->to_string().utf8().get_data();
	EXPECT_EQ(r->get_id_for_path("res://any.zscn"), "");
}

TEST_F(ResourceTest, TranslationRemappedList) {
	Ref<Resource> a, b;
	a.instantiate();
	b.instantiate();
	a->mark_translation_remapped(true);
	b->mark_translation_remapped(true);
	// Marking b twice must not link it twice, so the list below has two members and not three.
	b->mark_translation_remapped(true);
	Vector<Ref<Resource>> list = ResourceCache::get_translation_remapped();
	ASSERT_EQ(list.size(), 2);
	EXPECT_EQ(list[0], b); // New members go to the front.
	EXPECT_EQ(list[1], a);
	// The list holds references. Unless it is cleared first, b.unref() would not be the last
	// release and b would stay alive and linked.
	list.clear();
	b.unref(); // Destruction unlinks it.
	list = ResourceCache::get_translation_remapped();
	ASSERT_EQ(list.size(), 1);
	EXPECT_EQ(list[0], a);
	list.clear();
	a->mark_translation_remapped(false);
	EXPECT_TRUE(ResourceCache::get_translation_remapped().is_empty());
}

TEST_F(ResourceTest, CacheShutdownReport) {
	// The array keeps the three resources alive past clear(), so they are destroyed only after the
	// cache has already been emptied.
	Ref<Resource> r[3];
	for (int i = 0; i < 3; i++) {
		r[i].instantiate();
		r[i]->set_path(vformat("res://live%d.res", i));
	}
	{
		ErrorCapture errors;
		ResourceCache::clear();
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "3 resources still in use at exit (run with --verbose for details).");
	}
	EXPECT_EQ(ResourceCache::size(), 0u);
	{
		// The first clear() emptied the cache although the resources still live, so a second one
		// has nothing to report.
		ErrorCapture errors;
		ResourceCache::clear();
		EXPECT_TRUE(errors.errors.empty());
	}
}

} // namespace

namespace {

class FileScript;

// Does no more than hand back its script. It holds a strong reference, so the script lives at
// least as long as the instance attached to an object.
class FileScriptInstance : public InertScriptInstance {
	Ref<Script> script;

public:
	explicit FileScriptInstance(const Ref<Script> &p_script) :
			script(p_script) {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

// The least a script needs for set_script to attach it to an object here: it agrees to be
// instantiated and supplies an instance, with no base script and no language.
class FileScript : public Script {
	ZCLASS(FileScript, Script);

public:
	bool can_instantiate() const override { return true; }
	ScriptInstance *instance_create(Object *) override { return memnew(FileScriptInstance(Ref<Script>(this))); }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
};

TEST_F(ResourceTest, InputEventsAreResourcesThatAnnounceDeviceChanges) {
	Ref<InputEventMIDI> event;
	event.instantiate();
	EXPECT_TRUE(event->is_class("Resource"));
	ChangedCounter *counter = memnew(ChangedCounter);
	event->connect_changed(callable_mp(counter, &ChangedCounter::on_changed));
	// The new device number is announced through the changed signal that the event inherits as a
	// Resource, once per change.
	event->set_device(3);
	EXPECT_EQ(counter->count, 1);
	event->disconnect_changed(callable_mp(counter, &ChangedCounter::on_changed));
	memdelete(counter);
}

TEST_F(ResourceTest, CallErrorTextNamesTheScriptFile) {
	Ref<FileScript> script;
	script.instantiate();
	EXPECT_FALSE(script->editor_can_reload_from_file());
	Object *obj = memnew(Object);
	obj->set_script(script);
	Callable::CallError ce;
	ce.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
	// A script without a file path adds nothing.
	EXPECT_EQ(Variant::get_call_error_text(obj, "foo", nullptr, 0, ce), "'Object::foo': Method not found");
	script->set_path_cache("res://scripts/player.qz");
	EXPECT_EQ(Variant::get_call_error_text(obj, "foo", nullptr, 0, ce), "'Object(player.qz)::foo': Method not found");
	memdelete(obj);
}

} // namespace
