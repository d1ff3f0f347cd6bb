// Calling a method of a native extension: the test extension's TestCounter.add(int) -> int, opened
// with dlopen through the engine's library loader, called through its QZExtensionMethodBind with
// Variant arguments (call) and with raw values (ptrcall); against the same method of an engine
// class through its template MethodBind, and the extension's own pointer-call function called
// directly through the address the library registered (the floor: no engine in between).
// Results: bench_extension_call.results.md.

#include "bench/bench_support.h"
#include "core/config/project_settings.h"
#include "core/extension/qzextension_manager.h"
#include "core/extension/qzextension_method_bind.h"
#include "core/os/main_loop.h"
#include "platform/linux/os_linux.h"
#include "tests/core/extension/extension_standins.h"

#include <cstdio>
#include <string>

namespace {

// The engine-side counterpart of the extension's TestCounter. add keeps a running total, so its
// result depends on all the calls before it and the work can't be folded into a constant.
class BenchCounter : public Object {
	ZCLASS(BenchCounter, Object);

public:
	int64_t value = 0;
	int64_t add(int64_t p_amount) {
		value += p_amount;
		return value;
	}
};

// Filled by start and released by finish. The benchmarks only read these pointers, so they must
// not run outside that span.
OS_Linux *os = nullptr;
ProjectSettings *settings = nullptr;
QZExtensionManager *manager = nullptr;
// Kept after loading because unload_extension takes the same path.
String config;
Object *extension_counter = nullptr;
BenchCounter *engine_counter = nullptr;
MethodBind *extension_add = nullptr;
MethodBind *engine_add = nullptr;

// Builds from the bottom up: runtime, OS and settings, Variant tables, engine classes, then the
// extension. The objects and binds come last, since TestCounter can be instantiated only after the
// extension has registered it.
void start() {
	start_object_runtime();
	os = new OS_Linux;
	settings = memnew(ProjectSettings);
	Variant::register_builtin_tables();
	ClassDB::register_class<Object>();
	ClassDB::register_class<RefCounted>();
	ClassDB::register_class<Resource>();
	ClassDB::register_class<MainLoop>();
	ClassDB::register_class<BenchCounter>();
	// The lambda is called on the spot. A member function pointer carries no name, so the bind
	// gets its method name and class before it is registered; the lookup of "add" below relies on
	// them.
	ClassDB::bind_method_custom("BenchCounter", [] {
		MethodBind *bind = make_method_bind(&BenchCounter::add);
		bind->set_name("add");
		bind->set_instance_class("BenchCounter");
		return bind;
	}());
	// Filled before the extension loads. BM_InterfaceVariantCall also fetches "variant_call" by
	// name later.
	extension_test::fill_interface_table();

	const std::string path = std::string(ZUNAR_BENCH_EXTENSION_DIR) + "/bench.qzextension";
	// Mode "w" replaces the configuration left by an earlier run.
	FILE *f = std::fopen(path.c_str(), "w");
	std::fputs("[configuration]\nentry_symbol = \"zunar_test_module_init\"\ncompatibility_minimum = \"4.1\"\n[libraries]\nlinux.x86_64 = \"test_extension.linux.x86_64.so\"\n", f);
	std::fclose(f);
	config = String::parse_utf8(path.c_str());
	manager = memnew(QZExtensionManager);
	// Nothing can be compared without the extension's class, so a failed load ends the program.
	if (manager->load_extension(config) != QZExtensionManager::LOAD_STATUS_OK) {
		std::fprintf(stderr, "The test extension did not load.\n");
		std::abort();
	}
	// Levels go up 0, 1, 2 here and down 2, 1, 0 in finish, so a level is taken down before those
	// it was built on.
	for (int level = 0; level <= 2; level++) {
		manager->initialize_extensions(QZExtension::InitializationLevel(level));
	}
	extension_counter = ClassDB::instantiate("TestCounter");
	engine_counter = memnew(BenchCounter);
	extension_add = ClassDB::get_method("TestCounter", "add");
	engine_add = ClassDB::get_method("BenchCounter", "add");
}

// Undoes start roughly in reverse. The counters go first: deleting the extension's object needs
// the library's code, which must still be loaded at that point.
void finish() {
	memdelete(extension_counter);
	memdelete(engine_counter);
	for (int level = 2; level >= 0; level--) {
		manager->deinitialize_extensions(QZExtension::InitializationLevel(level));
	}
	manager->unload_extension(config);
	memdelete(manager);
	QZExtension::finalize_qzextensions();
	Variant::unregister_builtin_tables();
	memdelete(settings);
	delete os;
	finish_object_runtime();
}

// The argument is prepared once, but ret is created and destroyed in each iteration, so the cost
// of a Variant result is part of the figure. The same loop serves both binds, leaving the bind as
// the only difference.
void call_with_variants(benchmark::State &p_state, MethodBind *p_bind, Object *p_object) {
	const Variant one = int64_t(1);
	const Variant *args[1] = { &one };
	Callable::CallError error;
	for (auto _ : p_state) {
		Variant ret = p_bind->call(p_object, args, 1, error);
		benchmark::DoNotOptimize(ret);
	}
}

// Arguments are passed as addresses of raw int64_t values and the result is written straight into
// ret. No Variant is made and no error is reported, so the types must match the method exactly.
void call_with_pointers(benchmark::State &p_state, MethodBind *p_bind, Object *p_object) {
	const int64_t one = 1;
	const void *args[1] = { &one };
	int64_t ret = 0;
	for (auto _ : p_state) {
		p_bind->ptrcall(p_object, args, &ret);
		benchmark::DoNotOptimize(ret);
	}
}

void BM_ExtensionMethodBindCall(benchmark::State &p_state) {
	call_with_variants(p_state, extension_add, extension_counter);
}
void BM_EngineMethodBindCall(benchmark::State &p_state) {
	call_with_variants(p_state, engine_add, engine_counter);
}
void BM_ExtensionMethodBindPtrcall(benchmark::State &p_state) {
	call_with_pointers(p_state, extension_add, extension_counter);
}
void BM_EngineMethodBindPtrcall(benchmark::State &p_state) {
	call_with_pointers(p_state, engine_add, engine_counter);
}
void BM_DirectLibraryFunction(benchmark::State &p_state) {
	// The cast is unchecked; it holds because extension_add was looked up on TestCounter, a class
	// registered by the extension.
	const QZExtensionMethodBind *bind = static_cast<const QZExtensionMethodBind *>(extension_add);
	const QZExtensionClassMethodPtrCall function = bind->get_ptrcall_function();
	void *userdata = bind->get_method_userdata();
	// The library's function expects its own instance, not the engine Object that wraps it. This
	// and the two lookups above are done once, so the loop contains just the call through the
	// pointer.
	void *instance = extension_counter->_get_extension_instance();
	const int64_t one = 1;
	const void *args[1] = { &one };
	int64_t ret = 0;
	for (auto _ : p_state) {
		function(userdata, instance, args, &ret);
		benchmark::DoNotOptimize(ret);
	}
}

// A call by name on a Variant holding the extension object: the interface's "variant_call" (what a
// library calls) against Variant::callp (what the engine calls).
void BM_InterfaceVariantCall(benchmark::State &p_state) {
	// Interface functions come back as a generic function pointer and must be cast to their real
	// type before use. The lookup stays outside the loop.
	const auto variant_call = reinterpret_cast<QZExtensionInterfaceVariantCall>(QZExtension::get_interface_function("variant_call"));
	Variant self = extension_counter;
	const StringName method = "add";
	const Variant one = int64_t(1);
	const Variant *args[1] = { &one };
	QZExtensionCallError error;
	for (auto _ : p_state) {
		// Raw memory, because the interface constructs the result in place. A live Variant here
		// would be overwritten without being destroyed.
		alignas(Variant) unsigned char storage[sizeof(Variant)];
		variant_call(&self, &method, reinterpret_cast<const QZExtensionConstVariantPtr *>(args), 1, storage, &error);
		Variant *ret = reinterpret_cast<Variant *>(storage);
		benchmark::DoNotOptimize(*ret);
		// The storage is a byte array, so nothing destroys the result unless it is done by hand.
		ret->~Variant();
	}
}
void BM_VariantCallp(benchmark::State &p_state) {
	Variant self = extension_counter;
	const StringName method = "add";
	const Variant one = int64_t(1);
	const Variant *args[1] = { &one };
	Callable::CallError error;
	for (auto _ : p_state) {
		// Unlike the raw storage above, this result is a constructed Variant that callp assigns to
		// and the scope destroys.
		Variant ret;
		self.callp(method, args, 1, ret, error);
		benchmark::DoNotOptimize(ret);
	}
}

// Registration happens before main, when the pointers above are still null. That is harmless
// because the functions read them only when run, after start.
BENCHMARK(BM_ExtensionMethodBindCall);
BENCHMARK(BM_EngineMethodBindCall);
BENCHMARK(BM_ExtensionMethodBindPtrcall);
BENCHMARK(BM_EngineMethodBindPtrcall);
BENCHMARK(BM_DirectLibraryFunction);
BENCHMARK(BM_InterfaceVariantCall);
BENCHMARK(BM_VariantCallp);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(argc, argv, start, finish);
}
