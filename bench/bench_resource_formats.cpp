// Load and save of one resource graph (a main resource holding 10^4 sub-resources, each with a
// few values) as text, plain binary and zstd-compressed binary, with raw zstd decompression of the
// same binary payload as the floor a compressed load cannot beat.
#include "bench/bench_support.h"

#include "core/io/file_access_memory.h"
#include "core/io/resource.h"
#include "core/io/resource_format_binary.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/variant/array.h"
#include "drivers/unix/file_access_unix.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"

#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int SUB_RESOURCES = 10000;

// A sub-resource with a name, an integer, a vector and a short list.
class BenchItem : public Resource {
	ZCLASS(BenchItem, Resource);

public:
	int64_t number = 0;
	Vector3 position;
	Array tags;

	void set_number(int64_t p_v) { number = p_v; }
	int64_t get_number() const { return number; }
	void set_position(const Vector3 &p_v) { position = p_v; }
	Vector3 get_position() const { return position; }
	void set_tags(const Array &p_v) { tags = p_v; }
	Array get_tags() const { return tags; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_number", &BenchItem::set_number);
		ClassDB::bind_method("get_number", &BenchItem::get_number);
		ClassDB::bind_method("set_position", &BenchItem::set_position);
		ClassDB::bind_method("get_position", &BenchItem::get_position);
		ClassDB::bind_method("set_tags", &BenchItem::set_tags);
		ClassDB::bind_method("get_tags", &BenchItem::get_tags);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "number"), "set_number", "get_number");
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::VECTOR3, "position"), "set_position", "get_position");
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::ARRAY, "tags"), "set_tags", "get_tags");
	}
};

// The main resource: one array of all items.
class BenchHolder : public Resource {
	ZCLASS(BenchHolder, Resource);

public:
	Array items;
	void set_items(const Array &p_v) { items = p_v; }
	Array get_items() const { return items; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_items", &BenchHolder::set_items);
		ClassDB::bind_method("get_items", &BenchHolder::get_items);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::ARRAY, "items"), "set_items", "get_items");
	}
};

std::string folder;

Ref<BenchHolder> make_graph() {
	Ref<BenchHolder> holder;
	holder.instantiate();
	Array items;
	for (int i = 0; i < SUB_RESOURCES; i++) {
		Ref<BenchItem> item;
		item.instantiate();
		item->set_name("item " + itos(i));
		item->number = i * 7;
		item->position = Vector3(i, i * 0.5, -i);
		Array tags;
		tags.push_back("t" + itos(i % 13));
		tags.push_back(i % 3);
		item->tags = tags;
		items.push_back(item);
	}
	holder->items = items;
	return holder;
}

String path_of(const char *p_name) {
	return String::parse_utf8((folder + "/" + p_name).c_str());
}

void BM_Save(benchmark::State &state) {
	const int kind = int(state.range(0));
	Ref<BenchHolder> graph = make_graph();
	for (auto _ : state) {
		Error err;
		if (kind == 0) {
			ResourceFormatSaverTextInstance saver;
			err = saver.save(path_of("g.zres"), graph, 0);
		} else {
			ResourceFormatSaverBinaryInstance saver;
			err = saver.save(path_of(kind == 1 ? "g.res" : "g_c.res"), graph, kind == 2 ? ResourceSaver::FLAG_COMPRESS : 0);
		}
		benchmark::DoNotOptimize(err);
	}
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State &state) {
	const int kind = int(state.range(0));
	{
		Ref<BenchHolder> graph = make_graph();
		ResourceFormatSaverTextInstance text_saver;
		text_saver.save(path_of("g.zres"), graph, 0);
		ResourceFormatSaverBinaryInstance binary_saver;
		binary_saver.save(path_of("g.res"), graph, 0);
		ResourceFormatSaverBinaryInstance compressed_saver;
		compressed_saver.save(path_of("g_c.res"), graph, ResourceSaver::FLAG_COMPRESS);
	}
	Ref<ResourceFormatLoaderText> text_loader;
	text_loader.instantiate();
	Ref<ResourceFormatLoaderBinary> binary_loader;
	binary_loader.instantiate();
	for (auto _ : state) {
		Error err;
		Ref<Resource> r;
		if (kind == 0) {
			r = text_loader->load(path_of("g.zres"), String(), &err, false, nullptr, ResourceFormatLoader::CACHE_MODE_IGNORE);
		} else {
			r = binary_loader->load(path_of(kind == 1 ? "g.res" : "g_c.res"), String(), &err, false, nullptr, ResourceFormatLoader::CACHE_MODE_IGNORE);
		}
		benchmark::DoNotOptimize(r.ptr());
	}
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: zstd decompression of the plain binary file's bytes, compressed in one frame.
void BM_RawZstdFloor(benchmark::State &state) {
	{
		Ref<BenchHolder> graph = make_graph();
		ResourceFormatSaverBinaryInstance binary_saver;
		binary_saver.save(path_of("g.res"), graph, 0);
	}
	std::ifstream in(folder + "/g.res", std::ios::binary);
	const std::vector<char> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<char> packed(ZSTD_compressBound(plain.size()));
	packed.resize(ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3));
	std::vector<char> out(plain.size());
	for (auto _ : state) {
		const size_t n = ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
		benchmark::DoNotOptimize(n);
	}
	state.counters["bytes"] = double(plain.size());
}
BENCHMARK(BM_RawZstdFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	char pattern[] = "/tmp/zunar-bench-XXXXXX";
	folder = mkdtemp(pattern);
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				register_unix_file_access();
				ClassDB::register_class<Resource>();
				ClassDB::register_class<BenchItem>();
				ClassDB::register_class<BenchHolder>();
			},
			[] {
				std::remove((folder + "/g.zres").c_str());
				std::remove((folder + "/g.res").c_str());
				std::remove((folder + "/g_c.res").c_str());
				rmdir(folder.c_str());
				finish_object_runtime();
			});
}
