// Fuzzes dispatch on built-in values: the bytes pick a base value, a method of its type (or any
// name), arguments and a count, then run the Variant, const and static calls, generic get/set
// and a bounded loop over the value.

#include "core/string/string_name.h"
#include "core/templates/list.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {

// Raw bytes are consumed in sequence to build a base, a method name, four arguments and a count,
// so the order of reads in the entry point fixes what an input means. Once the bytes run out, each
// further read yields 0, which make_value turns into a null Variant, so short inputs still run to
// the end. Results and call errors are ignored: a run only has to finish without crashing.
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t pos = 0;

	uint8_t byte() { return pos < size ? data[pos++] : 0; }
	// Small numbers only: sizes and indices stay small, so no call asks for gigabytes.
	int64_t small_int() { return int64_t(int8_t(byte())) % 64; }
	// Two bytes form a signed 16-bit value in steps of 1/64, so the result is finite and lies
	// between -512 and just under 512; a combined 0x0040 gives 1.0.
	double number() { return double(int16_t(uint16_t(byte()) | uint16_t(byte()) << 8)) / 64.0; }
};

// Containers nest through p_depth: those at depths 0 and 1 may hold elements, while one at depth 2
// stays empty, which bounds the recursion whatever the input.
Variant make_value(Reader &r, int p_depth = 0) {
	switch (r.byte() % 20) {
		case 0:
			return Variant();
		case 1:
			return bool(r.byte() & 1);
		case 2:
			return r.small_int();
		case 3:
			return r.number();
		case 4: {
			String text;
			const int length = r.byte() % 8;
			for (int i = 0; i < length; i++) {
				text += char32_t('a' + r.byte() % 26);
			}
			return text;
		}
		case 5:
			return Vector2(r.number(), r.number());
		case 6:
			return Vector2i(int32_t(r.small_int()), int32_t(r.small_int()));
		case 7:
			return Vector3(r.number(), r.number(), r.number());
		case 8:
			return Vector3i(int32_t(r.small_int()), int32_t(r.small_int()), int32_t(r.small_int()));
		case 9:
			return Rect2(r.number(), r.number(), r.number(), r.number());
		case 10:
			return Color(r.number(), r.number(), r.number(), r.number());
		case 11:
			return ::AABB(Vector3(r.number(), r.number(), r.number()), Vector3(r.number(), r.number(), r.number()));
		case 12:
			return ::Basis(r.number(), r.number(), r.number(), r.number(), r.number(), r.number(), r.number(), r.number(), r.number());
		case 13: {
			Array array;
			const int count = p_depth < 2 ? r.byte() % 5 : 0;
			for (int i = 0; i < count; i++) {
				array.push_back(make_value(r, p_depth + 1));
			}
			return array;
		}
		case 14: {
			Dictionary dict;
			const int count = p_depth < 2 ? r.byte() % 4 : 0;
			for (int i = 0; i < count; i++) {
				// A repeated key overwrites the earlier entry, so the dictionary can end up
				// smaller than count.
				dict[make_value(r, p_depth + 1)] = make_value(r, p_depth + 1);
			}
			return dict;
		}
		case 15: {
			PackedByteArray bytes;
			const int count = r.byte() % 8;
			for (int i = 0; i < count; i++) {
				bytes.push_back(r.byte());
			}
			return bytes;
		}
		case 16: {
			PackedInt32Array numbers;
			const int count = r.byte() % 8;
			for (int i = 0; i < count; i++) {
				numbers.push_back(int32_t(r.small_int()));
			}
			return numbers;
		}
		case 17:
			return NodePath();
		case 18:
			return Callable();
		default:
			return Vector4(r.number(), r.number(), r.number(), r.number());
	}
}

StringName pick_method(Reader &r, Variant::Type p_type) {
	List<StringName> names;
	Variant::get_builtin_method_list(p_type, &names);
	const uint8_t choice = r.byte();
	// The empty check also keeps the modulo below from dividing by zero. Choice 255 is reserved so
	// that types with methods get an unknown name too.
	if (names.is_empty() || choice == 255) {
		return StringName("no_such_method");
	}
	return names.get(choice % names.size());
}

bool setup() {
	fuzz_setup_engine();
	Variant::register_builtin_tables();
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static const bool ready = setup();
	(void)ready;
	Reader r{ data, size };

	Variant base = make_value(r);
	const StringName method = pick_method(r, base.get_type());
	Variant args[4];
	const Variant *argptrs[4];
	for (int i = 0; i < 4; i++) {
		args[i] = make_value(r);
		argptrs[i] = &args[i];
	}
	const int argcount = r.byte() % 5;

	Variant ret;
	Callable::CallError error;
	Variant copy = base.duplicate(true);
	copy.callp(method, argptrs, argcount, ret, error);
	// The previous call may have changed the copy, so a fresh deep duplicate gives this call the
	// same starting value.
	copy = base.duplicate(true);
	copy.call_const(method, argptrs, argcount, ret, error);
	// The type byte is not reduced to the valid range, so negative and too large type numbers are
	// passed as well.
	Variant::call_static(Variant::Type(int8_t(r.byte())), method, argptrs, argcount, ret, error);

	bool valid = false;
	Variant target = base.duplicate(true);
	target.set(args[0], args[1], &valid);
	target.get(args[2], &valid);
	bool oob = false;
	target.get_indexed(r.small_int(), valid, oob);

	Variant iter;
	bool more = target.iter_init(iter, valid);
	// The cap matters for numeric bases: a float near 500 would otherwise take hundreds of steps.
	for (int i = 0; more && valid && i < 64; i++) {
		target.iter_get(iter, valid);
		more = target.iter_next(iter, valid);
	}
	return 0;
}
