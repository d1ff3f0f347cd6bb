// The overridable-virtual call against its peers: a plain C++ virtual call and a call by name
// through Object::callp. Paths of the procedure: answered by the attached script, answered by a
// native extension's implementation (slot already filled), and answered by nobody (optional
// virtual, silent default). Also capture_script_backtraces with 0 and 2 initialised languages.
#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/variant/variant.h"

#include <benchmark/benchmark.h>

namespace {

// Times small integer calls that reach their target by different routes, then times the collecting
// of script backtraces. Bench carries the same add-one job as a C++ virtual, as a method bound by
// name and as an overridable procedure, and each benchmark creates an object and prepares it for
// one route. ValueInstance and value_impl are the two answering sides of value(), one through a
// script instance and one through an extension record. In the call loops the result normally
// becomes the next argument, so calls depend on one another and cannot be dropped. setup() has to
// run before names or objects are created.
class Bench : public Object {
	ZCLASS(Bench, Object);

protected:
	// Object::callp finds methods by these strings, not by the C++ names: plain_value is reached
	// as "plain". The table in BM_ObjectCallpArgs repeats them, so a rename has to be made in both
	// places.
	static void _bind_methods() {
		ClassDB::bind_method("plain", &Bench::plain_value);
		ClassDB::bind_method("sum0", &Bench::sum0);
		ClassDB::bind_method("sum2", &Bench::sum2);
		ClassDB::bind_method("sum3", &Bench::sum3);
		ClassDB::bind_method("sum4", &Bench::sum4);
	}

public:
	ZN_OVERRIDABLE(value)
	int value(int p_x) {
		// The zero is what the caller gets when neither a script nor an extension writes to ret.
		// BM_OverridableMissing counts on it.
		int ret = 0;
		ZN_OVERRIDABLE_CALL(value, &ret, p_x);
		return ret;
	}
	virtual int native_value(int p_x) { return p_x + 1; }
	int plain_value(int p_x) { return p_x + 1; }
	int64_t sum0() { return 1; }
	int64_t sum2(int64_t p_a, int64_t p_b) { return p_a + p_b; }
	int64_t sum3(int64_t p_a, int64_t p_b, int64_t p_c) { return p_a + p_b + p_c; }
	int64_t sum4(int64_t p_a, int64_t p_b, int64_t p_c, int64_t p_d) { return p_a + p_b + p_c + p_d; }
	// Installs an extension record and its instance on this object; passing two nulls takes them
	// off again.
	void attach(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};
ZN_OVERRIDABLE_DEFINE(Bench, value, "bench/bench_virtual_call.cpp", METHOD_FLAG_VIRTUAL, int, int)

class Derived : public Bench {
	ZCLASS(Derived, Bench);

public:
	// Adds 2 where the base adds 1, so x moving up by 2 per iteration shows that the override was
	// the one called.
	int native_value(int p_x) override { return p_x + 2; }
};

// A script instance that answers "_value" only.
class ValueInstance : public ScriptInstance {
public:
	// has_method and callp both compare with this one member, so they cannot disagree about which
	// method exists.
	StringName name = StringName("_value");
	bool set(const StringName &, const Variant &) override { return false; }
	bool get(const StringName &, Variant &) const override { return false; }
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant::Type get_property_type(const StringName &, bool *) const override { return Variant::NIL; }
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	void get_method_list(List<MethodInfo> *) const override {}
	bool has_method(const StringName &p_method) const override { return p_method == name; }
	// The argument count is checked before p_args[0] is read. On success r_error is not written,
	// so the value the caller put there stands. An argument of 4 returns 5.
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		if (p_method != name || p_argcount != 1) {
			r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
			return Variant();
		}
		return int64_t(*p_args[0]) + 1;
	}
	void notification(int, bool) override {}
	Ref<Script> get_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() override { return nullptr; }
};

// Reads and writes 64-bit integers although value() is declared with int, so the caller's argument
// and return slots must both be int64_t wide.
void value_impl(void *, const void **p_args, void *r_ret) {
	*static_cast<int64_t *>(r_ret) = *static_cast<const int64_t *>(p_args[0]) + 1;
}
// Ignores the name and the hash and answers every lookup with value_impl. That only works while
// the virtuals looked up share its signature; another kind of virtual would need a real lookup
// here.
void *find_value(void *, const StringName *, uint32_t) {
	return reinterpret_cast<void *>(&value_impl);
}

struct Setup {
	// StringName::setup comes first because registering classes and methods works with names, and
	// the base class is registered before the derived one.
	Setup() {
		StringName::setup();
		Thread::make_main_thread();
		Bench::initialize_class();
		Derived::initialize_class();
	}
};
// The function-local static runs the constructor on the first call only, so every benchmark can
// call this whichever of them is selected or runs first.
Setup &setup() {
	static Setup s;
	return s;
}

void BM_PlainVirtual(benchmark::State &state) {
	setup();
	Bench *object = memnew(Derived);
	// The volatile pointer is read again on each iteration, which keeps the compiler from proving
	// that the object is a Derived and turning the virtual call into a direct one.
	Bench *volatile through = object;
	int x = 0;
	for (auto _ : state) {
		x = through->native_value(x);
		benchmark::DoNotOptimize(x);
	}
	memdelete(object);
}
BENCHMARK(BM_PlainVirtual);

void BM_ObjectCallp(benchmark::State &state) {
	setup();
	Bench *object = memnew(Bench);
	const StringName method("plain");
	int64_t x = 0;
	for (auto _ : state) {
		// Wrapping the integer in a Variant is inside the loop, so the measured time includes it
		// along with the call.
		const Variant arg = x;
		const Variant *args[1] = { &arg };
		Callable::CallError error;
		x = int64_t(object->callp(method, args, 1, error));
		benchmark::DoNotOptimize(x);
	}
	memdelete(object);
}
BENCHMARK(BM_ObjectCallp);

// Object::callp by name with 0 to 4 integer arguments (the one-argument method is "plain").
void BM_ObjectCallpArgs(benchmark::State &state) {
	setup();
	Bench *object = memnew(Bench);
	const int count = int(state.range(0));
	// The index is the number of arguments: the entry at position n must name a method taking
	// exactly n.
	static const char *const names[] = { "sum0", "plain", "sum2", "sum3", "sum4" };
	const StringName method(names[count]);
	int64_t x = 0;
	for (auto _ : state) {
		// All four values are built whatever the count, so this cost is the same in each row and
		// the differences come from callp. With a count of 3, "sum3" receives x, 1 and 2 and
		// returns x + 3.
		const Variant values[4] = { x, int64_t(1), int64_t(2), int64_t(3) };
		const Variant *args[4] = { &values[0], &values[1], &values[2], &values[3] };
		Callable::CallError error;
		// The mask keeps x small however many iterations run. With four arguments x grows by 6, so
		// 65530 becomes 65536 and wraps to 0.
		x = int64_t(object->callp(method, args, count, error)) & 0xFFFF;
		benchmark::DoNotOptimize(x);
	}
	memdelete(object);
}
// Yields the counts 0, 1, 2, 3 and 4. A wider range would index past the end of both names and
// args unless they grow too.
BENCHMARK(BM_ObjectCallpArgs)->DenseRange(0, 4);

void BM_OverridableScript(benchmark::State &state) {
	setup();
	Bench *object = memnew(Bench);
	object->set_script_instance(memnew(ValueInstance));
	int x = 0;
	for (auto _ : state) {
		x = object->value(x);
		benchmark::DoNotOptimize(x);
	}
	memdelete(object);
}
BENCHMARK(BM_OverridableScript);

void BM_OverridableExtension(benchmark::State &state) {
	setup();
	ObjectQZExtension record;
	record.class_name = StringName("BenchExtension");
	// Matches the class of the object the record is attached to below.
	record.parent_class_name = Bench::get_class_static();
	record.virtual_by_hash = find_value;
	record.create_qztype();
	Bench *object = memnew(Bench);
	// A null instance is enough because value_impl never looks at its first parameter.
	object->attach(&record, nullptr);
	int x = 0;
	for (auto _ : state) {
		x = object->value(x);
		benchmark::DoNotOptimize(x);
	}
	// The record is a local of this function, so the object's link to it is cleared before the
	// object is destroyed.
	object->attach(nullptr, nullptr);
	memdelete(object);
}
BENCHMARK(BM_OverridableExtension);

void BM_OverridableMissing(benchmark::State &state) {
	setup();
	Bench *object = memnew(Bench);
	int x = 0;
	for (auto _ : state) {
		// With nobody answering, value() gives 0, so x = value(x) would pass 0 forever. Adding 1
		// to the sum makes the argument change on each iteration: 0, 1, 2.
		x += object->value(x) + 1;
		benchmark::DoNotOptimize(x);
	}
	memdelete(object);
}
BENCHMARK(BM_OverridableMissing);

// A language that does nothing: the overrides return empty or neutral values, apart from its name
// and a fixed stack.
class QuietLanguage : public ScriptLanguage {
	ZCLASS(QuietLanguage, ScriptLanguage);

public:
	String name;
	String get_name() const override { return name; }
	void init() override {}
	String get_type() const override { return name; }
	String get_extension() const override { return name; }
	void finish() override {}
	Vector<String> get_reserved_words() const override { return Vector<String>(); }
	bool is_control_flow_keyword(const String &) const override { return false; }
	Vector<String> get_comment_delimiters() const override { return Vector<String>(); }
	Vector<String> get_doc_comment_delimiters() const override { return Vector<String>(); }
	Vector<String> get_string_delimiters() const override { return Vector<String>(); }
	bool validate(const String &, const String &, List<String> *, List<ScriptError> *, List<Warning> *, HashSet<int> *) const override { return true; }
	bool supports_builtin_mode() const override { return false; }
	int find_function(const String &, const String &) const override { return -1; }
	String make_function(const String &, const String &, const PackedStringArray &) const override { return String(); }
	void auto_indent_code(String &, int, int) const override {}
	void add_global_constant(const StringName &, const Variant &) override {}
	String debug_get_error() const override { return String(); }
	int debug_get_stack_level_count() const override { return 0; }
	int debug_get_stack_level_line(int) const override { return 0; }
	String debug_get_stack_level_function(int) const override { return String(); }
	String debug_get_stack_level_source(int) const override { return String(); }
	void debug_get_stack_level_locals(int, List<String> *, List<Variant> *, int, int) override {}
	void debug_get_stack_level_members(int, List<String> *, List<Variant> *, int, int) override {}
	void debug_get_globals(List<String> *, List<Variant> *, int, int) override {}
	String debug_parse_stack_level_expression(int, const String &, int, int) override { return String(); }
	Vector<StackInfo> debug_get_current_stack_info() override {
		Vector<StackInfo> stack;
		// Three default-constructed frames give each language the same non-empty stack on every
		// capture.
		stack.resize(3);
		return stack;
	}
	void reload_all_scripts() override {}
	void reload_scripts(const Array &, bool) override {}
	void reload_tool_script(const Ref<Script> &, bool) override {}
	void get_recognized_extensions(List<String> *) const override {}
	void get_public_functions(List<MethodInfo> *) const override {}
	void get_public_constants(List<Pair<String, Variant>> *) const override {}
	void get_public_annotations(List<MethodInfo> *) const override {}
	void profiling_start() override {}
	void profiling_stop() override {}
	void profiling_set_save_native_calls(bool) override {}
	int profiling_get_accumulated_data(ProfilingInfo *, int) override { return 0; }
	int profiling_get_frame_data(ProfilingInfo *, int) override { return 0; }
};

void BM_CaptureBacktraces(benchmark::State &state) {
	setup();
	QuietLanguage::initialize_class();
	ScriptBacktrace::initialize_class();
	std::vector<QuietLanguage *> languages;
	// The benchmark argument is the number of languages. With 0 the loop is skipped and the
	// capture is timed with none registered here; with 2 they are named "L0" and "L1".
	for (int i = 0; i < state.range(0); i++) {
		QuietLanguage *language = memnew(QuietLanguage);
		language->name = "L" + itos(i);
		ScriptServer::register_language(language);
		languages.push_back(language);
	}
	ScriptServer::init_languages();
	for (auto _ : state) {
		// The traces are released at the end of each iteration, so freeing them is part of the
		// measured time.
		Vector<Ref<ScriptBacktrace>> traces = ScriptServer::capture_script_backtraces(false);
		benchmark::DoNotOptimize(traces);
	}
	ScriptServer::finish_languages();
	// The benchmark library may enter this function several times, so each run must remove what it
	// registered. A language is unregistered before it is deleted, so the server is not left
	// holding a dangling pointer.
	for (QuietLanguage *language : languages) {
		ScriptServer::unregister_language(language);
		memdelete(language);
	}
}
BENCHMARK(BM_CaptureBacktraces)->Arg(0)->Arg(2);

} // namespace

BENCHMARK_MAIN();
