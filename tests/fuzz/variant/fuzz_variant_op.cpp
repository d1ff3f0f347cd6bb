// Operators on values made from the input: the operator, the two operand types and their values
// (numbers, vector components, texts used as formats) come from the bytes. Every registered cell
// is run in its three forms; a result that differs between the forms, or any crash, is a finding.

#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"
#include "tests/variant_op_test_support.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Reader {
	const uint8_t *data;
	size_t size;
	size_t at = 0;

	template <typename T>
	T take() {
		T value{};
		if (at + sizeof(T) <= size) {
			std::memcpy(&value, data + at, sizeof(T));
			at += sizeof(T);
		}
		return value;
	}
	String text() {
		const uint8_t length = take<uint8_t>() % 24;
		String s;
		for (uint8_t i = 0; i < length && at < size; i++) {
			s += char32_t(0x20 + data[at++] % 95);
		}
		return s;
	}
};

Variant make_value(Reader &r) {
	switch (r.take<uint8_t>() % 16) {
		case 0:
			return Variant();
		case 1:
			return Variant(bool(r.take<uint8_t>() & 1));
		case 2:
			return Variant(r.take<int64_t>());
		case 3:
			return Variant(r.take<double>());
		case 4:
			return Variant(r.text());
		case 5:
			return Variant(StringName(r.text()));
		case 6:
			return Variant(Vector2(r.take<float>(), r.take<float>()));
		case 7:
			return Variant(Vector2i(r.take<int32_t>(), r.take<int32_t>()));
		case 8:
			return Variant(Vector3i(r.take<int32_t>(), r.take<int32_t>(), r.take<int32_t>()));
		case 9:
			return Variant(Vector4i(r.take<int32_t>(), r.take<int32_t>(), r.take<int32_t>(), r.take<int32_t>()));
		case 10:
			return Variant(Color(r.take<float>(), r.take<float>(), r.take<float>(), r.take<float>()));
		case 11:
			return Variant(Transform3D(Basis(Vector3(r.take<float>(), r.take<float>(), r.take<float>()), Vector3(r.take<float>(), r.take<float>(), r.take<float>()), Vector3(r.take<float>(), r.take<float>(), r.take<float>())), Vector3(r.take<float>(), r.take<float>(), r.take<float>())));
		case 12:
			return Variant(Plane(Vector3(r.take<float>(), r.take<float>(), r.take<float>()), r.take<float>()));
		case 13: {
			Array a;
			const uint8_t n = r.take<uint8_t>() % 4;
			for (uint8_t i = 0; i < n; i++) {
				a.push_back(i % 2 ? Variant(r.take<int64_t>()) : Variant(r.text()));
			}
			return Variant(a);
		}
		case 14: {
			PackedInt32Array p;
			const uint8_t n = r.take<uint8_t>() % 4;
			for (uint8_t i = 0; i < n; i++) {
				p.push_back(r.take<int32_t>());
			}
			return Variant(p);
		}
		default:
			return Variant(static_cast<const Object *>(nullptr));
	}
}

// Formats whose widths and precisions stay under five digits and are never taken from the
// arguments ("*").
bool small_format_widths(const String &p_format) {
	int digits = 0;
	for (int i = 0; i < p_format.length(); i++) {
		const char32_t c = p_format[i];
		if (c == '*') {
			return false;
		}
		digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
		if (digits >= 5) {
			return false;
		}
	}
	return true;
}

void setup_once() {
	static bool ready = false;
	if (!ready) {
		fuzz_setup_engine();
		Variant::register_operator_tables();
		ready = true;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	Reader r{ data, size };
	const Variant::Operator op = Variant::Operator(r.take<uint8_t>() % Variant::OP_MAX);
	const Variant a = make_value(r);
	const Variant b = make_value(r);
	if (op == Variant::OP_MODULE && (a.get_type() == Variant::STRING || a.get_type() == Variant::STRING_NAME) && !small_format_widths(String(a))) {
		return 0; // "%999999999d" asks for gigabytes of padding: a request, not a fault.
	}
	const variant_op_test::ThreeForms forms = variant_op_test::run_three_forms(op, a, b);
	const bool validated_agrees = variant_op_test::same_value(forms.by_validated, forms.by_evaluate);
	const bool pointer_agrees = variant_op_test::same_value(forms.by_pointer, forms.by_evaluate);
	if (forms.valid && (!validated_agrees || !pointer_agrees)) {
		// Names the disagreement before stopping, so a found input explains itself.
		std::fprintf(stderr, "operator %d on %s (%s) and %s (%s): evaluate %s, validated %s, pointer %s\n", int(op),
				Variant::get_type_name(a.get_type()).utf8().get_data(), String(a).utf8().get_data(),
				Variant::get_type_name(b.get_type()).utf8().get_data(), String(b).utf8().get_data(),
				String(forms.by_evaluate).utf8().get_data(), String(forms.by_validated).utf8().get_data(),
				String(forms.by_pointer).utf8().get_data());
		__builtin_trap();
	}
	return 0;
}
