// ResourceLoader with format loaders defined here: load paths, cache modes, the registry and its
// queries, ERR_BUSY on a self-wait, one path from eight threads, threaded requests with progress,
// two pool threads waiting on each other, nested-load overrides and clearing tasks mid-load.
// Every test ends with no live object and an empty cache (ResourceTestBase).

#include "tests/core/io/resource_test_support.h"
#include "tests/error_capture.h"

#include "core/io/resource_loader.h"
#include "core/io/dir_access.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/script_language.h"
#include "core/object/worker_thread_pool.h"
#include "core/os/semaphore.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/temp_folder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Polls the condition up to 5000 times with a 1 ms sleep between tries, so a wait that fails gives
// up after at least five seconds instead of hanging the test run. The last call decides the
// result. Callers that drop the return value go on after a timeout, and it is their later checks
// that fail.
bool eventually(const std::function<bool()> &p_condition) {
	for (int i = 0; i < 5000; i++) {
		if (p_condition()) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return p_condition();
}

// Loads "res://<name>.tst" as a TestDataResource whose value is the name's length, with hooks the
// tests use to make loads slow, nested or blocked.
class TestFormatLoader : public ResourceFormatLoader {
	ZCLASS(TestFormatLoader, ResourceFormatLoader);

public:
	// Counted on entry to load, so failed and nested loads count too. Tests use it to tell a load
	// that ran from one answered by the cache or joined to a running load. It is atomic because
	// loads run on several threads at once.
	std::atomic<int> load_calls{ 0 };
	std::atomic<int> slow_ms{ 0 };
	String extension = "tst";
	bool give_nothing = false;

	// Path -> path to load synchronously from inside its load, with the error that load gave.
	std::mutex dep_lock;
	// The tests fill this before they start a load, without taking dep_lock; from then on load
	// reads it under the lock.
	HashMap<String, String> dependency;
	HashMap<String, Error> dependency_error; // the last error seen per path
	std::atomic<int> busy_count{ 0 };
	// Loads of these paths wait until both have started (to put them on two threads).
	String pair_a, pair_b;
	// Goes up once for each load of pair_a or pair_b and is not reset.
	std::atomic<int> pair_started{ 0 };
	// Loads of this path block until the gate opens.
	String gated;
	// One post lets one load through, so a gated path that was loaded twice would need two posts.
	Semaphore gate;
	// Set just before the load waits on the gate. A test that sees it true knows the load is
	// running and has already written its progress.
	std::atomic<bool> gate_reached{ false };
	String connect_path;
	// Paths whose load asks for an outer-load override object twice.
	String override_path;
	Ref<Resource> override_first, override_second;

	void get_recognized_extensions(List<String> *p_extensions) const override {
		p_extensions->push_back(extension);
	}
	bool handles_type(const String &p_type) const override {
		return p_type == "TestDataResource" || p_type == "Resource";
	}
	String get_resource_type(const String &p_path) const override {
		return p_path.ends_with("." + extension) ? "TestDataResource" : "";
	}
	void get_dependencies(const String &p_path, List<String> *p_dependencies, bool) override {
		// The text holds both path and extension, so a test can check which path was asked and
		// that this method gave the answer.
		p_dependencies->push_back(p_path + " needs " + extension);
	}

	// The hooks run in a fixed order: count, progress, pair wait, gate, delay, nested load,
	// override request, then failure or a new object. A hook whose path was not set stays idle.
	// Since nested loads come back into this method, the shared members are either atomic, locked,
	// or set up by the test beforehand.
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *r_progress, CacheMode) override {
		load_calls++;
		if (r_progress) {
			*r_progress = 0.5f;
		}
		if (p_path == pair_a || p_path == pair_b) {
			pair_started++;
			// The wait keeps the first load from asking for its dependency before the second one
			// has started. It is bounded, so if the partner never arrives the load goes on after
			// the timeout.
			eventually([this] { return pair_started.load() >= 2; });
		}
		if (p_path == gated) {
			// The flag must be raised before the wait, as nothing after the wait runs until the
			// test posts. A post that comes between these two lines is not lost, because the
			// semaphore counts it.
			gate_reached = true;
			gate.wait();
		}
		if (slow_ms > 0) {
			std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms.load()));
		}
		String dep;
		{
			// The lock covers only the copy of the path. Holding it across the nested load below
			// would deadlock, since that load enters this method again on the same or another
			// thread and std::mutex is not recursive.
			std::lock_guard<std::mutex> guard(dep_lock);
			if (const String *d = dependency.getptr(p_path)) {
				dep = *d;
			}
		}
		Ref<Resource> dep_res;
		if (!dep.is_empty()) {
			Error err = OK;
			// The dependency's error goes into its own variable and not into r_error, so a
			// dependency that fails or is busy leaves the outer load successful with an empty sub.
			dep_res = ResourceLoader::load(dep, String(), ResourceLoader::CACHE_MODE_REUSE, &err);
			std::lock_guard<std::mutex> guard(dep_lock);
			dependency_error[p_path] = err;
			if (err == ERR_BUSY) {
				busy_count++;
			}
		}
		if (p_path == override_path) {
			override_first = ResourceLoader::ensure_resource_ref_override_for_outer_load("res://outer.tst", "TestDataResource");
			override_second = ResourceLoader::ensure_resource_ref_override_for_outer_load("res://outer.tst", "TestDataResource");
		}
		// Checked after the hooks above, so a loader that fails still counts its call and still
		// runs its nested load.
		if (give_nothing) {
			if (r_error) {
				*r_error = ERR_FILE_CORRUPT;
			}
			return Ref<Resource>();
		}
		Ref<TestDataResource> res;
		res.instantiate();
		res->value = p_path.length();
		// Stays null when the path has no dependency or when the nested load returned nothing, as
		// it does on ERR_BUSY.
		res->sub = dep_res;
		if (p_path == connect_path) {
			// Connections made while loading off the main thread are recorded and made later.
			Ref<TestDataResource> sub;
			sub.instantiate();
			// The receiver is the resource still being loaded, and the emission right after tests
			// that the connection already works before the load has ended.
			sub->connect_changed(callable_mp(res.ptr(), &TestDataResource::on_sub_changed));
			sub->emit_changed();
			res->sub = sub;
		}
		if (r_error) {
			*r_error = OK;
		}
		return res;
	}
};

// Gives each test a registry with exactly one format loader. A test that adds more has to remove
// them itself, because TearDown takes out only this one and then expects a count of zero.
class ResourceLoaderTest : public ResourceTestBase {
protected:
	Ref<TestFormatLoader> loader;
	// Null unless the test calls start_pool; TearDown then finishes and frees it.
	WorkerThreadPool *pool = nullptr;

	void SetUp() override {
		ResourceTestBase::SetUp();
		loader.instantiate();
		ResourceLoader::add_resource_format_loader(loader);
	}
	// Every thread may run load tasks (they are queued at normal, not high, priority).
	void start_pool(int p_threads) {
		pool = memnew(WorkerThreadPool);
		pool->init(p_threads, 1.0f);
	}
	void TearDown() override {
		// The order matters: tasks are cleared while the pool that may be running them still
		// exists, then the pool ends, and only then does the format loader leave the registry,
		// when no pool thread can be inside its load.
		ResourceLoader::clear_load_tasks();
		if (pool) {
			pool->finish();
			memdelete(pool);
			pool = nullptr;
		}
		ResourceLoader::remove_resource_format_loader(loader);
		// Dropped before the base class looks for live objects, since the loader is one itself and
		// may hold others in override_first and override_second.
		loader.unref();
		EXPECT_EQ(ResourceLoader::get_loader_count(), 0);
		ResourceTestBase::TearDown();
	}
};

TEST_F(ResourceLoaderTest, LoadReusesTheCachedObject) {
	Error err = FAILED;
	// The error starts as FAILED, so the OK seen later must have been written by the load.
	Ref<TestDataResource> a = ResourceLoader::load("res://one.tst", "", ResourceLoader::CACHE_MODE_REUSE, &err);
	ASSERT_TRUE(a.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(a->get_path(), "res://one.tst");
	EXPECT_EQ(a->value, String("res://one.tst").length());
	EXPECT_TRUE(ResourceCache::contains("res://one.tst"));

	// A relative path is looked for under res://.
	Ref<Resource> b = ResourceLoader::load("one.tst");
	EXPECT_EQ(b, a);
	// Still one call after two loads, so the second was answered from the cache.
	EXPECT_EQ(loader->load_calls, 1);
	EXPECT_TRUE(ResourceLoader::exists("res://one.tst"));
	EXPECT_EQ(ResourceLoader::get_resource_type("res://two.tst"), "TestDataResource");
}

TEST_F(ResourceLoaderTest, IgnoreAndReplaceModes) {
	Ref<TestDataResource> cached = ResourceLoader::load("res://m.tst");
	ASSERT_TRUE(cached.is_valid());
	// Marks the cached object, so that content written by a later load can be told from content
	// left alone.
	cached->value = -1;

	Ref<TestDataResource> apart = ResourceLoader::load("res://m.tst", "", ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(apart.is_valid());
	EXPECT_NE(apart, cached);
	EXPECT_EQ(apart->get_path(), "res://m.tst"); // only remembered, not registered
	EXPECT_EQ(ResourceCache::lookup("res://m.tst"), cached);

	Ref<TestDataResource> replaced = ResourceLoader::load("res://m.tst", "", ResourceLoader::CACHE_MODE_REPLACE);
	EXPECT_EQ(replaced, cached);
	EXPECT_EQ(cached->value, String("res://m.tst").length());
	// One call for each of the three modes: neither the ignoring nor the replacing load was served
	// from the cache.
	EXPECT_EQ(loader->load_calls, 3);
}

TEST_F(ResourceLoaderTest, UnrecognisedAndFailedLoads) {
	ErrorCapture errors;
	Error err = OK;
	EXPECT_TRUE(ResourceLoader::load("res://file.unknown", "", ResourceLoader::CACHE_MODE_REUSE, &err).is_null());
	EXPECT_EQ(err, ERR_FILE_UNRECOGNIZED);
	// Only the newest error is compared, because a failed load may report more than one.
	EXPECT_EQ(errors.errors.back().message, "No loader found for resource: res://file.unknown (expected type: unknown)");

	loader->give_nothing = true;
	EXPECT_TRUE(ResourceLoader::load("res://bad.tst", "", ResourceLoader::CACHE_MODE_REUSE, &err).is_null());
	EXPECT_EQ(err, ERR_FILE_CORRUPT);
	EXPECT_EQ(errors.errors.back().message, "Failed loading resource: res://bad.tst.");
}

TEST_F(ResourceLoaderTest, RegistryOrderAndLimits) {
	Ref<TestFormatLoader> first;
	first.instantiate();
	first->give_nothing = true; // recognises, fails: the next loader is asked
	// The flag puts this loader ahead of the fixture's. Without it the fixture's loader would
	// answer first and this one would never be called.
	ResourceLoader::add_resource_format_loader(first, true);
	Ref<TestDataResource> r = ResourceLoader::load("res://order.tst");
	EXPECT_TRUE(r.is_valid());
	EXPECT_EQ(first->load_calls, 1);
	EXPECT_EQ(loader->load_calls, 1);
	ResourceLoader::remove_resource_format_loader(first);

	ErrorCapture errors;
	// The loader is already gone, so the search runs to the end of the list and reports an error
	// without changing the registry.
	ResourceLoader::remove_resource_format_loader(first);
	EXPECT_EQ(errors.last_error(), "Condition \"i >= loader_count\" is true.");

	std::vector<Ref<TestFormatLoader>> extra;
	// Starts at 1 because the fixture's loader already holds a slot: 63 added here and that one
	// make 64.
	for (int i = 1; i < ResourceLoader::MAX_LOADERS; i++) {
		extra.emplace_back();
		extra.back().instantiate();
		ResourceLoader::add_resource_format_loader(extra.back());
	}
	EXPECT_EQ(ResourceLoader::get_loader_count(), 64);
	Ref<TestFormatLoader> one_too_many;
	one_too_many.instantiate();
	ResourceLoader::add_resource_format_loader(one_too_many);
	EXPECT_EQ(errors.last_error(), "Condition \"loader_count >= MAX_LOADERS\" is true.");
	EXPECT_EQ(ResourceLoader::get_loader_count(), 64);
	// The refused loader was never registered, so only these 63 are removed.
	for (const Ref<TestFormatLoader> &l : extra) {
		ResourceLoader::remove_resource_format_loader(l);
	}
}

TEST_F(ResourceLoaderTest, DefaultRecognitionIsADottedSuffixMatch) {
	Ref<TestFormatLoader> png;
	png.instantiate();
	png->extension = "png";
	Ref<TestFormatLoader> dotted;
	dotted.instantiate();
	dotted->extension = ".png";
	// Both spellings must give the same answers, so a dot already in the extension is not doubled.
	// The checks also cover letter case, a suffix that is not at the end and a name without a dot.
	for (const Ref<TestFormatLoader> &l : { png, dotted }) {
		EXPECT_TRUE(l->recognize_path("res://ICON.PNG"));
		EXPECT_FALSE(l->recognize_path("res://icon.png.bak"));
		EXPECT_FALSE(l->recognize_path("png"));
		EXPECT_FALSE(l->recognize_path("res://icon.png", "Image")); // a type it does not handle
	}
	List<String> exts;
	// An empty type filters nothing out, so the loader's one extension is listed.
	png->get_recognized_extensions_for_type("", &exts);
	EXPECT_EQ(exts.size(), 1);
}

TEST_F(ResourceLoaderTest, LoadingItselfGivesBusy) {
	// The nested request names the path its own thread is loading. Waiting for it could never end,
	// so it is refused at once, and the outer load carries on without the dependency.
	loader->dependency["res://self.tst"] = "res://self.tst";
	Ref<TestDataResource> r = ResourceLoader::load("res://self.tst");
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(loader->dependency_error["res://self.tst"], ERR_BUSY);
	EXPECT_TRUE(r->sub.is_null());
}

TEST_F(ResourceLoaderTest, NestedLoadsShareOneObjectThroughTheOverrideTable) {
	loader->dependency["res://outer.tst"] = "res://inner.tst";
	loader->override_path = "res://inner.tst";
	// Two levels are needed here: the inner load asks for an override on behalf of the load around
	// it. Asking twice for the same path must give one object.
	Ref<Resource> outer = ResourceLoader::load("res://outer.tst");
	ASSERT_TRUE(outer.is_valid());
	ASSERT_TRUE(loader->override_first.is_valid());
	EXPECT_EQ(loader->override_first, loader->override_second);
	// The test drops these references before the final check that no object is left alive.
	loader->override_first.unref();
	loader->override_second.unref();
	ErrorCapture errors;
	// Called outside a load, where the nesting depth is 0 and there is no outer load to serve.
	EXPECT_TRUE(ResourceLoader::ensure_resource_ref_override_for_outer_load("res://x.tst", "TestDataResource").is_null());
	EXPECT_EQ(errors.last_error(), "Condition \"load_nesting == 0\" is true. Returning: Ref<Resource>()");
}

TEST_F(ResourceLoaderTest, EightThreadsLoadOnePathOnce) {
	// The delay keeps the first load running while the other threads arrive, so they meet a load
	// in progress and not just a filled cache.
	loader->slow_ms = 30;
	std::vector<std::thread> threads;
	std::vector<Ref<Resource>> results(8);
	for (int i = 0; i < 8; i++) {
		// Each thread writes only its own slot and the vector keeps its size, so no lock is
		// needed; the joins come before the slots are read.
		threads.emplace_back([&results, i] { results[i] = ResourceLoader::load("res://shared.tst"); });
	}
	for (std::thread &t : threads) {
		t.join();
	}
	ASSERT_TRUE(results[0].is_valid());
	for (const Ref<Resource> &r : results) {
		EXPECT_EQ(r, results[0]);
	}
	EXPECT_EQ(loader->load_calls, 1);
}

TEST_F(ResourceLoaderTest, IgnoreLoadsRunApartFromAJoinedOne) {
	loader->slow_ms = 20;
	Ref<Resource> reuse, ignore;
	std::thread a([&reuse] { reuse = ResourceLoader::load("res://apart.tst"); });
	// Makes sure the first load has begun before the second starts. The 20 ms delay then leaves
	// time for the two to overlap.
	eventually([this] { return loader->load_calls.load() >= 1; });
	std::thread b([&ignore] { ignore = ResourceLoader::load("res://apart.tst", "", ResourceLoader::CACHE_MODE_IGNORE); });
	a.join();
	b.join();
	ASSERT_TRUE(reuse.is_valid());
	ASSERT_TRUE(ignore.is_valid());
	EXPECT_NE(reuse, ignore);
	// The cache holds the object of the reusing load, whichever of the two ended first.
	EXPECT_EQ(ResourceCache::lookup("res://apart.tst"), reuse);
	EXPECT_EQ(loader->load_calls, 2);
}

TEST_F(ResourceLoaderTest, ThreadedRequestsWithProgress) {
	start_pool(4);
	loader->gated = "res://req.tst";
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://req.tst"), OK);
	// Joins the request above even though its type and mode differ: only one load runs, so one
	// post on the gate is enough. It still counts as a request, which is why two gets succeed
	// below.
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://req.tst", "Other", true, ResourceLoader::CACHE_MODE_IGNORE), OK);
	ASSERT_TRUE(eventually([this] { return loader->gate_reached.load(); }));
	float progress = -1.0f;
	EXPECT_EQ(ResourceLoader::load_threaded_get_status("res://req.tst", &progress), ResourceLoader::THREAD_LOAD_IN_PROGRESS);
	EXPECT_FLOAT_EQ(progress, 0.5f); // written by the format loader while it runs
	loader->gate.post();

	Error err = FAILED;
	Ref<Resource> first = ResourceLoader::load_threaded_get("res://req.tst", &err);
	EXPECT_EQ(err, OK);
	ASSERT_TRUE(first.is_valid());
	EXPECT_EQ(ResourceLoader::load_threaded_get_status("res://req.tst", &progress), ResourceLoader::THREAD_LOAD_LOADED);
	EXPECT_FLOAT_EQ(progress, 1.0f);
	// This get uses up the second request. The next one finds none left and fails with
	// ERR_INVALID_PARAMETER, though the object is still in the cache.
	EXPECT_EQ(ResourceLoader::load_threaded_get("res://req.tst"), first);
	EXPECT_TRUE(ResourceLoader::load_threaded_get("res://req.tst", &err).is_null());
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	EXPECT_EQ(ResourceLoader::load_threaded_get_status("res://req.tst"), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	EXPECT_EQ(loader->load_calls, 1);

	// A cached path is loaded at once, without a format loader.
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://req.tst"), OK);
	// The object is still cached because first holds a reference to it, so the request is finished
	// without any task having to run.
	EXPECT_EQ(ResourceLoader::load_threaded_get_status("res://req.tst", &progress), ResourceLoader::THREAD_LOAD_LOADED);
	EXPECT_FLOAT_EQ(progress, 1.0f);
	EXPECT_EQ(ResourceLoader::load_threaded_get("res://req.tst"), first);
	EXPECT_EQ(loader->load_calls, 1);
}

TEST_F(ResourceLoaderTest, ProgressCountsSubTasks) {
	start_pool(4);
	// The parent's own load waits for its dependency, which a gate holds back.
	loader->dependency["res://parent.tst"] = "res://child.tst";
	loader->gated = "res://child.tst";
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://parent.tst", "", true), OK);
	// The parent wrote its 0.5 before asking for the child, and the child writes its own before it
	// raises the flag. Both values are therefore settled when the status is read.
	ASSERT_TRUE(eventually([this] { return loader->gate_reached.load(); }));
	float progress = 0.0f;
	EXPECT_EQ(ResourceLoader::load_threaded_get_status("res://parent.tst", &progress), ResourceLoader::THREAD_LOAD_IN_PROGRESS);
	// Own 0.5, one sub-task at 0.5: 0.5 * 0.5 + 0.5 * 0.5.
	EXPECT_FLOAT_EQ(progress, 0.5f);
	loader->gate.post();
	Ref<TestDataResource> parent = ResourceLoader::load_threaded_get("res://parent.tst");
	ASSERT_TRUE(parent.is_valid());
	EXPECT_TRUE(parent->sub.is_valid());
}

TEST_F(ResourceLoaderTest, TwoPoolThreadsWaitingOnEachOtherTakeOver) {
	start_pool(4);
	loader->dependency["res://x.tst"] = "res://y.tst";
	loader->dependency["res://y.tst"] = "res://x.tst";
	// Holds each load until the other has started. Otherwise one pool thread might take both loads
	// in turn and the two would never wait on each other.
	loader->pair_a = "res://x.tst";
	loader->pair_b = "res://y.tst";
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://x.tst"), OK);
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://y.tst"), OK);
	// Both loads run at once on two pool threads before either asks for the other.
	ASSERT_TRUE(eventually([this] { return loader->pair_started.load() >= 2; }));
	Ref<TestDataResource> x = ResourceLoader::load_threaded_get("res://x.tst");
	Ref<TestDataResource> y = ResourceLoader::load_threaded_get("res://y.tst");
	ASSERT_TRUE(x.is_valid());
	ASSERT_TRUE(y.is_valid());
	// The thread that took the other's task over met its own load and got ERR_BUSY; the other
	// load then got the finished dependency. Neither waited without end.
	EXPECT_GE(loader->busy_count.load(), 1);
	// Which thread takes over depends on timing, so a link in either direction is accepted.
	EXPECT_TRUE(x->sub == y || y->sub == x);
	// The two objects may refer to each other. Reference counts alone would never free such a
	// cycle, and the check for live objects would fail.
	x->break_links();
	y->break_links();
}

TEST_F(ResourceLoaderTest, ClearingTasksMidLoad) {
	start_pool(2);
	loader->gated = "res://stuck.tst";
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://stuck.tst"), OK);
	ASSERT_TRUE(eventually([this] { return loader->gate_reached.load(); }));
	// Another thread has to open the gate, because this one is inside clear_load_tasks by then.
	// The 20 ms pause lets the clearing begin while the load is still blocked.
	std::thread opener([this] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		loader->gate.post();
	});
	ResourceLoader::clear_load_tasks();
	opener.join();
	EXPECT_FALSE(ResourceLoader::is_clearing_tasks());
	Error err = OK;
	// Clearing also forgets the request, so asking for its result is an error just as if it had
	// never been made.
	EXPECT_TRUE(ResourceLoader::load_threaded_get("res://stuck.tst", &err).is_null());
	EXPECT_EQ(err, ERR_INVALID_PARAMETER);
	// The load that was cut off leaves no result in the cache behind it once it is dropped.
	eventually([] { return ResourceCache::size() == 0; });
}

TEST_F(ResourceLoaderTest, ChangedConnectionsOfALoadOffTheMainThread) {
	start_pool(2);
	loader->connect_path = "res://conn.tst";
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://conn.tst"), OK);
	Ref<TestDataResource> r = ResourceLoader::load_threaded_get("res://conn.tst");
	ASSERT_TRUE(r.is_valid());
	Ref<TestDataResource> sub = r->sub;
	ASSERT_TRUE(sub.is_valid());
	// The emission during the load reached the recorded callable; the real connection exists now.
	EXPECT_EQ(r->sub_changed_hits.load(), 1);
	EXPECT_TRUE(sub->is_connected("changed", callable_mp(r.ptr(), &TestDataResource::on_sub_changed)));
	sub->emit_changed();
	// Exactly one more hit. Had the connection been made twice, this emission would have brought
	// the count to 3.
	EXPECT_EQ(r->sub_changed_hits.load(), 2);
	sub->disconnect_changed(callable_mp(r.ptr(), &TestDataResource::on_sub_changed));
}

// Has the plain function form that add_native_task takes. The semaphore is passed by address, so
// it must outlive the task.
void block_on_semaphore(void *p_semaphore) {
	static_cast<Semaphore *>(p_semaphore)->wait();
}

TEST_F(ResourceLoaderTest, ThreadsOutsideThePoolNeverRunOneTaskTwice) {
	start_pool(1);
	// The pool's only thread is busy, so the requested load stays queued and unstarted.
	Semaphore busy;
	const WorkerThreadPool::TaskID blocker = pool->add_native_task(&block_on_semaphore, &busy);
	loader->slow_ms = 20;
	ASSERT_EQ(ResourceLoader::load_threaded_request("res://queued.tst"), OK);
	Ref<Resource> results[2];
	// Both threads ask for the load that is queued but not started. One of them has to run it
	// itself, and the other must wait for that result and not run it again.
	std::thread a([&results] { results[0] = ResourceLoader::load("res://queued.tst"); });
	std::thread b([&results] { results[1] = ResourceLoader::load("res://queued.tst"); });
	a.join();
	b.join();
	// Posted only after both loads have returned, which shows that neither needed the pool's
	// thread.
	busy.post();
	// The semaphore is a local variable, so the task must be done with it before the test ends.
	pool->wait_for_task_completion(blocker);
	ASSERT_TRUE(results[0].is_valid());
	EXPECT_EQ(results[0], results[1]);
	EXPECT_EQ(loader->load_calls, 1);
	// Collects the original request. The count below is still one although the pool's thread has
	// been free to pick up the queued task.
	EXPECT_EQ(ResourceLoader::load_threaded_get("res://queued.tst"), results[0]);
	EXPECT_EQ(loader->load_calls, 1);
}

TEST_F(ResourceLoaderTest, ReloadFromPathRestoresTheFileContent) {
	Ref<TestDataResource> r = ResourceLoader::load("res://reload.tst");
	ASSERT_TRUE(r.is_valid());
	// A value no load of this path gives, as its length is 16. Reloading must restore it in the
	// same object and leave that object in the cache.
	r->value = 1;
	r->reload_from_path();
	EXPECT_EQ(r->value, String("res://reload.tst").length());
	EXPECT_EQ(ResourceCache::lookup("res://reload.tst"), r);
	EXPECT_EQ(loader->load_calls, 2);
}

TEST_F(ResourceLoaderTest, UidPathsAndQueries) {
	ResourceUID *uid = memnew(ResourceUID);
	// In uid text the letters are digits in base 34, with a as 0 and b as 1, so "ba" is 1 * 34 + 0
	// = 34.
	uid->add_id(34, "res://by_uid.tst");
	Ref<TestDataResource> r = ResourceLoader::load("uid://ba");
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(r->get_path(), "res://by_uid.tst");
	EXPECT_EQ(ResourceLoader::get_resource_uid("res://by_uid.tst"), 34);
	EXPECT_EQ(ResourceLoader::get_resource_uid("res://other.tst"), ResourceUID::INVALID_ID);
	EXPECT_EQ(ResourceUID::path_to_uid("res://by_uid.tst"), "uid://ba");
	// A path without an id comes back unchanged, so the result can still be used as a path.
	EXPECT_EQ(ResourceUID::path_to_uid("res://other.tst"), "res://other.tst");
	r.unref();
	memdelete(uid);
}

TEST_F(ResourceLoaderTest, DirectoryListingAndUidCompanionFiles) {
	register_unix_file_access();
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	// These five files and the folder below give four entries. a.tst and a.tst.import become one;
	// b.tst and d.tst are listed by their companion files alone, with the last suffix cut off;
	// c.txt is dropped as no loader takes its extension; the folder gets a trailing slash.
	for (const char *name : { "a.tst", "a.tst.import", "b.tst.uid", "c.txt", "d.tst.remap" }) {
		FILE *f = fopen(folder.join(name).c_str(), "w");
		ASSERT_NE(f, nullptr);
		// The line break after the uid is deliberate test input: it must not upset the reading of
		// the id further down.
		fputs(std::string(name) == "b.tst.uid" ? "uid://ba\n" : "x", f);
		fclose(f);
	}
	std::filesystem::create_directory(folder.join("sub"));
	const PackedStringArray listed = ResourceLoader::list_directory(String(folder.get().c_str()));
	ASSERT_EQ(listed.size(), 4);
	EXPECT_EQ(listed[0], "a.tst");
	EXPECT_EQ(listed[1], "b.tst");
	EXPECT_EQ(listed[2], "d.tst");
	EXPECT_EQ(listed[3], "sub/");
	EXPECT_TRUE(ResourceLoader::list_directory(String(folder.join("missing").c_str())).is_empty());

	// Without an override of its own a format loader reads the ".uid" file beside the path.
	ResourceUID *uid = memnew(ResourceUID);
	EXPECT_EQ(loader->get_resource_uid(String(folder.join("b.tst").c_str())), 34);
	EXPECT_EQ(loader->get_resource_uid(String(folder.join("a.tst").c_str())), ResourceUID::INVALID_ID);
	memdelete(uid);
}

TEST_F(ResourceLoaderTest, DependencyErrorsReachTheHandler) {
	// Static because the handler is a lambda without captures and can reach only variables of
	// static duration. It also outlives the test, so it is cleared first in case the test runs
	// again in the same process.
	static std::vector<std::string> calls;
	calls.clear();
	// With no handler set the notice is simply dropped.
	ResourceLoader::notify_dependency_error("res://a.tst", "res://dep.tst", "Texture");
	EXPECT_TRUE(calls.empty());
	ResourceLoader::set_dependency_error_handler([](const String &p_path, const String &p_dep, const String &p_type) {
		calls.push_back(std::string((p_path + "|" + p_dep + "|" + p_type).utf8().get_data()));
	});
	ResourceLoader::notify_dependency_error("res://a.tst", "res://dep.tst", "Texture");
	// The handler belongs to the whole process, so it is taken out again before other tests run.
	ResourceLoader::set_dependency_error_handler(nullptr);
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0], "res://a.tst|res://dep.tst|Texture");
}

TEST_F(ResourceLoaderTest, RegistryQueries) {
	Ref<TestFormatLoader> second;
	second.instantiate();
	// Has the same extension as the fixture's loader, so each query below can get an answer from
	// both.
	ResourceLoader::add_resource_format_loader(second);
	// Every recognising loader adds its dependencies, in registry order.
	List<String> deps;
	ResourceLoader::get_dependencies("res://q.tst", &deps);
	ASSERT_EQ(deps.size(), 2);
	EXPECT_EQ(deps.front()->get(), "res://q.tst needs tst");
	List<String> exts;
	ResourceLoader::get_recognized_extensions_for_type("TestDataResource", &exts);
	EXPECT_EQ(exts.size(), 2); // duplicates stay
	exts.clear();
	ResourceLoader::get_recognized_extensions_for_type("Image", &exts);
	EXPECT_EQ(exts.size(), 0);
	// The default class query reports the type query's answer.
	HashSet<StringName> classes;
	ResourceLoader::get_classes_used("res://q.tst", &classes);
	EXPECT_TRUE(classes.has("TestDataResource"));
	EXPECT_FALSE(ResourceLoader::exists("res://q.other"));
	ResourceLoader::remove_resource_format_loader(second);
}

TEST_F(ResourceLoaderTest, RegistryChangesWhileLoadsRun) {
	// Loading threads read a snapshot of the registry while another thread changes it.
	std::atomic<bool> stop{ false };
	std::thread changer([&stop] {
		while (!stop) {
			Ref<TestFormatLoader> extra;
			extra.instantiate();
			extra->extension = "other";
			// Added in front, so the loading threads may meet it first, but its extension is
			// "other" and it never takes a ".tst" path.
			ResourceLoader::add_resource_format_loader(extra, true);
			ResourceLoader::remove_resource_format_loader(extra);
		}
	});
	std::vector<std::thread> loaders;
	std::atomic<int> loaded{ 0 };
	for (int t = 0; t < 4; t++) {
		loaders.emplace_back([&loaded, t] {
			for (int i = 0; i < 200; i++) {
				// Each path is used once and not cached, so each of the 4 * 200 = 800 loads has to
				// go through the registry.
				Ref<Resource> r = ResourceLoader::load(vformat("res://many_%d_%d.tst", t, i), "", ResourceLoader::CACHE_MODE_IGNORE);
				loaded += r.is_valid() ? 1 : 0;
			}
		});
	}
	for (std::thread &t : loaders) {
		t.join();
	}
	// Set only after the loading threads have ended, so the registry keeps changing for as long as
	// loads run. The changer always finishes its add and remove pair, which leaves just the
	// fixture's loader.
	stop = true;
	changer.join();
	EXPECT_EQ(loaded.load(), 800);
	EXPECT_EQ(ResourceLoader::get_loader_count(), 1);
}

// ---- Format loaders written as scripts.

class LoaderScriptInstance : public InertScriptInstance {
	// The reference keeps the script alive for as long as the instance exists.
	Ref<Script> script;

public:
	explicit LoaderScriptInstance(const Ref<Script> &p_script) :
			script(p_script) {}
	// Must name the same methods that callp answers.
	bool has_method(const StringName &p_method) const override {
		return p_method == StringName("_get_recognized_extensions") || p_method == StringName("_load");
	}
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		r_error.error = Callable::CallError::CALL_OK;
		if (p_method == StringName("_get_recognized_extensions")) {
			PackedStringArray exts;
			exts.push_back("scr");
			return exts;
		}
		// A call with any other number of arguments falls through to the invalid method error at
		// the end.
		if (p_method == StringName("_load") && p_argcount == 4) {
			const String path = *p_args[0];
			if (path.contains("seven")) {
				// A number in place of a resource is taken as an error code: 7 is
				// ERR_FILE_NOT_FOUND, which the test expects back from the load.
				return 7;
			}
			if (path.contains("null")) {
				return Variant();
			}
			Ref<TestDataResource> res;
			res.instantiate();
			// Differs from the path length that TestFormatLoader would give, so the value shows
			// which loader made the object.
			res->value = 42;
			return res;
		}
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

class LoaderScript : public Script {
	ZCLASS(LoaderScript, Script);

public:
	// The native class the script claims to extend. It decides whether the script is accepted as a
	// format loader, so tests change it to get a refusal.
	StringName base_type = "ResourceFormatLoader";
	bool can_instantiate() const override { return true; }
	ScriptInstance *instance_create(Object *) override { return memnew(LoaderScriptInstance(Ref<Script>(this))); }
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
	String get_script_path() const override { return get_path(); }
	StringName get_instance_base_type() const override { return base_type; }
};

// Loads ".qz" files as LoaderScript objects.
class ScriptFileLoader : public ResourceFormatLoader {
	ZCLASS(ScriptFileLoader, ResourceFormatLoader);

public:
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("qz"); }
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		Ref<LoaderScript> s;
		s.instantiate();
		// The path alone selects the kind of script; the file itself is never opened.
		if (p_path.contains("not_a_loader")) {
			s->base_type = "Resource";
		}
		if (r_error) {
			*r_error = OK;
		}
		return s;
	}
};

TEST_F(ResourceLoaderTest, ScriptLoadersFromGlobalClasses) {
	// Class registration lasts for the whole process, so the flag keeps a repeated run from
	// registering the class again.
	static bool registered = false;
	if (!registered) {
		registered = true;
		ClassDB::register_class<ResourceFormatLoader>();
	}
	Ref<ScriptFileLoader> script_files;
	script_files.instantiate();
	// Must come before the script loaders are added, since their ".qz" scripts are themselves
	// resources that a registered loader has to load.
	ResourceLoader::add_resource_format_loader(script_files);
	ScriptServer::add_global_class("MyLoader", "ResourceFormatLoader", "Test", "res://my_loader.qz", false, false);
	ScriptServer::add_global_class("NotALoader", "Resource", "Test", "res://not_a_loader.qz", false, false);

	ResourceLoader::add_script_loaders();
	// The fixture's loader, the one for ".qz" files and MyLoader. NotALoader is passed over
	// because its base is Resource.
	EXPECT_EQ(ResourceLoader::get_loader_count(), 3);
	// The same script again adds nothing.
	EXPECT_FALSE(ResourceLoader::add_custom_resource_format_loader("res://my_loader.qz"));
	{
		ErrorCapture errors;
		EXPECT_FALSE(ResourceLoader::add_custom_resource_format_loader("res://not_a_loader.qz"));
		EXPECT_EQ(errors.errors.back().message, "Failed to add a custom resource loader, script 'res://not_a_loader.qz' does not inherit 'ResourceFormatLoader'.");
	}

	Error err = FAILED;
	Ref<TestDataResource> r = ResourceLoader::load("res://thing.scr", "", ResourceLoader::CACHE_MODE_REUSE, &err);
	ASSERT_TRUE(r.is_valid());
	EXPECT_EQ(err, OK);
	EXPECT_EQ(r->value, 42);
	{
		ErrorCapture errors;
		EXPECT_TRUE(ResourceLoader::load("res://seven.scr", "", ResourceLoader::CACHE_MODE_REUSE, &err).is_null());
		EXPECT_EQ(err, ERR_FILE_NOT_FOUND);
		EXPECT_TRUE(ResourceLoader::load("res://null.scr", "", ResourceLoader::CACHE_MODE_REUSE, &err).is_null());
	}
	r.unref();

	// The class database answers for a global script class through its script.
	EXPECT_TRUE(ClassDB::can_instantiate("MyLoader"));
	EXPECT_FALSE(ClassDB::is_abstract("MyLoader"));

	// Takes out only the loaders that came from scripts; the two native ones stay until they are
	// removed by hand.
	ResourceLoader::remove_script_loaders();
	EXPECT_EQ(ResourceLoader::get_loader_count(), 2);
	ResourceLoader::remove_resource_format_loader(script_files);
	// The table of global classes is shared by the whole process, so entries left here would show
	// up in other tests.
	ScriptServer::global_classes_clear();
}

TEST(ResourceScriptServerGlobalClasses, TableRules) {
	ScriptServer::add_global_class("B", "A", "L", "res://b.qz", false, false);
	ScriptServer::add_global_class("C", "B", "L", "res://c.qz", true, false);
	// The search goes from C to B to A and stops there, as A is not in the table and so counts as
	// the native base.
	EXPECT_EQ(ScriptServer::get_global_class_native_base("C"), StringName("A"));
	EXPECT_EQ(ScriptServer::get_global_class_path("C"), "res://c.qz");
	{
		ErrorCapture errors;
		// C already derives from B: B deriving from C would close a loop.
		ScriptServer::add_global_class("B", "C", "L", "res://b2.qz", false, false);
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].message, "Cyclic inheritance in script class.");
		// A class that names itself as its base is the shortest loop and is refused in the same
		// way, which makes the second error.
		ScriptServer::add_global_class("D", "D", "L", "res://d.qz", false, false);
		EXPECT_EQ(errors.errors.size(), 2u);
	}
	// A refused entry changes nothing: B keeps its first path.
	EXPECT_EQ(ScriptServer::get_global_class_path("B"), "res://b.qz");
	LocalVector<StringName> list;
	// An entry put in beforehand shows that the names are appended and the list is not cleared. B
	// and C follow it in sorted order, and the refused D is missing, which gives a size of 3.
	list.push_back("z");
	ScriptServer::get_global_class_list(list);
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0], StringName("z"));
	EXPECT_EQ(list[1], StringName("B"));
	EXPECT_EQ(list[2], StringName("C"));
	ScriptServer::global_classes_clear();
	EXPECT_FALSE(ScriptServer::is_global_class("B"));
}

} // namespace
