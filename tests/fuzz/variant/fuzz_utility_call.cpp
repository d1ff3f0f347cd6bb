// Utility functions on values made from the input: the function (by registration index), the
// argument count and the argument values (numbers, vectors, texts, containers) come from the bytes.
// Every call goes through the call by name; where the arguments already have the declared types,
// the validated and pointer forms run too and must give the same value. Printing functions are
// left out (they only write their text), as are randomize (it reads the clock) and weakref (its
// objects would bring in the class database, which a fuzz run never tears down).

#include "core/object/object.h"
#include "core/os/thread.h"
#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

Variant make_value(FuzzReader &r) {
	switch (r.take<uint8_t>() % 16) {
		case 0:
			return Variant();
		case 1:
			return Variant(bool(r.take<uint8_t>() & 1));
		case 2:
			return Variant(r.take<int64_t>());
		case 3:
			return Variant(int64_t(r.take<int8_t>()));
		case 4:
			return Variant(r.take<double>());
		case 5:
			return Variant(double(r.take<int8_t>()) / 4.0);
		case 6:
			return Variant(r.text(16));
		case 7:
			return Variant(Vector2(r.take<float>(), r.take<float>()));
		case 8:
			return Variant(Vector2i(r.take<int32_t>(), r.take<int32_t>()));
		case 9:
			return Variant(Vector3(r.take<float>(), r.take<float>(), r.take<float>()));
		case 10:
			return Variant(Vector4i(r.take<int32_t>(), r.take<int32_t>(), r.take<int32_t>(), r.take<int32_t>()));
		case 11:
			return Variant(Color(r.take<float>(), r.take<float>(), r.take<float>(), r.take<float>()));
		case 12: {
			Array a;
			a.push_back(r.take<int64_t>());
			return Variant(a);
		}
		case 13: {
			// Raw bytes for the functions that decode them (bytes_to_var and its kin).
			PackedByteArray bytes;
			const uint8_t length = r.take<uint8_t>() % 64;
			for (uint8_t i = 0; i < length && r.at < r.size; i++) {
				bytes.push_back(r.data[r.at++]);
			}
			return Variant(bytes);
		}
		case 14:
			return Variant(::RID::from_uint64(r.take<uint64_t>()));
		default:
			return Variant(Quaternion(r.take<float>(), r.take<float>(), r.take<float>(), r.take<float>()));
	}
}

std::vector<StringName> &functions() {
	static std::vector<StringName> list;
	return list;
}

void setup_once() {
	static bool ready = false;
	if (!ready) {
		fuzz_setup_engine();
		Variant::register_builtin_tables();
		List<StringName> names;
		Variant::get_utility_function_list(&names);
		for (const StringName &name : names) {
			const String text = name;
			if (text.begins_with("print") || text.begins_with("push_") || text == "randomize" || text == "weakref") {
				continue;
			}
			functions().push_back(name);
		}
		ready = true;
	}
}

// Same value, NaN equal to NaN; refusal messages and ints compare by content. Objects made by
// each call (bytes_to_var decodes an object id into a new placeholder, inside containers too)
// compare by class.
bool same(const Variant &a, const Variant &b, int p_depth = 0) {
	if (a.get_type() != b.get_type()) {
		return false;
	}
	switch (a.get_type()) {
		case Variant::OBJECT: {
			const Object *oa = a.get_validated_object();
			const Object *ob = b.get_validated_object();
			return (oa == nullptr) == (ob == nullptr) && (!oa || oa->get_class() == ob->get_class());
		}
		case Variant::ARRAY: {
			const Array x = a;
			const Array y = b;
			if (x.size() != y.size()) {
				return false;
			}
			for (int i = 0; i < x.size() && p_depth < 16; i++) {
				if (!same(x[i], y[i], p_depth + 1)) {
					return false;
				}
			}
			return true;
		}
		case Variant::DICTIONARY: {
			const Dictionary x = a;
			const Dictionary y = b;
			return x.size() == y.size() && (p_depth >= 16 || (same(x.keys(), y.keys(), p_depth + 1) && same(x.values(), y.values(), p_depth + 1)));
		}
		default:
			return a.hash_compare(b, 0, true);
	}
}

// The raw slot of a declared type, as the pointer form reads and writes it: every type a utility
// function declares for an argument or its result has its own C++ slot; an undeclared (NIL)
// type is a Variant.
struct RawSlot {
	int64_t i = 0;
	double f = 0;
	bool b = false;
	String s;
	PackedByteArray bytes;
	PackedInt64Array packed;
	::RID rid;
	Object *object = nullptr;
	Variant any;

	void *address(Variant::Type p_type) {
		switch (p_type) {
			case Variant::INT:
				return &i;
			case Variant::FLOAT:
				return &f;
			case Variant::BOOL:
				return &b;
			case Variant::STRING:
				return &s;
			case Variant::PACKED_BYTE_ARRAY:
				return &bytes;
			case Variant::PACKED_INT64_ARRAY:
				return &packed;
			case Variant::RID:
				return &rid;
			case Variant::OBJECT:
				return &object;
			default:
				return &any;
		}
	}
	// Fills the slot of p_type from a value that already has that type.
	void set(Variant::Type p_type, const Variant &p_value) {
		switch (p_type) {
			case Variant::INT:
				i = int64_t(p_value);
				break;
			case Variant::FLOAT:
				f = double(p_value);
				break;
			case Variant::BOOL:
				b = bool(p_value);
				break;
			case Variant::STRING:
				s = String(p_value);
				break;
			case Variant::PACKED_BYTE_ARRAY:
				bytes = PackedByteArray(p_value);
				break;
			case Variant::PACKED_INT64_ARRAY:
				packed = PackedInt64Array(p_value);
				break;
			case Variant::RID:
				rid = ::RID(p_value);
				break;
			case Variant::OBJECT:
				object = p_value.get_validated_object();
				break;
			default:
				any = p_value;
				break;
		}
	}
	Variant value(Variant::Type p_type) const {
		switch (p_type) {
			case Variant::INT:
				return Variant(i);
			case Variant::FLOAT:
				return Variant(f);
			case Variant::BOOL:
				return Variant(b);
			case Variant::STRING:
				return Variant(s);
			case Variant::PACKED_BYTE_ARRAY:
				return Variant(bytes);
			case Variant::PACKED_INT64_ARRAY:
				return Variant(packed);
			case Variant::RID:
				return Variant(rid);
			default:
				return any;
		}
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	setup_once();
	FuzzReader r{ data, size };
	const StringName &name = functions()[r.take<uint8_t>() % functions().size()];
	const int count = r.take<uint8_t>() % 6;
	std::vector<Variant> args;
	for (int i = 0; i < count; i++) {
		args.push_back(make_value(r));
	}
	std::vector<const Variant *> pointers;
	for (const Variant &arg : args) {
		pointers.push_back(&arg);
	}
	Variant by_name;
	Callable::CallError error;
	Variant::call_utility_function(name, &by_name, pointers.data(), count, error);
	if (error.error != Callable::CallError::CALL_OK || Variant::is_utility_function_vararg(name)) {
		return 0;
	}
	// The random functions draw again on every call: only the call form is run for them.
	if (Variant::get_utility_function_category(name) == Variant::UTILITY_CATEGORY_RANDOM || String(name) == "rid_allocate_id") {
		return 0;
	}
	for (int i = 0; i < count; i++) {
		const Variant::Type declared = Variant::get_utility_function_argument_type(name, i);
		if (declared != Variant::NIL && declared != args[i].get_type()) {
			return 0; // The fast forms need the declared types.
		}
	}
	Variant by_validated;
	Variant::get_validated_utility_function(name)(&by_validated, pointers.data(), count);
	if (!same(by_validated, by_name)) {
		__builtin_trap();
	}
	std::vector<RawSlot> raw(count);
	std::vector<const void *> raw_pointers;
	for (int i = 0; i < count; i++) {
		const Variant::Type declared = Variant::get_utility_function_argument_type(name, i);
		raw[i].set(declared, args[i]);
		raw_pointers.push_back(raw[i].address(declared));
	}
	RawSlot result;
	const Variant::Type return_type = Variant::get_utility_function_return_type(name);
	Variant::get_ptr_utility_function(name)(result.address(return_type), raw_pointers.data(), count);
	if (return_type != Variant::OBJECT && !same(result.value(return_type), by_name)) {
		__builtin_trap();
	}
	return 0;
}
