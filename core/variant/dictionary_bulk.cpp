// Whole-dictionary operations: assignment with conversion to this dictionary's key and value types,
// merging, a stable sort of the entries by key, and shallow or deep duplication. They work on the
// shared body directly; single-entry operations, comparison and hashing live in dictionary.cpp.
#include "core/variant/dictionary.h"

#include "core/io/resource.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/container_shared.h"
#include "core/variant/variant.h"

namespace {

// Whether side p_target takes every element of side p_source as it is.
bool takes_wholesale(const ContainerTypeValidate &p_target, const ContainerTypeValidate &p_source) {
	return p_target.type == Variant::NIL || p_target.accepts_all_of(p_source);
}

// How assign turns the elements of one source side into elements of the matching target side.
enum class SideConversion {
	// Every element is taken as it is.
	COPY,
	// The target holds objects and the source may hold anything (or wider objects): nil and
	// objects go through the target's object check, other values are refused.
	CHECK_OBJECTS,
	// The source is untyped, the target a plain type: per element, same type is copied, a strict
	// conversion is constructed, anything else is refused.
	CONVERT_EACH,
	// Both sides are plain types with a strict conversion between them: every element is converted.
	CONVERT_ALL,
	// Plain types with no conversion between them.
	REFUSE_PLAIN,
	// Objects on one side only, or unrelated object sides.
	REFUSE_OBJECTS,
};

SideConversion choose_conversion(const ContainerTypeValidate &p_target, const ContainerTypeValidate &p_source) {
	if (takes_wholesale(p_target, p_source)) {
		return SideConversion::COPY;
	}
	if ((p_source.type == Variant::NIL && p_target.type == Variant::OBJECT) ||
			(p_source.type == Variant::OBJECT && p_target.type == Variant::OBJECT && p_source.accepts_all_of(p_target))) {
		return SideConversion::CHECK_OBJECTS;
	}
	if (p_source.type != Variant::OBJECT && p_target.type != Variant::OBJECT) {
		if (p_source.type == Variant::NIL) {
			return SideConversion::CONVERT_EACH;
		}
		if (Variant::can_convert_strict(p_source.type, p_target.type)) {
			return SideConversion::CONVERT_ALL;
		}
		return SideConversion::REFUSE_PLAIN;
	}
	return SideConversion::REFUSE_OBJECTS;
}

// Why converting one element failed; the caller reports it (in its own name).
enum class ElementFailure {
	NONE,
	// Not convertible at all ("Method/function failed.").
	NO_CONVERSION,
	// The construction of the target type reported a call error.
	CONSTRUCTION_FAILED,
	// The target's object check refused it and has reported why.
	OBJECT_REFUSED,
};

// Converts p_element into r_converted by the way p_conversion (one of the per-element ways).
ElementFailure convert_element(SideConversion p_conversion, const ContainerTypeValidate &p_target, const Variant &p_element, Variant &r_converted, Callable::CallError &r_call_error) {
	switch (p_conversion) {
		case SideConversion::COPY:
			r_converted = p_element;
			return ElementFailure::NONE;
		case SideConversion::CHECK_OBJECTS:
			if (p_element.get_type() == Variant::NIL) {
				r_converted = p_element;
				return ElementFailure::NONE;
			}
			if (p_element.get_type() != Variant::OBJECT) {
				return ElementFailure::NO_CONVERSION;
			}
			if (!p_target.validate_object(p_element, "assign")) {
				return ElementFailure::OBJECT_REFUSED;
			}
			r_converted = p_element;
			return ElementFailure::NONE;
		case SideConversion::CONVERT_EACH:
		case SideConversion::CONVERT_ALL: {
			if (p_conversion == SideConversion::CONVERT_EACH) {
				if (p_element.get_type() == p_target.type) {
					r_converted = p_element;
					return ElementFailure::NONE;
				}
				if (!Variant::can_convert_strict(p_element.get_type(), p_target.type)) {
					return ElementFailure::NO_CONVERSION;
				}
			}
			const Variant *arguments[1] = { &p_element };
			Variant::construct(p_target.type, r_converted, arguments, 1, r_call_error);
			return r_call_error.error != Callable::CallError::CALL_OK ? ElementFailure::CONSTRUCTION_FAILED : ElementFailure::NONE;
		}
		case SideConversion::REFUSE_PLAIN:
		case SideConversion::REFUSE_OBJECTS:
			break;
	}
	return ElementFailure::NO_CONVERSION;
}

// The report of a side that cannot be assigned at all, or an empty text. Both refusals name the
// four types; the one between plain types lacks its closing quote.
String side_refusal(SideConversion p_conversion, const DictionaryShared *p_source, const DictionaryShared *p_target) {
	if (p_conversion != SideConversion::REFUSE_PLAIN && p_conversion != SideConversion::REFUSE_OBJECTS) {
		return String();
	}
	const char *format = p_conversion == SideConversion::REFUSE_PLAIN
			? "Cannot assign contents of \"Dictionary[%s, %s]\" to \"Dictionary[%s, %s]."
			: "Cannot assign contents of \"Dictionary[%s, %s]\" to \"Dictionary[%s, %s]\".";
	return vformat(format, Variant::get_type_name(p_source->typed_key.type), Variant::get_type_name(p_source->typed_value.type),
			Variant::get_type_name(p_target->typed_key.type), Variant::get_type_name(p_target->typed_value.type));
}

} // namespace

void Dictionary::assign(const Dictionary &p_dictionary) {
	// Our own handle on the source: p_dictionary may be stored inside this dictionary, and
	// replacing the entries must not free the body being read.
	const Dictionary source_handle = p_dictionary;
	const DictionaryShared *source = source_handle._p;
	const ContainerTypeValidate &key_target = _p->typed_key;
	const ContainerTypeValidate &value_target = _p->typed_value;
	const SideConversion key_conversion = choose_conversion(key_target, source->typed_key);
	const SideConversion value_conversion = choose_conversion(value_target, source->typed_value);

	if (key_conversion == SideConversion::COPY && value_conversion == SideConversion::COPY) {
		// Copying a map onto itself (a shared body) changes nothing.
		_p->variant_map = source->variant_map;
		return;
	}

	const String key_type = Variant::get_type_name(key_target.type);
	const String value_type = Variant::get_type_name(value_target.type);
	const uint32_t count = source->variant_map.size();
	Vector<Variant> new_keys;
	Vector<Variant> new_values;
	if (new_keys.resize(count) != OK || new_values.resize(count) != OK) {
		return;
	}
	Variant *keys = new_keys.ptrw();
	Variant *values = new_values.ptrw();

	const String key_refusal = side_refusal(key_conversion, source, _p);
	if (!key_refusal.is_empty()) {
		FAIL_MSG(key_refusal);
	}
	uint32_t i = 0;
	for (const KeyValue<Variant, Variant> &E : source->variant_map) {
		Callable::CallError ce;
		const ElementFailure failure = convert_element(key_conversion, key_target, E.key, keys[i], ce);
		if (failure == ElementFailure::OBJECT_REFUSED) {
			return;
		}
		if (failure != ElementFailure::NONE) {
			const String message = vformat("Unable to convert key from \"%s\" to \"%s\".", Variant::get_type_name(E.key.get_type()), key_type);
			CHECK_FAIL_MSG(ce.error, message);
			FAIL_MSG(message);
		}
		i++;
	}

	const String value_refusal = side_refusal(value_conversion, source, _p);
	if (!value_refusal.is_empty()) {
		FAIL_MSG(value_refusal);
	}
	i = 0;
	for (const KeyValue<Variant, Variant> &E : source->variant_map) {
		Callable::CallError ce;
		const ElementFailure failure = convert_element(value_conversion, value_target, E.value, values[i], ce);
		if (failure == ElementFailure::OBJECT_REFUSED) {
			return;
		}
		if (failure != ElementFailure::NONE) {
			const String message = vformat("Unable to convert value at key \"%s\" from \"%s\" to \"%s\".", keys[i], Variant::get_type_name(E.value.get_type()), value_type);
			CHECK_FAIL_MSG(ce.error, message);
			FAIL_MSG(message);
		}
		i++;
	}

	// Keys that converted to the same key leave one entry, where the first one was, with the
	// later value.
	DictionaryMap converted(count);
	for (i = 0; i < count; i++) {
		if (!converted.insert(keys[i], values[i])) {
			return; // The map refused to grow (reported there); nothing changed.
		}
	}
	_p->variant_map = converted;
}

void Dictionary::merge(const Dictionary &p_dictionary, bool p_overwrite) {
	CHECK_FAIL_MSG(_p->read_only, "Dictionary is in read-only state.");
	// Our own handle on the source: p_dictionary may be stored inside this dictionary, where an
	// overwrite would otherwise free the body being walked. Merging a body into itself inserts
	// nothing new, so walking the source while storing is safe.
	const Dictionary source_handle = p_dictionary;
	for (const KeyValue<Variant, Variant> &E : source_handle._p->variant_map) {
		Variant key = E.key;
		Variant value = E.value;
		CHECK_FAIL(!_p->typed_key.validate(key, "merge"));
		CHECK_FAIL(!_p->typed_value.validate(value, "merge"));
		if (p_overwrite || !has(key)) {
			operator[](key) = value;
		}
	}
}

Dictionary Dictionary::merged(const Dictionary &p_dictionary, bool p_overwrite) const {
	Dictionary result = duplicate(false);
	result.merge(p_dictionary, p_overwrite);
	return result;
}

// ---- Sorting.

namespace {

// The entries in their current order, linked by index, for a merge sort of the list that follows
// the insertion order; the map itself is rebuilt in the sorted order at the end.
struct SortList {
	static constexpr uint32_t END = UINT32_MAX;

	LocalVector<const KeyValue<Variant, Variant> *> entries;
	LocalVector<uint32_t> next;

	// Keys that "<" cannot compare are never less than each other.
	bool less(uint32_t p_a, uint32_t p_b) const {
		Variant result;
		bool valid = false;
		Variant::evaluate(Variant::OP_LESS, entries[p_a]->key, entries[p_b]->key, result, valid);
		return valid && result.booleanize();
	}

	// One list from two sorted ones; the second run's head is taken only when it is less than the
	// first's, so equal and incomparable keys keep their order.
	uint32_t merge(uint32_t p_first, uint32_t p_second) {
		uint32_t head = END;
		uint32_t tail = END;
		while (p_first != END && p_second != END) {
			uint32_t taken;
			if (less(p_second, p_first)) {
				taken = p_second;
				p_second = next[p_second];
			} else {
				taken = p_first;
				p_first = next[p_first];
			}
			if (tail == END) {
				head = taken;
			} else {
				next[tail] = taken;
			}
			tail = taken;
		}
		const uint32_t rest = p_first != END ? p_first : p_second;
		if (tail == END) {
			return rest;
		}
		next[tail] = rest;
		return head;
	}

	// Top-down: the first half gets the larger half of an odd count.
	uint32_t sort(uint32_t p_head) {
		if (p_head == END || next[p_head] == END) {
			return p_head;
		}
		uint32_t slow = p_head;
		uint32_t fast = p_head;
		while (next[fast] != END && next[next[fast]] != END) {
			slow = next[slow];
			fast = next[next[fast]];
		}
		const uint32_t second = next[slow];
		next[slow] = END;
		return merge(sort(p_head), sort(second));
	}
};

} // namespace

void Dictionary::sort() {
	CHECK_FAIL_MSG(_p->read_only, "Dictionary is in read-only state.");
	const uint32_t count = _p->variant_map.size();
	if (count < 2) {
		return;
	}
	SortList list;
	list.entries.resize(count);
	list.next.resize(count);
	uint32_t i = 0;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		list.entries[i] = &E;
		list.next[i] = i + 1 < count ? i + 1 : SortList::END;
		i++;
	}

	// The leading run that is already in order stays as it is; only the rest is sorted, then the
	// two are merged. A list in order throughout is left untouched.
	uint32_t run_end = 0;
	while (list.next[run_end] != SortList::END && !list.less(list.next[run_end], run_end)) {
		run_end = list.next[run_end];
	}
	if (list.next[run_end] == SortList::END) {
		return;
	}
	const uint32_t rest = list.next[run_end];
	list.next[run_end] = SortList::END;
	const uint32_t head = list.merge(0, list.sort(rest));

	// The map's entry list cannot be relinked from here, so the map is rebuilt in the new order at
	// the same capacity; keys, values and lookups are the same afterwards.
	DictionaryMap sorted(_p->variant_map.get_capacity());
	for (uint32_t index = head; index != SortList::END; index = list.next[index]) {
		if (!sorted.insert(list.entries[index]->key, list.entries[index]->value)) {
			return; // The map refused to grow (reported there); the order is unchanged.
		}
	}
	_p->variant_map = std::move(sorted);
}

// ---- Duplication.

Dictionary Dictionary::duplicate(bool p_deep) const {
	return recursive_duplicate(p_deep, 0, 0);
}

Dictionary Dictionary::duplicate_deep(int p_deep_subresources_mode) const {
	return recursive_duplicate(true, p_deep_subresources_mode, 0);
}

Dictionary Dictionary::recursive_duplicate(bool p_deep, int p_deep_subresources_mode, int p_recursion_count) const {
	Dictionary result;
	result._p->typed_key = _p->typed_key;
	result._p->typed_value = _p->typed_value;
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return result;
	}
	result.reserve(size());
	if (!p_deep) {
		for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
			result[E.key] = E.value;
		}
		return result;
	}
	p_recursion_count++;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		const Variant value = E.value.recursive_duplicate(true, p_deep_subresources_mode, p_recursion_count);
		const Variant key = E.key.recursive_duplicate(true, p_deep_subresources_mode, p_recursion_count);
		result[key] = value;
	}
	// The outermost call ends the thread's resource duplication pass that nested resources shared.
	if (p_recursion_count == 1) {
		Resource::end_container_duplication();
	}
	return result;
}
