// The script-facing ResourceLoader and ResourceSaver, called by name: a failed load reported with
// the caller's path, the progress array filled only when the caller gave one of its own, threaded
// requests, the cache by local path, null loaders and savers refused, and the saver's answers.

#include "core/core_bind/core_bind_resource.h"
#include "core/object/class_db.h"
#include "core/object/worker_thread_pool.h"
#include "core/variant/array.h"

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BindFormatLoader : public ResourceFormatLoader {
	ZCLASS(BindFormatLoader, ResourceFormatLoader);

public:
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("bnd"); }
	bool handles_type(const String &p_type) const override { return p_type == "TestDataResource" || p_type == "Resource"; }
	String get_resource_type(const String &p_path) const override { return p_path.ends_with(".bnd") ? "TestDataResource" : ""; }
	bool exists(const String &p_path) const override { return p_path.ends_with(".bnd"); }
	// Reports the same dependency twice, so the test can see whether the bound method removes
	// duplicates.
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool) override {
		p_dependencies->push_back(p_path + ".dep");
		p_dependencies->push_back(p_path + ".dep");
	}
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *r_progress, CacheMode) override {
		if (r_progress) {
			*r_progress = 0.5f;
		}
		Ref<TestDataResource> res;
		res.instantiate();
		res->value = p_path.length();
		if (r_error) {
			*r_error = OK;
		}
		return res;
	}
};

// Accepts every resource that isn't null and writes nothing, so an OK from save means that a saver
// was found and called.
class BindFormatSaver : public ResourceFormatSaver {
	ZCLASS(BindFormatSaver, ResourceFormatSaver);

public:
	bool recognize(const Ref<Resource> &p_resource) const override { return p_resource.is_valid(); }
	// The extension is added twice on purpose, to show that the list reaches the script as the
	// saver gave it.
	void get_recognized_extensions(const Ref<Resource> &, List<String> *p_extensions) const override {
		p_extensions->push_back("bnd");
		p_extensions->push_back("bnd");
	}
	Error save(const Ref<Resource> &, const String &, uint32_t) override { return OK; }
};

class CoreBindResourceTest : public ResourceTestBase {
public:
	// Value comparisons in the checks need the operator tables.
	static void SetUpTestSuite() { Variant::register_builtin_tables(); }
	// The tables are shared by the whole suite, so they are released once, after its last test.
	static void TearDownTestSuite() {
		Variant::unregister_builtin_tables();
	}

protected:
	CoreBind::ResourceLoader *loader_bind = nullptr;
	CoreBind::ResourceSaver *saver_bind = nullptr;
	// The fixture keeps its own references because removal from the registries needs the very
	// objects that were added.
	Ref<BindFormatLoader> loader;
	Ref<BindFormatSaver> saver;

	// The loader and saver go into registries that outlive the test, so each addition here needs
	// its removal in TearDown.
	void SetUp() override {
		ResourceTestBase::SetUp();
		ClassDB::register_class<CoreBind::ResourceLoader>();
		ClassDB::register_class<CoreBind::ResourceSaver>();
		loader_bind = memnew(CoreBind::ResourceLoader);
		saver_bind = memnew(CoreBind::ResourceSaver);
		loader.instantiate();
		saver.instantiate();
		::ResourceLoader::add_resource_format_loader(loader);
		::ResourceSaver::add_resource_format_saver(saver);
	}
	// Load tasks are dropped first, while their loader is still registered. The registries then
	// let go of the loader and saver before the fixture's references do, and the base class comes
	// last, when nothing made here remains.
	void TearDown() override {
		::ResourceLoader::clear_load_tasks();
		::ResourceLoader::remove_resource_format_loader(loader);
		::ResourceSaver::remove_resource_format_saver(saver);
		loader.unref();
		saver.unref();
		memdelete(loader_bind);
		memdelete(saver_bind);
		ResourceTestBase::TearDown();
	}
	template <typename... A>
	Variant load_call(const char *p_method, const A &...p_args) {
		// Calling by name through a Variant takes the route a script takes: arguments are
		// converted, and those left out get their registered defaults.
		return Variant(loader_bind).call(p_method, Variant(p_args)...);
	}
	template <typename... A>
	Variant save_call(const char *p_method, const A &...p_args) {
		// The saver's counterpart of load_call, with the same conversion and defaults.
		return Variant(saver_bind).call(p_method, Variant(p_args)...);
	}
};

TEST_F(CoreBindResourceTest, LoadAndTheCache) {
	{
		ErrorCapture errors;
		EXPECT_EQ(load_call("load", "res://none.zzz").get_validated_object(), nullptr);
		// At least two errors are expected: the loader reports its own first, and the bound method
		// adds the one with the caller's path last, which is why back() is examined.
		ASSERT_GE(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors.back().error, "Condition \"err != OK\" is true. Returning: ret");
		EXPECT_EQ(errors.errors.back().message, "Error loading resource: 'res://none.zzz'.");
	}
	const Variant res = load_call("load", "res://one.bnd");
	Ref<TestDataResource> one = res;
	ASSERT_TRUE(one.is_valid());
	EXPECT_EQ(one->value, String("res://one.bnd").length());
	EXPECT_EQ(load_call("has_cached", "res://one.bnd"), Variant(true));
	EXPECT_EQ(load_call("has_cached", "one.bnd"), Variant(true)) << "A relative path is taken below res://.";
	// Compares with the Variant from the first load, so it must be the same object, not an equal
	// copy.
	EXPECT_EQ(load_call("get_cached_ref", "one.bnd"), res);
	EXPECT_EQ(load_call("has_cached", "res://two.bnd"), Variant(false));
	EXPECT_EQ(load_call("get_cached_ref", "res://two.bnd").get_validated_object(), nullptr);
	// Nothing was loaded from this path; the answer comes from the loader's own exists, not from
	// the cache.
	EXPECT_EQ(load_call("exists", "res://any.bnd"), Variant(true));
	EXPECT_EQ(load_call("exists", "res://any.zzz"), Variant(false));
}

TEST_F(CoreBindResourceTest, ProgressGoesOnlyIntoTheCallersOwnArray) {
	// A reference, not a copy, so the checks below look at the very array that every call without
	// an argument receives.
	const Array &shared = ClassDB::get_default_array_value();
	EXPECT_EQ(load_call("load_threaded_get_status", "res://never.bnd"), Variant(int64_t(CoreBind::ResourceLoader::THREAD_LOAD_INVALID_RESOURCE)));
	EXPECT_TRUE(shared.is_empty()) << "The shared default array is never written.";

	Array mine;
	// Three old elements show that the array is cut to a single progress value and not appended
	// to.
	mine.push_back(1);
	mine.push_back(2);
	mine.push_back(3);
	// The 0 is THREAD_LOAD_INVALID_RESOURCE, the status of a path nobody requested. The array is
	// still filled, with a progress of 0.0.
	EXPECT_EQ(load_call("load_threaded_get_status", "res://never.bnd", mine), Variant(0));
	ASSERT_EQ(mine.size(), 1);
	EXPECT_EQ(mine[0], Variant(0.0));
	Array empty_own;
	// This array is as empty as the shared default, so the method must tell them apart by
	// identity. Testing for emptiness would leave the caller's array unfilled.
	load_call("load_threaded_get_status", "res://never.bnd", empty_own);
	EXPECT_EQ(empty_own.size(), 1) << "An empty array the caller made is its own.";
	EXPECT_TRUE(shared.is_empty());
}

TEST_F(CoreBindResourceTest, ThreadedRequests) {
	// Threaded loads run on this pool, so it has to exist before the first request. It belongs to
	// this test alone.
	WorkerThreadPool *pool = memnew(WorkerThreadPool);
	pool->init(2, 1.0f);
	EXPECT_EQ(load_call("load_threaded_request", "res://t.bnd"), Variant(int64_t(OK)));
	// Different options don't start a second load of the same path, but the request is counted:
	// two requests allow two collections.
	EXPECT_EQ(load_call("load_threaded_request", "res://t.bnd", "", true, 2), Variant(int64_t(OK))) << "joins the first";
	// There is no polling before this call, so it has to wait for the load by itself.
	const Variant first = load_call("load_threaded_get", "res://t.bnd");
	EXPECT_TRUE(Ref<TestDataResource>(first).is_valid());
	Array progress;
	// One of the two requests is still uncollected, so the finished task remains and reports a
	// progress of 1.0.
	EXPECT_EQ(load_call("load_threaded_get_status", "res://t.bnd", progress), Variant(int64_t(CoreBind::ResourceLoader::THREAD_LOAD_LOADED)));
	EXPECT_EQ(progress[0], Variant(1.0));
	EXPECT_EQ(load_call("load_threaded_get", "res://t.bnd"), first);
	EXPECT_EQ(load_call("load_threaded_get_status", "res://t.bnd"), Variant(0)) << "Both requests collected.";
	// A third collection has no request behind it and gives null.
	EXPECT_EQ(load_call("load_threaded_get", "res://t.bnd").get_validated_object(), nullptr);
	::ResourceLoader::clear_load_tasks();
	// The tasks were cleared just before, so none of them refers to the pool when it stops and is
	// freed.
	pool->finish();
	memdelete(pool);
}

TEST_F(CoreBindResourceTest, LoaderRegistryAndQueries) {
	// Other loaders may already be registered, so the checks are relative to this count.
	const int before = ::ResourceLoader::get_loader_count();
	{
		ErrorCapture errors;
		// A null loader is refused with one error per call, and the registry stays as it was.
		load_call("add_resource_format_loader", Variant());
		load_call("remove_resource_format_loader", Variant());
		ASSERT_EQ(errors.errors.size(), 2u);
		EXPECT_EQ(errors.errors[0].error, "Required object \"rp_format_loader\" is null.");
		// An object of another class arrives as null too.
		load_call("add_resource_format_loader", saver);
		EXPECT_EQ(errors.errors.size(), 3u);
	}
	EXPECT_EQ(::ResourceLoader::get_loader_count(), before);
	Ref<BindFormatLoader> extra;
	extra.instantiate();
	load_call("add_resource_format_loader", extra, true);
	load_call("add_resource_format_loader", extra);
	EXPECT_EQ(::ResourceLoader::get_loader_count(), before + 2) << "The same object is listed twice.";
	// Each removal takes away one listing, so an object added twice has to be removed twice to
	// restore the count.
	load_call("remove_resource_format_loader", extra);
	load_call("remove_resource_format_loader", extra);
	EXPECT_EQ(::ResourceLoader::get_loader_count(), before);

	const PackedStringArray exts = load_call("get_recognized_extensions_for_type", "TestDataResource");
	// Other loaders may contribute extensions too, so only the presence of "bnd" is checked, not
	// its position.
	EXPECT_GE(exts.find("bnd"), 0);
	const PackedStringArray deps = load_call("get_dependencies", "res://a.bnd");
	EXPECT_EQ(deps, PackedStringArray({ "res://a.bnd.dep", "res://a.bnd.dep" }));
	// A folder that doesn't exist gives an empty list, not a failed call.
	EXPECT_TRUE(PackedStringArray(load_call("list_directory", "res://no/such/folder")).is_empty());
	EXPECT_EQ(load_call("get_resource_uid", "res://a.bnd"), Variant(-1));

	load_call("set_abort_on_missing_resources", true);
	EXPECT_TRUE(::ResourceLoader::get_abort_on_missing_resources());
	// This setting is static and would carry over into later tests, so it is switched off again.
	load_call("set_abort_on_missing_resources", false);
}

TEST_F(CoreBindResourceTest, Saver) {
	Ref<TestDataResource> res;
	res.instantiate();
	EXPECT_EQ(save_call("save", res, "res://out.bnd"), Variant(int64_t(OK)));
	::ResourceSaver::remove_resource_format_saver(saver);
	// With the fixture's saver taken out, no registered saver accepts the resource. It is put back
	// right after, because the steps below ask it for its extensions.
	EXPECT_EQ(save_call("save", res, "res://out.zzz"), Variant(int64_t(ERR_FILE_UNRECOGNIZED)));
	::ResourceSaver::add_resource_format_saver(saver);
	{
		ErrorCapture errors;
		// A null resource is refused before any saver is asked, and the message names the path so
		// the caller can find the faulty call.
		EXPECT_EQ(save_call("save", Variant(), "res://x.bnd"), Variant(int64_t(ERR_INVALID_PARAMETER)));
		EXPECT_EQ(errors.errors.back().message, "Can't save empty resource to path 'res://x.bnd'.");
		// Where the method returns a list, a null resource gives an empty one along with the
		// error, so a caller can still iterate over the result.
		EXPECT_EQ(save_call("get_recognized_extensions", Variant()), Variant(PackedStringArray()));
		EXPECT_EQ(errors.errors.back().error, "Required object \"rp_resource\" is null.");
		save_call("add_resource_format_saver", Variant());
		EXPECT_EQ(errors.errors.back().error, "Required object \"rp_format_saver\" is null.");
		save_call("remove_resource_format_saver", Variant());
		EXPECT_EQ(errors.errors.back().error, "Required object \"rp_format_saver\" is null.");
		EXPECT_EQ(save_call("set_uid", "", 5), Variant(int64_t(ERR_INVALID_PARAMETER)));
	}
	EXPECT_EQ(save_call("get_recognized_extensions", res), Variant(PackedStringArray({ "bnd", "bnd" })));
	// A path with no identifier gives -1, and the optional second argument makes no difference
	// here.
	EXPECT_EQ(save_call("get_resource_id_for_path", "res://out.bnd"), Variant(-1));
	EXPECT_EQ(save_call("get_resource_id_for_path", "res://out.bnd", true), Variant(-1));
}

TEST_F(CoreBindResourceTest, EnumsAndSignatures) {
	// Scripts may depend on these numbers, so they are checked as literals and not against the C++
	// enumerators.
	EXPECT_EQ(ClassDB::get_integer_constant("ResourceLoader", "CACHE_MODE_REPLACE_DEEP"), 4);
	EXPECT_EQ(ClassDB::get_integer_constant("ResourceLoader", "THREAD_LOAD_LOADED"), 3);
	EXPECT_EQ(ClassDB::get_integer_constant("ResourceSaver", "FLAG_REPLACE_SUBRESOURCE_PATHS"), 64);
	// Saver flags can be combined, as the single bit 64 above suggests, so their enum is a
	// bitfield. Cache modes exclude one another and form a plain enum.
	EXPECT_TRUE(ClassDB::is_enum_bitfield("ResourceSaver", "SaverFlags"));
	EXPECT_FALSE(ClassDB::is_enum_bitfield("ResourceLoader", "CacheMode"));
	MethodInfo info;
	ASSERT_TRUE(ClassDB::get_method_info("ResourceLoader", "load", &info, true));
	EXPECT_EQ(info.arguments[2].class_name, StringName("ResourceLoader.CacheMode"));
	EXPECT_EQ(info.return_val.class_name, StringName("Resource"));
	// The two defaults belong to the second and third arguments; the path has none. The 1 is the
	// cache mode used when a script gives only a path.
	EXPECT_EQ(info.default_arguments, Vector<Variant>({ String(), 1 }));
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL));
	ASSERT_TRUE(ClassDB::get_method_info("ResourceLoader", "load_threaded_get_status", &info, true));
	EXPECT_EQ(info.return_val.class_name, StringName("ResourceLoader.ThreadLoadStatus"));
	ASSERT_TRUE(ClassDB::get_method_info("ResourceSaver", "save", &info, true));
	EXPECT_EQ(info.arguments[2].class_name, StringName("ResourceSaver.SaverFlags"));
	// Tested with a mask because usage may carry other bits as well.
	EXPECT_TRUE(info.arguments[2].usage & PROPERTY_USAGE_CLASS_IS_BITFIELD);
}

} // namespace
