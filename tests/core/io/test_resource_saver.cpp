// ResourceSaver with format savers defined here: choosing the saver, falling through on failure,
// empty paths, FLAG_CHANGE_PATH (restored after success and after failure), a saver without a save
// operation, the extension match, set_uid, the registry limits and the UID provider default.

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include "core/io/resource_saver.h"

#include <vector>

namespace {

// A saver that writes nothing: it records each call and returns a result chosen by the test. The
// tests use the record to see which savers were asked, in what order, and with which path.
class TestFormatSaver : public ResourceFormatSaver {
	ZCLASS(TestFormatSaver, ResourceFormatSaver);

public:
	Vector<String> extensions;
	Error answer = OK;
	int saves = 0;
	// The path the resource itself carried while save() ran. It is kept apart from path_given
	// because FLAG_CHANGE_PATH alters the resource's own path for the length of the save.
	String path_seen_on_resource;
	String path_given;
	// When false, save() goes to the base class, as for a saver that does not provide the
	// operation.
	bool implements_save = true;

	// Accepts every resource that is not null, which leaves the choice between savers to the
	// path's extension.
	bool recognize(const Ref<Resource> &p_resource) const override { return p_resource.is_valid(); }
	void get_recognized_extensions(const Ref<Resource> &, List<String> *p_extensions) const override {
		for (const String &E : extensions) {
			p_extensions->push_back(E);
		}
	}
	// The base class branch returns before the counter moves, so "saves" counts only calls
	// answered here. No file is touched, so the /tmp paths in the tests are mere names.
	Error save(const Ref<Resource> &p_resource, const String &p_path, uint32_t p_flags) override {
		if (!implements_save) {
			return ResourceFormatSaver::save(p_resource, p_path, p_flags);
		}
		saves++;
		path_seen_on_resource = p_resource->get_path();
		path_given = p_path;
		return answer;
	}
};

// Keeps a reference to each saver registered through add(), so that TearDown can take them out of
// the static registry.
class ResourceSaverTest : public ResourceTestBase {
protected:
	std::vector<Ref<TestFormatSaver>> savers;

	// Registers a saver for one extension. With p_front it goes ahead of the savers already there,
	// otherwise behind them, and this order decides who is asked first.
	Ref<TestFormatSaver> add(const char *p_ext, Error p_answer, bool p_front = false) {
		Ref<TestFormatSaver> s;
		s.instantiate();
		s->extensions.push_back(p_ext);
		s->answer = p_answer;
		ResourceSaver::add_resource_format_saver(s, p_front);
		savers.push_back(s);
		return s;
	}
	void TearDown() override {
		for (const Ref<TestFormatSaver> &s : savers) {
			ResourceSaver::remove_resource_format_saver(s);
		}
		savers.clear();
		// Catches a saver that got into the registry without add(), which would otherwise answer
		// saves in later tests.
		EXPECT_EQ(ResourceSaver::get_saver_count(), 0);
		ResourceTestBase::TearDown();
	}
};

TEST_F(ResourceSaverTest, FirstAcceptingSaverWinsAndFailuresFallThrough) {
	Ref<TestFormatSaver> failing = add("res", ERR_FILE_CANT_WRITE);
	Ref<TestFormatSaver> working = add("res", OK);
	Ref<TestDataResource> r;
	r.instantiate();
	EXPECT_EQ(ResourceSaver::save(r, "/tmp/out.res"), OK);
	EXPECT_EQ(failing->saves, 1);
	EXPECT_EQ(working->saves, 1);

	working->answer = ERR_FILE_NO_PERMISSION;
	// Both savers are asked and both fail. The error of the last one is returned, not the
	// ERR_FILE_CANT_WRITE of the first.
	EXPECT_EQ(ResourceSaver::save(r, "/tmp/out.res"), ERR_FILE_NO_PERMISSION);
	// No saver lists "other", so neither is asked and the counters do not move.
	EXPECT_EQ(ResourceSaver::save(r, "/tmp/out.other"), ERR_FILE_UNRECOGNIZED);

	// At the front: asked first.
	Ref<TestFormatSaver> front = add("res", OK, true);
	EXPECT_EQ(ResourceSaver::save(r, "/tmp/out.res"), OK);
	EXPECT_EQ(front->saves, 1);
	EXPECT_EQ(failing->saves, 2); // not asked: the front saver succeeded
}

TEST_F(ResourceSaverTest, EmptyPathsAndNullResources) {
	Ref<TestFormatSaver> s = add("res", OK);
	Ref<TestDataResource> r;
	r.instantiate();
	ErrorCapture errors;
	// The resource has no path of its own yet, so there is nothing to fall back on.
	EXPECT_EQ(ResourceSaver::save(r, ""), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Can't save resource to empty path. Provide non-empty path or a Resource with non-empty resource_path.");
	EXPECT_EQ(ResourceSaver::save(Ref<Resource>(), "/tmp/x.res"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Can't save empty resource to path '/tmp/x.res'.");
	r->set_path("res://own.res");
	// Without a path argument, the resource's own path is used and handed to the saver.
	EXPECT_EQ(ResourceSaver::save(r), OK);
	EXPECT_EQ(s->path_given, "res://own.res");
}

TEST_F(ResourceSaverTest, ChangePathIsRestoredAfterSuccessAndFailure) {
	Ref<TestFormatSaver> failing = add("res", ERR_FILE_CANT_WRITE);
	Ref<TestDataResource> r;
	r.instantiate();
	r->set_path("res://before.res");
	// The saver must see the resource under the target path while it runs, even though this save
	// fails.
	EXPECT_EQ(ResourceSaver::save(r, "res://target.res", ResourceSaver::FLAG_CHANGE_PATH), ERR_FILE_CANT_WRITE);
	EXPECT_EQ(failing->path_seen_on_resource, "res://target.res");
	// The failed save leaves the resource where it was, still registered there.
	EXPECT_EQ(r->get_path(), "res://before.res");
	EXPECT_EQ(ResourceCache::lookup("res://before.res"), r);
	EXPECT_FALSE(ResourceCache::contains("res://target.res"));

	// The same saver now succeeds, and the resource still returns to its earlier path: the flag
	// lasts only for the save.
	failing->answer = OK;
	EXPECT_EQ(ResourceSaver::save(r, "res://target.res", ResourceSaver::FLAG_CHANGE_PATH), OK);
	EXPECT_EQ(failing->path_seen_on_resource, "res://target.res");
	EXPECT_EQ(r->get_path(), "res://before.res");
}

TEST_F(ResourceSaverTest, SaverWithoutSaveOperationReportsIt) {
	Ref<TestFormatSaver> s = add("res", OK);
	s->implements_save = false;
	Ref<TestDataResource> r;
	r.instantiate();
	ErrorCapture errors;
	EXPECT_EQ(ResourceSaver::save(r, "/tmp/nothing.res"), ERR_UNAVAILABLE);
	ASSERT_FALSE(errors.errors.empty());
	// The message names the class of the object, not the base class whose save() reported it.
	EXPECT_EQ(errors.errors.back().error, "Required virtual method TestFormatSaver::_save must be overridden before calling.");
}

// Asks the saver directly, without the registry. "PNG" matches "png", "scene.zscn.bak" counts as
// "bak", and "archive.tar.gz" counts as "gz", so the entry "tar.gz" cannot match it. The dot in
// "dir.png/file" belongs to the folder, which leaves no extension, and the empty entry added last
// accepts exactly that.
TEST_F(ResourceSaverTest, ExtensionMatchIsOnTheLastExtension) {
	Ref<TestFormatSaver> s;
	s.instantiate();
	s->extensions.push_back("png");
	s->extensions.push_back("zscn");
	s->extensions.push_back("tar.gz");
	Ref<TestDataResource> r;
	r.instantiate();
	EXPECT_TRUE(s->recognize_path(r, "res://icon.PNG"));
	EXPECT_FALSE(s->recognize_path(r, "res://scene.zscn.bak"));
	EXPECT_FALSE(s->recognize_path(r, "res://archive.tar.gz"));
	EXPECT_FALSE(s->recognize_path(r, "res://dir.png/file"));
	s->extensions.push_back("");
	EXPECT_TRUE(s->recognize_path(r, "res://dir.png/file"));
}

TEST_F(ResourceSaverTest, SetUidAndProviderDefaults) {
	ErrorCapture errors;
	EXPECT_EQ(ResourceSaver::set_uid("", 5), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.back().message, "Can't update UID to empty path. Provide non-empty path.");
	EXPECT_EQ(ResourceSaver::set_uid("res://a.res", 5), ERR_FILE_UNRECOGNIZED);
	add("res", OK);
	// A registered saver makes no difference here, because TestFormatSaver does not override
	// set_uid.
	EXPECT_EQ(ResourceSaver::set_uid("res://a.res", 5), ERR_FILE_UNRECOGNIZED);
	// No provider has been set, so the default answer is INVALID_ID, even for a path whose
	// extension a saver accepts.
	EXPECT_EQ(ResourceSaver::get_resource_id_for_path("res://a.res", true), ResourceUID::INVALID_ID);
}

// Fills the registry to its limit, then checks that one more saver is refused, that removing the
// refused one is reported, and that the count stays at 64.
TEST_F(ResourceSaverTest, RegistryLimits) {
	for (int i = 0; i < ResourceSaver::MAX_SAVERS; i++) {
		add("res", OK);
	}
	ErrorCapture errors;
	Ref<TestFormatSaver> extra;
	extra.instantiate();
	// Called directly instead of through add(), so the refused saver does not end up in the list
	// TearDown removes.
	ResourceSaver::add_resource_format_saver(extra);
	EXPECT_EQ(errors.last_error(), "Condition \"saver_count >= MAX_SAVERS\" is true.");
	EXPECT_EQ(ResourceSaver::get_saver_count(), 64);
	ResourceSaver::remove_resource_format_saver(extra);
	EXPECT_EQ(errors.last_error(), "Condition \"i >= saver_count\" is true.");
	// The null reference gets its own message although the registry is full.
	ResourceSaver::add_resource_format_saver(Ref<ResourceFormatSaver>());
	EXPECT_EQ(errors.errors.back().message, "It's not a reference to a valid ResourceFormatSaver object.");
}

} // namespace
