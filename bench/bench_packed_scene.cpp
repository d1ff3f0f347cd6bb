// Packed scenes of 10^3 and 10^4 nodes, each with two stored properties, a group and a persistent
// connection to its parent: instantiating, packing and loading from a ".zscn" text file; the floor
// is the same tree built by direct calls, and the outside peer is Python's pickle.loads of an
// equal nested structure (name, type, parent, properties, groups, connection per node).

#include "bench/bench_support.h"
#include "scene/register_scene_types.h"
#include "tests/engine_runtime_support.h"

#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "scene/main/node.h"
#include "scene/resources/packed_scene.h"

#include <filesystem>
#include <string>

namespace {

// A node with two stored properties and a method that connections reach.
class BenchSceneNode : public Node {
	ZCLASS(BenchSceneNode, Node);

	int score = 0;
	String label;

protected:
	static void _bind_methods() {
		const StringName cls = get_class_static();
		ClassDB::bind_method("set_score", &BenchSceneNode::set_score);
		ClassDB::bind_method("get_score", &BenchSceneNode::get_score);
		ClassDB::bind_method("set_label", &BenchSceneNode::set_label);
		ClassDB::bind_method("get_label", &BenchSceneNode::get_label);
		ClassDB::bind_method("on_signal", &BenchSceneNode::on_signal);
		ClassDB::add_property(cls, PropertyInfo(Variant::INT, "score"), "set_score", "get_score");
		ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "label"), "set_label", "get_label");
	}

public:
	void set_score(int p_score) { score = p_score; }
	int get_score() const { return score; }
	void set_label(const String &p_label) { label = p_label; }
	String get_label() const { return label; }
	void on_signal() {}
};

std::filesystem::path bench_dir;

// The tree of p_count nodes: node i (i > 0) hangs under node (i - 1) / 8, so the tree is wide and
// shallow; every node has score i, label "n<i>", the group "units" and a connection of its
// "renamed" signal to its parent's on_signal.
Node *build_tree(int p_count) {
	std::vector<Node *> nodes;
	nodes.reserve(p_count);
	for (int i = 0; i < p_count; i++) {
		BenchSceneNode *node = memnew(BenchSceneNode);
		node->set_name("N" + itos(i));
		node->set_score(i);
		node->set_label("n" + itos(i));
		node->add_to_group("units", true);
		if (i > 0) {
			Node *parent = nodes[(i - 1) / 8];
			parent->add_child(node);
			node->set_owner(nodes[0]);
			node->connect("renamed", Callable(parent, "on_signal"), Object::CONNECT_PERSIST);
		}
		nodes.push_back(node);
	}
	return nodes[0];
}

Ref<PackedScene> packed_of(int p_count) {
	Node *root = build_tree(p_count);
	Ref<PackedScene> scene;
	scene.instantiate();
	scene->pack(root);
	memdelete(root);
	return scene;
}

String text_path_of(int p_count) {
	return String::parse_utf8((bench_dir / ("scene_" + std::to_string(p_count) + ".zscn")).string().c_str());
}

void BM_BuildDirect(benchmark::State &state) {
	const int count = int(state.range(0));
	for (auto _ : state) {
		Node *root = build_tree(count);
		memdelete(root);
	}
	state.SetItemsProcessed(state.iterations() * count);
}

void BM_Instantiate(benchmark::State &state) {
	const int count = int(state.range(0));
	const Ref<PackedScene> scene = packed_of(count);
	for (auto _ : state) {
		Node *root = scene->instantiate();
		memdelete(root);
	}
	state.SetItemsProcessed(state.iterations() * count);
}

void BM_Pack(benchmark::State &state) {
	const int count = int(state.range(0));
	Node *root = build_tree(count);
	for (auto _ : state) {
		Ref<SceneState> packed;
		packed.instantiate();
		packed->pack(root);
		benchmark::DoNotOptimize(packed->get_node_count());
	}
	memdelete(root);
	state.SetItemsProcessed(state.iterations() * count);
}

void BM_LoadText(benchmark::State &state) {
	const int count = int(state.range(0));
	const String path = text_path_of(count);
	ResourceSaver::save(packed_of(count), path);
	for (auto _ : state) {
		Ref<PackedScene> loaded = ResourceLoader::load(path, "", ResourceFormatLoader::CACHE_MODE_IGNORE);
		if (loaded.is_null()) {
			state.SkipWithError("the scene did not load");
			return;
		}
		benchmark::DoNotOptimize(loaded->get_state()->get_node_count());
	}
	state.SetItemsProcessed(state.iterations() * count);
}

// The same data as one nested structure, pickled once, then unpickled in a timed loop; the script
// prints the seconds of one pickle.loads.
void BM_PythonPickleLoads(benchmark::State &state) {
	const int count = int(state.range(0));
	const std::string script =
			"import pickle,time\n"
			"n=" + std::to_string(count) + "\n"
			"nodes=[{'name':'N%d'%i,'type':'BenchSceneNode','parent':(i-1)//8 if i else -1,'owner':0 if i else -1,"
			"'properties':{'score':i,'label':'n%d'%i},'groups':['units']} for i in range(n)]\n"
			"conns=[{'from':i,'to':(i-1)//8,'signal':'renamed','method':'on_signal','flags':2} for i in range(1,n)]\n"
			"data=pickle.dumps({'nodes':nodes,'connections':conns},protocol=pickle.HIGHEST_PROTOCOL)\n"
			"k=max(1,20000//n)\n"
			"t=time.perf_counter()\n"
			"for _ in range(k): pickle.loads(data)\n"
			"print((time.perf_counter()-t)/k)\n";
	const std::filesystem::path script_path = bench_dir / "pickle_peer.py";
	FILE *f = fopen(script_path.string().c_str(), "w");
	fputs(script.c_str(), f);
	fclose(f);
	run_self_timed_peer(state, "python3 '" + script_path.string() + "'");
	state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_BuildDirect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instantiate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonPickleLoads)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

EngineRuntime bench_runtime;

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				bench_runtime.start(2, 4, true);
				register_scene_types();
				ClassDB::register_class<BenchSceneNode>();
				bench_dir = std::filesystem::temp_directory_path() / ("zunar-bench-packed-scene-" + std::to_string(getpid()));
				std::filesystem::create_directories(bench_dir);
			},
			[] {
				std::filesystem::remove_all(bench_dir);
				unregister_scene_types();
				bench_runtime.finish();
			});
}
