// Cost of loading through the resource loader: 10^4 small resource files through `load` and
// through `load_threaded_request`, against the same reads done with plain FileAccess; and a cached
// REUSE load against a bare HashMap look-up of the same path.
#include "bench/bench_support.h"

#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/object/worker_thread_pool.h"
#include "drivers/unix/file_access_unix.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int FILE_COUNT = 10000;

class BenchResource : public Resource {
	ZCLASS(BenchResource, Resource);

public:
	Vector<uint8_t> bytes;
};

// Reads the whole file into a new resource: the work the plain peer does too.
class BenchLoader : public ResourceFormatLoader {
	ZCLASS(BenchLoader, ResourceFormatLoader);

public:
	void get_recognized_extensions(List<String> *p_extensions) const override { p_extensions->push_back("bres"); }
	Ref<Resource> load(const String &p_path, const String &, Error *r_error, bool, std::atomic<float> *, CacheMode) override {
		Ref<BenchResource> res;
		res.instantiate();
		res->bytes = FileAccess::get_file_as_bytes(p_path, r_error);
		return res;
	}
};

std::string folder;
std::vector<String> paths;
Ref<BenchLoader> loader;
WorkerThreadPool *pool = nullptr;

void start() {
	start_object_runtime();
	register_unix_file_access();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<BenchResource>();
	pool = memnew(WorkerThreadPool);
	pool->init();
	loader.instantiate();
	ResourceLoader::add_resource_format_loader(loader);
	char pattern[] = "/tmp/zunar-bench-XXXXXX";
	folder = mkdtemp(pattern);
	for (int i = 0; i < FILE_COUNT; i++) {
		const std::string path = folder + "/r" + std::to_string(i) + ".bres";
		FILE *f = fopen(path.c_str(), "wb");
		fprintf(f, "resource %06d\n", i);
		fclose(f);
		paths.push_back(String(path.c_str()));
	}
}

void finish() {
	paths.clear();
	ResourceLoader::clear_load_tasks();
	ResourceLoader::remove_resource_format_loader(loader);
	loader.unref();
	pool->finish();
	memdelete(pool);
	std::filesystem::remove_all(folder);
	finish_object_runtime();
}

void BM_PlainFileAccessReads(benchmark::State &state) {
	for (auto _ : state) {
		for (const String &path : paths) {
			Ref<BenchResource> res;
			res.instantiate();
			res->bytes = FileAccess::get_file_as_bytes(path);
			benchmark::DoNotOptimize(res.ptr());
		}
	}
	state.SetItemsProcessed(state.iterations() * FILE_COUNT);
}
BENCHMARK(BM_PlainFileAccessReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoaderLoad(benchmark::State &state) {
	for (auto _ : state) {
		for (const String &path : paths) {
			Ref<Resource> res = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_IGNORE);
			benchmark::DoNotOptimize(res.ptr());
		}
	}
	state.SetItemsProcessed(state.iterations() * FILE_COUNT);
}
BENCHMARK(BM_LoaderLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoaderThreadedRequests(benchmark::State &state) {
	for (auto _ : state) {
		for (const String &path : paths) {
			ResourceLoader::load_threaded_request(path, "", false, ResourceLoader::CACHE_MODE_IGNORE);
		}
		for (const String &path : paths) {
			Ref<Resource> res = ResourceLoader::load_threaded_get(path);
			benchmark::DoNotOptimize(res.ptr());
		}
	}
	state.SetItemsProcessed(state.iterations() * FILE_COUNT);
}
BENCHMARK(BM_LoaderThreadedRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedReuseLoad(benchmark::State &state) {
	Ref<Resource> held = ResourceLoader::load(paths[0]);
	for (auto _ : state) {
		Ref<Resource> res = ResourceLoader::load(paths[0]);
		benchmark::DoNotOptimize(res.ptr());
	}
}
BENCHMARK(BM_CachedReuseLoad);

void BM_BareHashMapLookup(benchmark::State &state) {
	HashMap<String, Ref<Resource>> map;
	Ref<BenchResource> res;
	res.instantiate();
	for (int i = 0; i < 1000; i++) {
		map[paths[i]] = res;
	}
	for (auto _ : state) {
		Ref<Resource> found = map[paths[0]];
		benchmark::DoNotOptimize(found.ptr());
	}
}
BENCHMARK(BM_BareHashMapLookup);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
