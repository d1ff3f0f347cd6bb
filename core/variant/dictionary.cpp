// Dictionary bodies: sharing by reference count, the read-only state with its scratch slot, the
// slot handed out for rejected keys, and every single-entry operation. Entries live in an
// insertion-ordered HashMap whose keys compare like Variants, with a String equal to the
// StringName of the same text.
#include "core/variant/dictionary.h"

#include "core/os/memory.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/safe_refcount.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

#include <atomic>

// The check every key (or value) entering or searched in the dictionary passes. Typed
// dictionaries arrive with the container type validation, which replaces this record by the full
// validator; until then no operation can type a body, and an untyped side accepts every value
// unchanged and has nil as its default.
struct DictionarySideCheck {
	Variant::Type type = Variant::NIL;

	ZN_INLINE bool validate(Variant &p_value, const char *p_operation) const {
		(void)p_value;
		(void)p_operation;
		return type == Variant::NIL;
	}
	// The value a new slot of this side receives: nil for an untyped side.
	ZN_INLINE Variant default_value() const {
		return Variant();
	}
};

typedef HashMap<Variant, Variant, HashMapHasherDefault, StringLikeVariantComparator> DictionaryMap;

struct DictionaryShared {
	// Handles pointing at this body; 1 when created.
	std::atomic<uint32_t> refcount{ 1 };
	// Null while writable; otherwise the scratch slot the writable accessors hand out.
	Variant *read_only = nullptr;
	DictionaryMap variant_map;
	DictionarySideCheck typed_key;
	DictionarySideCheck typed_value;
	// Null until operator [] first meets a key that fails the key check; then the slot it returns
	// for such keys, reset to the value side's default each time.
	Variant *rejected_key_fallback = nullptr;
};

namespace {

// What the const operator [] returns for a missing key; created on first use, destroyed at exit.
const Variant &missing_value() {
	static const Variant empty;
	return empty;
}

constexpr int RECURSION_LIMIT = 100;

Variant &fallback_slot(DictionaryShared *p_body) {
	if (p_body->rejected_key_fallback == nullptr) {
		p_body->rejected_key_fallback = memnew(Variant);
	}
	*p_body->rejected_key_fallback = p_body->typed_value.default_value();
	return *p_body->rejected_key_fallback;
}

} // namespace

// ---- Construction and sharing.

void Dictionary::_ref(const Dictionary &p_from) const {
	DictionaryShared *from = p_from._p;
	if (from == nullptr || atomic_conditional_increment(&from->refcount) == 0) {
		return;
	}
	if (_p == from) {
		from->refcount.fetch_sub(1, std::memory_order_acq_rel);
		return;
	}
	if (_p) {
		_unref();
	}
	_p = from;
}

void Dictionary::_unref() const {
	CHECK_NULL(_p);
	if (_p->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
		if (_p->read_only) {
			memdelete(_p->read_only);
			_p->read_only = nullptr;
		}
		if (_p->rejected_key_fallback) {
			memdelete(_p->rejected_key_fallback);
			_p->rejected_key_fallback = nullptr;
		}
		// Members go in reverse order: the side checks, then the entries and their slot arrays.
		memdelete(_p);
	}
	_p = nullptr;
}

Dictionary::Dictionary() {
	_p = memnew(DictionaryShared);
}

Dictionary::Dictionary(const Dictionary &p_from) {
	_p = nullptr;
	_ref(p_from);
	if (_p == nullptr) {
		// The source body was being freed: this handle still needs a body of its own.
		_p = memnew(DictionaryShared);
	}
}

Dictionary::~Dictionary() {
	_unref();
}

void Dictionary::operator=(const Dictionary &p_from) {
	if (this == &p_from) {
		return;
	}
	_ref(p_from);
}

bool Dictionary::shares_storage_with(const Dictionary &p_other) const {
	return _p == p_other._p;
}

// ---- Entry access.

Variant &Dictionary::operator[](const Variant &p_key) {
	Variant key = p_key;
	if (ZN_UNLIKELY(!_p->typed_key.validate(key, "use `operator[]`"))) {
		return fallback_slot(_p);
	}
	if (ZN_UNLIKELY(_p->read_only)) {
		const Variant *stored = _p->variant_map.getptr(key);
		*_p->read_only = stored ? *stored : _p->typed_value.default_value();
		return *_p->read_only;
	}
	Variant *stored = _p->variant_map.getptr(key);
	if (stored) {
		return *stored;
	}
	DictionaryMap::Iterator inserted = _p->variant_map.insert(key, _p->typed_value.default_value());
	if (ZN_UNLIKELY(!inserted)) {
		// The map refused to grow (reported there): hand out a slot that is not an entry.
		return fallback_slot(_p);
	}
	return inserted->value;
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	Variant key = p_key;
	if (ZN_UNLIKELY(!_p->typed_key.validate(key, "use `operator[]`"))) {
		return fallback_slot(_p);
	}
	const Variant *value = _p->variant_map.getptr(key);
	const Variant &empty = missing_value();
	CHECK_FAIL_V_MSG(!value, empty, String("Bug: Dictionary::operator[] used when there was no value for the given key \"") + key.stringify() + "\". Please report.");
	return *value;
}

Variant *Dictionary::getptr(const Variant &p_key) {
	Variant key = p_key;
	if (ZN_UNLIKELY(!_p->typed_key.validate(key, "getptr"))) {
		return nullptr;
	}
	Variant *stored = _p->variant_map.getptr(key);
	if (stored == nullptr) {
		return nullptr;
	}
	if (ZN_UNLIKELY(_p->read_only)) {
		*_p->read_only = *stored;
		return _p->read_only;
	}
	return stored;
}

const Variant *Dictionary::getptr(const Variant &p_key) const {
	Variant key = p_key;
	if (ZN_UNLIKELY(!_p->typed_key.validate(key, "getptr"))) {
		return nullptr;
	}
	return _p->variant_map.getptr(key);
}

Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "get"), p_default);
	const Variant *result = getptr(key);
	return result ? *result : p_default;
}

Variant Dictionary::get_valid(const Variant &p_key) const {
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "get_valid"), Variant());
	const Variant *result = _p->variant_map.getptr(key);
	return result ? *result : Variant();
}

Variant Dictionary::get_or_add(const Variant &p_key, const Variant &p_default) {
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "get"), p_default);
	const Variant *result = getptr(key);
	if (result) {
		return *result;
	}
	Variant value = p_default;
	CHECK_FAIL_V(!_p->typed_value.validate(value, "add"), value);
	// In a read-only body this writes into the scratch slot: nothing is stored.
	operator[](key) = value;
	return value;
}

bool Dictionary::set(const Variant &p_key, const Variant &p_value) {
	CHECK_FAIL_V_MSG(_p->read_only, false, "Dictionary is in read-only state.");
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "set"), false);
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed_value.validate(value, "set"), false);
	// An existing key keeps its place; false only when the map refused to grow (reported there).
	return bool(_p->variant_map.insert(key, value));
}

bool Dictionary::has(const Variant &p_key) const {
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "use 'has'"), false);
	return _p->variant_map.has(key);
}

bool Dictionary::has_all(const Array &p_keys) const {
	const int count = p_keys.size();
	for (int i = 0; i < count; i++) {
		Variant key = p_keys[i];
		CHECK_FAIL_V(!_p->typed_key.validate(key, "use 'has_all'"), false);
		if (!_p->variant_map.has(key)) {
			return false;
		}
	}
	return true;
}

bool Dictionary::erase(const Variant &p_key) {
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "erase"), false);
	CHECK_FAIL_V_MSG(_p->read_only, false, "Dictionary is in read-only state.");
	return _p->variant_map.erase(key);
}

Variant Dictionary::find_key(const Variant &p_value) const {
	Variant value = p_value;
	CHECK_FAIL_V(!_p->typed_value.validate(value, "find_key"), Variant());
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		if (E.value.hash_compare(value, 0, true)) {
			return E.key;
		}
	}
	return Variant();
}

void Dictionary::clear() {
	CHECK_FAIL_MSG(_p->read_only, "Dictionary is in read-only state.");
	_p->variant_map.clear();
}

int Dictionary::size() const {
	return int(_p->variant_map.size());
}

bool Dictionary::is_empty() const {
	return _p->variant_map.is_empty();
}

void Dictionary::reserve(int p_new_capacity) {
	CHECK_FAIL_MSG(_p->read_only, "Dictionary is in read-only state.");
	CHECK_FAIL_MSG(p_new_capacity < 0, "New capacity must be non-negative.");
	_p->variant_map.reserve(uint32_t(p_new_capacity));
}

Array Dictionary::keys() const {
	Array result;
	const int count = size();
	if (count == 0) {
		return result;
	}
	if (result.resize(count) != OK) {
		return Array();
	}
	int i = 0;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		result[i++] = E.key;
	}
	return result;
}

Array Dictionary::values() const {
	Array result;
	const int count = size();
	if (count == 0) {
		return result;
	}
	if (result.resize(count) != OK) {
		return Array();
	}
	int i = 0;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		result[i++] = E.value;
	}
	return result;
}

LocalVector<Variant> Dictionary::list_keys() const {
	LocalVector<Variant> keys;
	keys.reserve(_p->variant_map.size());
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		keys.push_back(E.key);
	}
	return keys;
}

const Variant *Dictionary::next(const Variant *p_key) const {
	if (p_key == nullptr) {
		DictionaryMap::ConstIterator first = _p->variant_map.begin();
		return first ? &first->key : nullptr;
	}
	Variant key = *p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "next"), nullptr);
	DictionaryMap::ConstIterator E = _p->variant_map.find(key);
	if (!E) {
		return nullptr;
	}
	++E;
	return E ? &E->key : nullptr;
}

Dictionary::ConstIterator Dictionary::first_element() const {
	return ConstIterator{ _p->variant_map.begin().E };
}

Variant Dictionary::get_value_at_index(int p_index) const {
	int i = 0;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		if (i == p_index) {
			return E.value;
		}
		i++;
	}
	return Variant();
}

const Variant &Dictionary::ConstIterator::key() const {
	return element->data.key;
}

const Variant &Dictionary::ConstIterator::value() const {
	return element->data.value;
}

Dictionary::ConstIterator &Dictionary::ConstIterator::operator++() {
	element = element->next;
	return *this;
}

// ---- Whole-dictionary comparison and hashing.

bool Dictionary::recursive_equal(const Dictionary &p_dictionary, int p_recursion_count) const {
	if (_p == p_dictionary._p) {
		return true;
	}
	if (_p->variant_map.size() != p_dictionary._p->variant_map.size()) {
		return false;
	}
	if (p_recursion_count > RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return true;
	}
	p_recursion_count++;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		const Variant *other = p_dictionary._p->variant_map.getptr(E.key);
		if (other == nullptr || !E.value.hash_compare(*other, p_recursion_count, false)) {
			return false;
		}
	}
	return true;
}

bool Dictionary::operator==(const Dictionary &p_dictionary) const {
	return recursive_equal(p_dictionary, 0);
}

bool Dictionary::operator!=(const Dictionary &p_dictionary) const {
	return !recursive_equal(p_dictionary, 0);
}

uint32_t Dictionary::hash() const {
	return recursive_hash(0);
}

uint32_t Dictionary::recursive_hash(int p_recursion_count) const {
	if (p_recursion_count > RECURSION_LIMIT) {
		ERROR_MSG("Max recursion reached");
		return 0;
	}
	uint32_t h = hash_murmur3_one_32(uint32_t(Variant::DICTIONARY));
	p_recursion_count++;
	for (const KeyValue<Variant, Variant> &E : _p->variant_map) {
		h = hash_murmur3_one_32(E.key.recursive_hash(p_recursion_count), h);
		h = hash_murmur3_one_32(E.value.recursive_hash(p_recursion_count), h);
	}
	return hash_fmix32(h);
}

// ---- Element types.

bool Dictionary::is_typed() const {
	return _p->typed_key.type != Variant::NIL || _p->typed_value.type != Variant::NIL;
}

bool Dictionary::is_typed_key() const {
	return _p->typed_key.type != Variant::NIL;
}

bool Dictionary::is_typed_value() const {
	return _p->typed_value.type != Variant::NIL;
}

uint32_t Dictionary::get_typed_key_builtin() const {
	return uint32_t(_p->typed_key.type);
}

uint32_t Dictionary::get_typed_value_builtin() const {
	return uint32_t(_p->typed_value.type);
}

// ---- Read-only state.

void Dictionary::make_read_only() {
	if (_p->read_only == nullptr) {
		_p->read_only = memnew(Variant);
	}
}

bool Dictionary::is_read_only() const {
	return _p->read_only != nullptr;
}
