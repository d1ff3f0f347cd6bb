// Operators on Variants: the three calling forms of the operator tables (Variant::evaluate, the
// validated evaluator, the pointer evaluator) against the same operation on plain C++ values and
// on a std::variant dispatched with std::visit, for int +, float *, Vector3 +, Transform3D *
// Vector3, String + String, int in a 1000-element Array and String % Array.

#include "bench/bench_support.h"

#include "core/math/transform_3d.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace {

// ---- The engine's forms.

void *payload(Variant &p_v) {
	// The pointer evaluators take the address of the bare value, not of the Variant. A Transform3D
	// needs its own accessor because it isn't stored inline; uint8_t merely yields the address of
	// the inline bytes. String and Array operands must not come through here, and register_all
	// keeps them out.
	switch (p_v.get_type()) {
		case Variant::TRANSFORM3D:
			return VariantInternalAccess::get_transform3d(&p_v);
		default:
			return VariantInternalAccess::get_inline<uint8_t>(&p_v);
	}
}

void bm_evaluate(benchmark::State &p_state, Variant::Operator p_op, Variant p_a, Variant p_b) {
	Variant result;
	bool valid = false;
	for (auto _ : p_state) {
		Variant::evaluate(p_op, p_a, p_b, result, valid);
		benchmark::DoNotOptimize(result);
	}
	// Checked after the loop to keep the test out of the timing. It reflects the last call, and a
	// failed operation is reported as an error instead of as a time.
	if (!valid) {
		p_state.SkipWithError("invalid operation");
	}
}

void bm_validated(benchmark::State &p_state, Variant::Operator p_op, Variant p_a, Variant p_b) {
	// The evaluator is chosen for exactly these two operand types, so p_a and p_b must keep their
	// types for the whole run.
	const Variant::ValidatedOperatorEvaluator fn = Variant::get_validated_operator_evaluator(p_op, p_a.get_type(), p_b.get_type());
	Variant result;
	VariantInternalAccess::initialize(&result, Variant::get_operator_return_type(p_op, p_a.get_type(), p_b.get_type()));
	for (auto _ : p_state) {
		fn(&p_a, &p_b, &result);
		benchmark::DoNotOptimize(result);
	}
}

void bm_pointer(benchmark::State &p_state, Variant::Operator p_op, Variant p_a, Variant p_b) {
	const Variant::PTROperatorEvaluator fn = Variant::get_ptr_operator_evaluator(p_op, p_a.get_type(), p_b.get_type());
	Variant result;
	// Must come before payload(result), which picks the address by the type result holds at that
	// moment. For two ints the type set here is the operator's return type for INT and INT.
	VariantInternalAccess::initialize(&result, Variant::get_operator_return_type(p_op, p_a.get_type(), p_b.get_type()));
	const void *a = payload(p_a);
	const void *b = payload(p_b);
	void *r = payload(result);
	for (auto _ : p_state) {
		fn(a, b, r);
		benchmark::DoNotOptimize(r);
		// DoNotOptimize(r) covers just the pointer; the clobber makes the compiler assume the
		// memory behind it is read, so the stored value can't be dropped.
		benchmark::ClobberMemory();
	}
}

// ---- The peers: plain C++ values, and a std::variant visited per operation.

typedef std::variant<std::monostate, int64_t, double, Vector3, Transform3D, std::string> StdValue;

// The overloads define which pairs std_apply accepts. The int sum goes through uint64_t so that
// overflow wraps instead of being undefined: the largest int64_t plus 1 gives the smallest.
struct StdAdd {
	static int64_t apply(int64_t p_a, int64_t p_b) { return int64_t(uint64_t(p_a) + uint64_t(p_b)); }
	static Vector3 apply(const Vector3 &p_a, const Vector3 &p_b) { return p_a + p_b; }
	static std::string apply(const std::string &p_a, const std::string &p_b) { return p_a + p_b; }
};
struct StdMultiply {
	static double apply(double p_a, double p_b) { return p_a * p_b; }
	static Vector3 apply(const Transform3D &p_a, const Vector3 &p_b) { return p_a.xform(p_b); }
};

// One binary operation on two std::variants: a visit over every pair of alternatives, nil for a
// pair the operation does not take.
template <typename Op>
StdValue std_apply(const StdValue &p_a, const StdValue &p_b) {
	// With six alternatives the lambda is instantiated for 36 pairs. The spelled-out return type
	// matters, as std::visit needs the same type from every one of them.
	return std::visit([](const auto &x, const auto &y) -> StdValue {
		// Decided at compile time, so a pair with no matching overload still compiles. Implicit
		// conversions count as a match: StdMultiply on two int64_t values converts both to double
		// and returns a double.
		if constexpr (requires { Op::apply(x, y); }) {
			return StdValue(Op::apply(x, y));
		} else {
			return StdValue();
		}
	},
			p_a, p_b);
}

template <typename Op>
void bm_std_variant(benchmark::State &p_state, StdValue p_a, StdValue p_b) {
	// Kept outside the loop, so each pass also pays for move-assigning over the previous result.
	StdValue result;
	for (auto _ : p_state) {
		result = std_apply<Op>(p_a, p_b);
		benchmark::DoNotOptimize(result);
	}
}

// Both operands share the type T, which is why the transform and array cases write their own
// loops. Fn is a template parameter so the operation can be inlined, and result is destroyed on
// each pass, which puts the freeing of a String inside the timing.
template <typename T, typename Fn>
void bm_plain(benchmark::State &p_state, T p_a, T p_b, Fn p_fn) {
	for (auto _ : p_state) {
		benchmark::DoNotOptimize(p_a);
		benchmark::DoNotOptimize(p_b);
		auto result = p_fn(p_a, p_b);
		benchmark::DoNotOptimize(result);
	}
}

const Transform3D &sample_transform() {
	// Built on the first call and kept until the program exits, so the returned reference stays
	// valid.
	static const Transform3D t(Basis(Vector3(0.3f, 0.4f, 0.5f).normalized(), 0.7f), Vector3(1, 2, 3));
	return t;
}

Array thousand_ints() {
	Array a;
	// Holds 0 to 999 in order, so the needle 999 used by the searches is the last element.
	for (int i = 0; i < 1000; i++) {
		a.push_back(Variant(i));
	}
	return a;
}

// The std::variant peer of String % Array: %d and %s over a vector of alternatives.
std::string std_format(const std::string &p_format, const std::vector<StdValue> &p_values) {
	std::string out;
	// Index of the next unused value, advanced per directive and not per character. "%d apples and
	// %s" with 42 and "pears" gives "42 apples and pears".
	size_t next = 0;
	for (size_t i = 0; i < p_format.size(); i++) {
		// A percent sign at the very end has no directive after it and is copied as text, so
		// "100%" stays "100%".
		if (p_format[i] != '%' || i + 1 == p_format.size()) {
			out += p_format[i];
			continue;
		}
		const char directive = p_format[++i];
		// Error texts replace the whole output, dropping what was built so far. Surplus values are
		// ignored.
		if (next >= p_values.size()) {
			return "not enough arguments for format string";
		}
		const StdValue &v = p_values[next++];
		if (directive == 'd') {
			// Only the int64_t alternative passes; a double is refused, not rounded.
			if (!std::holds_alternative<int64_t>(v)) {
				return "a number is required";
			}
			out += std::to_string(std::get<int64_t>(v));
		} else {
			out += std::visit([](const auto &x) -> std::string {
				if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
					return x;
				} else if constexpr (std::is_same_v<std::decay_t<decltype(x)>, int64_t>) {
					return std::to_string(x);
				} else {
					return "?";
				}
			},
					v);
		}
	}
	return out;
}

void register_all() {
	struct Case {
		const char *name;
		Variant::Operator op;
		Variant a, b;
	};
	// These Variants die when register_all returns; the benchmarks keep working because
	// RegisterBenchmark stores copies of the arguments and of the name.
	const Case cases[] = {
		{ "int_add", Variant::OP_ADD, Variant(12345), Variant(678) },
		{ "float_multiply", Variant::OP_MULTIPLY, Variant(1.0001), Variant(0.9999) },
		{ "vector3_add", Variant::OP_ADD, Variant(Vector3(1, 2, 3)), Variant(Vector3(0.5f, 0.25f, 0.125f)) },
		{ "transform3d_times_vector3", Variant::OP_MULTIPLY, Variant(sample_transform()), Variant(Vector3(1, -2, 0.5f)) },
		{ "string_add", Variant::OP_ADD, Variant("hello, "), Variant("world") },
		{ "int_in_array_1000", Variant::OP_IN, Variant(999), Variant(thousand_ints()) },
		{ "string_format_array", Variant::OP_MODULE, Variant("%d apples and %s"), Variant(Array{ Variant(42), Variant("pears") }) },
	};
	for (const Case &c : cases) {
		// The part before the slash is shared by all forms of a case, so a benchmark filter such
		// as int_add selects them together.
		benchmark::RegisterBenchmark((std::string(c.name) + "/evaluate").c_str(), bm_evaluate, c.op, c.a, c.b);
		benchmark::RegisterBenchmark((std::string(c.name) + "/validated").c_str(), bm_validated, c.op, c.a, c.b);
		// Leaves out the cases with a String or Array operand, whose values payload can't supply.
		// The check on b catches string_add, whose operator is plain OP_ADD; the three left out
		// get hand-written pointer forms below.
		if (c.op != Variant::OP_IN && c.op != Variant::OP_MODULE && c.b.get_type() != Variant::STRING) {
			benchmark::RegisterBenchmark((std::string(c.name) + "/pointer").c_str(), bm_pointer, c.op, c.a, c.b);
		}
	}
	// Pointer forms whose operands are not inline payloads.
	benchmark::RegisterBenchmark("string_add/pointer", [](benchmark::State &p_state) {
		const String a("hello, ");
		const String b("world");
		String result;
		// The types named here must match the objects whose addresses are passed, since fn
		// receives them as void pointers. The look-up sits in the lambda, so it happens when the
		// benchmark runs.
		const Variant::PTROperatorEvaluator fn = Variant::get_ptr_operator_evaluator(Variant::OP_ADD, Variant::STRING, Variant::STRING);
		for (auto _ : p_state) {
			fn(&a, &b, &result);
			benchmark::DoNotOptimize(result);
		}
	});
	benchmark::RegisterBenchmark("int_in_array_1000/pointer", [](benchmark::State &p_state) {
		const int64_t needle = 999;
		const Array haystack = thousand_ints();
		// A bare bool, because the evaluator writes the result value itself and not a Variant.
		bool result = false;
		const Variant::PTROperatorEvaluator fn = Variant::get_ptr_operator_evaluator(Variant::OP_IN, Variant::INT, Variant::ARRAY);
		for (auto _ : p_state) {
			fn(&needle, &haystack, &result);
			benchmark::DoNotOptimize(result);
		}
	});
	benchmark::RegisterBenchmark("string_format_array/pointer", [](benchmark::State &p_state) {
		const String format("%d apples and %s");
		const Array values{ Variant(42), Variant("pears") };
		String result;
		const Variant::PTROperatorEvaluator fn = Variant::get_ptr_operator_evaluator(Variant::OP_MODULE, Variant::STRING, Variant::ARRAY);
		for (auto _ : p_state) {
			fn(&format, &values, &result);
			benchmark::DoNotOptimize(result);
		}
	});

	// Plain C++.
	benchmark::RegisterBenchmark("int_add/plain", [](benchmark::State &s) { bm_plain(s, int64_t(12345), int64_t(678), [](int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }); });
	benchmark::RegisterBenchmark("float_multiply/plain", [](benchmark::State &s) { bm_plain(s, 1.0001, 0.9999, std::multiplies<double>()); });
	benchmark::RegisterBenchmark("vector3_add/plain", [](benchmark::State &s) { bm_plain(s, Vector3(1, 2, 3), Vector3(0.5f, 0.25f, 0.125f), std::plus<Vector3>()); });
	benchmark::RegisterBenchmark("transform3d_times_vector3/plain", [](benchmark::State &s) {
		Transform3D t = sample_transform();
		Vector3 v(1, -2, 0.5f);
		for (auto _ : s) {
			benchmark::DoNotOptimize(t);
			benchmark::DoNotOptimize(v);
			Vector3 r = t.xform(v);
			benchmark::DoNotOptimize(r);
		}
	});
	benchmark::RegisterBenchmark("string_add/plain", [](benchmark::State &s) { bm_plain(s, String("hello, "), String("world"), [](const String &a, const String &b) { return a + b; }); });
	benchmark::RegisterBenchmark("int_in_array_1000/plain", [](benchmark::State &s) {
		std::vector<int64_t> haystack;
		for (int i = 0; i < 1000; i++) {
			haystack.push_back(i);
		}
		int64_t needle = 999;
		for (auto _ : s) {
			benchmark::DoNotOptimize(needle);
			// Passes 999 elements before the match, so each iteration scans the whole vector.
			bool found = std::find(haystack.begin(), haystack.end(), needle) != haystack.end();
			benchmark::DoNotOptimize(found);
		}
	});
	benchmark::RegisterBenchmark("string_format_array/plain", [](benchmark::State &s) {
		const String format("%d apples and %s");
		const Array values{ Variant(42), Variant("pears") };
		for (auto _ : s) {
			// Calls the formatter directly with a pointer and a count, leaving out the operator
			// table.
			String r = format.sprintf(values.begin(), values.size());
			benchmark::DoNotOptimize(r);
		}
	});

	// std::variant with std::visit.
	benchmark::RegisterBenchmark("int_add/std_variant", [](benchmark::State &s) { bm_std_variant<StdAdd>(s, StdValue(int64_t(12345)), StdValue(int64_t(678))); });
	benchmark::RegisterBenchmark("float_multiply/std_variant", [](benchmark::State &s) { bm_std_variant<StdMultiply>(s, StdValue(1.0001), StdValue(0.9999)); });
	benchmark::RegisterBenchmark("vector3_add/std_variant", [](benchmark::State &s) { bm_std_variant<StdAdd>(s, StdValue(Vector3(1, 2, 3)), StdValue(Vector3(0.5f, 0.25f, 0.125f))); });
	benchmark::RegisterBenchmark("transform3d_times_vector3/std_variant", [](benchmark::State &s) { bm_std_variant<StdMultiply>(s, StdValue(sample_transform()), StdValue(Vector3(1, -2, 0.5f))); });
	benchmark::RegisterBenchmark("string_add/std_variant", [](benchmark::State &s) { bm_std_variant<StdAdd>(s, StdValue(std::string("hello, ")), StdValue(std::string("world"))); });
	benchmark::RegisterBenchmark("int_in_array_1000/std_variant", [](benchmark::State &s) {
		std::vector<StdValue> haystack;
		for (int i = 0; i < 1000; i++) {
			haystack.push_back(StdValue(int64_t(i)));
		}
		StdValue needle(int64_t(999));
		for (auto _ : s) {
			benchmark::DoNotOptimize(needle);
			// Comparing two std::variants checks the held alternative first and the value after
			// it, so each element costs more than a bare int64_t comparison.
			bool found = std::find(haystack.begin(), haystack.end(), needle) != haystack.end();
			benchmark::DoNotOptimize(found);
		}
	});
	benchmark::RegisterBenchmark("string_format_array/std_variant", [](benchmark::State &s) {
		const std::string format("%d apples and %s");
		const std::vector<StdValue> values{ StdValue(int64_t(42)), StdValue(std::string("pears")) };
		for (auto _ : s) {
			std::string r = std_format(format, values);
			benchmark::DoNotOptimize(r);
		}
	});
}

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv,
			[] {
				start_object_runtime();
				Variant::register_operator_tables();
				// Registered here and not by static macros, so that the case Variants are built
				// after the object runtime has started.
				register_all();
			},
			[] { finish_object_runtime(); });
}
