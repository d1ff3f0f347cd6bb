// Dictionary bodies: sharing by reference count, the read-only state with its scratch slot, the
// slot handed out for rejected keys, and every single-entry operation. Entries live in an
// insertion-ordered HashMap whose keys compare like Variants, with a String equal to the
// StringName of the same text.
#include "core/variant/dictionary.h"

#include "core/os/memory.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/safe_refcount.h"
#include "core/variant/array.h"
#include "core/variant/container_shared.h"
#include "core/variant/container_type_validate.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include <atomic>

namespace {

// Whether p_typed admits p_value as it is (an untyped side, or the declared type other than
// OBJECT): a map look-up or store then uses the caller's value, with no checked copy.
ZN_INLINE bool admits_unchanged(const ContainerTypeValidate &p_typed, const Variant &p_value) {
	return p_typed.type == Variant::NIL || (p_value.get_type() == p_typed.type && p_typed.type != Variant::OBJECT);
}

// The identity test of a store into the slot the last read found: two texts sharing one block
// (or both empty) are the same key. Other keys take the ordinary look-up.
ZN_INLINE bool same_text_block(const Variant &p_stored, const Variant &p_key) {
	return p_key.get_type() == Variant::STRING && p_stored.get_type() == Variant::STRING &&
			VariantPayload<String>::get(&p_stored).ptr() == VariantPayload<String>::get(&p_key).ptr();
}

// A read that notes where it found its key, for a store of the same key right after.
ZN_INLINE const Variant *lookup_noting_slot(const DictionaryShared *p_body, const Variant &p_key) {
	uint32_t slot = 0;
	const Variant *value = p_body->variant_map.getptr_noting_slot(p_key, slot);
	if (value) {
		p_body->remembered_slot.store(slot, std::memory_order_relaxed);
	}
	return value;
}

// A checked store. An existing key keeps its place; false only when the map refused to grow
// (reported there). Entries are separate nodes, so a key or value that refers into this map stays
// valid. A key the last read found (the same text block) takes the new value where the read
// found it.
ZN_INLINE bool store_remembered(DictionaryShared *p_body, const Variant &p_key, const Variant &p_value) {
	return bool(p_body->variant_map.insert_remembered(p_key, p_value, p_body->remembered_slot.load(std::memory_order_relaxed), same_text_block));
}

// The value a map look-up uses: the caller's own when admitted as it is, otherwise a copy in
// r_converted checked (and converted) by p_typed. Null when the value is refused.
ZN_INLINE const Variant *checked_value(const ContainerTypeValidate &p_typed, const Variant &p_value, Variant &r_converted, const char *p_operation) {
	if (admits_unchanged(p_typed, p_value)) {
		return &p_value;
	}
	r_converted = p_value;
	return p_typed.validate(r_converted, p_operation) ? &r_converted : nullptr;
}

// What the const operator [] returns for a missing key; created on first use, destroyed at exit.
const Variant &missing_value() {
	static const Variant empty;
	return empty;
}

Variant script_as_value(const Ref<Script> &p_script) {
	return Variant(static_cast<const Object *>(p_script.ptr()));
}

// The default a new value slot receives: the value side's zero value, an OBJECT with no object
// for an OBJECT side, nil for an untyped side.
Variant value_default(const DictionaryShared *p_body) {
	if (p_body->typed_value.type == Variant::OBJECT) {
		return Variant(static_cast<const Object *>(nullptr));
	}
	return p_body->typed_value.default_value();
}

Variant &fallback_slot(DictionaryShared *p_body) {
	if (p_body->rejected_key_fallback == nullptr) {
		p_body->rejected_key_fallback = memnew(Variant);
	}
	*p_body->rejected_key_fallback = value_default(p_body);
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
		*_p->read_only = stored ? *stored : value_default(_p);
		return *_p->read_only;
	}
	Variant *stored = _p->variant_map.getptr(key);
	if (stored) {
		return *stored;
	}
	DictionaryMap::Iterator inserted = _p->variant_map.insert(key, value_default(_p));
	if (ZN_UNLIKELY(!inserted)) {
		// The map refused to grow (reported there): hand out a slot that is not an entry.
		return fallback_slot(_p);
	}
	return inserted->value;
}

const Variant &Dictionary::operator[](const Variant &p_key) const {
	Variant converted;
	const Variant *key = checked_value(_p->typed_key, p_key, converted, "use `operator[]`");
	if (ZN_UNLIKELY(!key)) {
		return fallback_slot(_p);
	}
	const Variant *value = _p->variant_map.getptr(*key);
	const Variant &empty = missing_value();
	CHECK_FAIL_V_MSG(!value, empty, String("Bug: Dictionary::operator[] used when there was no value for the given key \"") + key->stringify() + "\". Please report.");
	return *value;
}

Variant *Dictionary::getptr(const Variant &p_key) {
	Variant converted;
	const Variant *key = checked_value(_p->typed_key, p_key, converted, "getptr");
	if (ZN_UNLIKELY(!key)) {
		return nullptr;
	}
	Variant *stored = const_cast<Variant *>(lookup_noting_slot(_p, *key));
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
	Variant converted;
	const Variant *key = checked_value(_p->typed_key, p_key, converted, "getptr");
	if (ZN_UNLIKELY(!key)) {
		return nullptr;
	}
	return lookup_noting_slot(_p, *key);
}

Variant Dictionary::get(const Variant &p_key, const Variant &p_default) const {
	if (ZN_LIKELY(admits_unchanged(_p->typed_key, p_key))) {
		// The common look-up: the caller's key as it is, no Variant of its own made or destroyed.
		const Variant *result = lookup_noting_slot(_p, p_key);
		return result ? *result : p_default;
	}
	Variant key = p_key;
	CHECK_FAIL_V(!_p->typed_key.validate(key, "get"), p_default);
	const Variant *result = lookup_noting_slot(_p, key);
	return result ? *result : p_default;
}

Variant Dictionary::get_valid(const Variant &p_key) const {
	const Variant *used = &p_key;
	Variant key;
	if (ZN_UNLIKELY(!admits_unchanged(_p->typed_key, p_key))) {
		key = p_key;
		CHECK_FAIL_V(!_p->typed_key.validate(key, "get_valid"), Variant());
		used = &key;
	}
	const Variant *result = _p->variant_map.getptr(*used);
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
	if (ZN_LIKELY(admits_unchanged(_p->typed_key, p_key) && admits_unchanged(_p->typed_value, p_value))) {
		// The common store: the caller's key and value as they are, no Variant of its own made.
		return store_remembered(_p, p_key, p_value);
	}
	const Variant *used_key = &p_key;
	Variant key;
	if (ZN_UNLIKELY(!admits_unchanged(_p->typed_key, p_key))) {
		key = p_key;
		CHECK_FAIL_V(!_p->typed_key.validate(key, "set"), false);
		used_key = &key;
	}
	const Variant *used_value = &p_value;
	Variant value;
	if (ZN_UNLIKELY(!admits_unchanged(_p->typed_value, p_value))) {
		value = p_value;
		CHECK_FAIL_V(!_p->typed_value.validate(value, "set"), false);
		used_value = &value;
	}
	return store_remembered(_p, *used_key, *used_value);
}

bool Dictionary::has(const Variant &p_key) const {
	const Variant *used = &p_key;
	Variant key;
	if (ZN_UNLIKELY(!admits_unchanged(_p->typed_key, p_key))) {
		key = p_key;
		CHECK_FAIL_V(!_p->typed_key.validate(key, "use 'has'"), false);
		used = &key;
	}
	return lookup_noting_slot(_p, *used) != nullptr;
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
	if (_p->typed_key.type != Variant::NIL) {
		result.set_typed(uint32_t(_p->typed_key.type), _p->typed_key.class_name, script_as_value(_p->typed_key.script));
	}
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
	if (_p->typed_value.type != Variant::NIL) {
		result.set_typed(uint32_t(_p->typed_value.type), _p->typed_value.class_name, script_as_value(_p->typed_value.script));
	}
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
	// Scripts pass the count: a negative one would lift the depth limit and let two
	// self-containing dictionaries recurse until the stack runs out.
	if (p_recursion_count < 0) {
		p_recursion_count = 0;
	}
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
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
	if (p_recursion_count > CONTAINER_RECURSION_LIMIT) {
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

namespace {

// Reports a failed typing condition in the name of Dictionary::set_typed, with the condition text
// as written in the check table.
#define DICTIONARY_TYPING_CHECK(m_cond, m_text, m_msg)                                                      \
	if (ZN_UNLIKELY(m_cond)) {                                                                          \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Condition \"" m_text "\" is true.", m_msg); \
		return;                                                                                         \
	} else                                                                                              \
		((void)0)

} // namespace

Dictionary::Dictionary(const Dictionary &p_base, uint32_t p_key_type, const StringName &p_key_class_name, const Variant &p_key_script, uint32_t p_value_type, const StringName &p_value_class_name, const Variant &p_value_script) {
	_p = memnew(DictionaryShared);
	set_typed(p_key_type, p_key_class_name, p_key_script, p_value_type, p_value_class_name, p_value_script);
	assign(p_base);
}

void Dictionary::set_typed(uint32_t p_key_type, const StringName &p_key_class_name, const Variant &p_key_script, uint32_t p_value_type, const StringName &p_value_class_name, const Variant &p_value_script) {
	CHECK_FAIL_MSG(_p->read_only, "Dictionary is in read-only state.");
	CHECK_FAIL_MSG(_p->variant_map.size() > 0, "Type can only be set when dictionary is empty.");
	DICTIONARY_TYPING_CHECK(_p->refcount.load(std::memory_order_acquire) > 1, "_p->refcount.get() > 1", "Type can only be set when dictionary has no more than one user.");
	CHECK_FAIL_MSG(_p->typed_key.type != Variant::NIL || _p->typed_value.type != Variant::NIL, "Type can only be set once.");
	CHECK_FAIL_MSG((p_key_class_name != StringName() && p_key_type != Variant::OBJECT) || (p_value_class_name != StringName() && p_value_type != Variant::OBJECT), "Class names can only be set for type OBJECT.");
	const Ref<Script> key_script = p_key_script;
	CHECK_FAIL_MSG(key_script.is_valid() && p_key_class_name == StringName(), "Script class can only be set together with base class name.");
	const Ref<Script> value_script = p_value_script;
	CHECK_FAIL_MSG(value_script.is_valid() && p_value_class_name == StringName(), "Script class can only be set together with base class name.");
	// A type code past the last type would make every later check read outside its tables.
	CHECK_FAIL_MSG(p_key_type >= uint32_t(Variant::VARIANT_MAX) || p_value_type >= uint32_t(Variant::VARIANT_MAX), "Invalid element type.");

	_p->typed_key.type = Variant::Type(p_key_type);
	_p->typed_key.class_name = p_key_class_name;
	_p->typed_key.script = key_script;
	_p->typed_key.container_name = "TypedDictionary.Key";

	_p->typed_value.type = Variant::Type(p_value_type);
	_p->typed_value.class_name = p_value_class_name;
	_p->typed_value.script = value_script;
	_p->typed_value.container_name = "TypedDictionary.Value";
}

void Dictionary::set_typed(const ContainerElementType &p_key_type, const ContainerElementType &p_value_type) {
	set_typed(uint32_t(p_key_type.type), p_key_type.class_name, script_as_value(p_key_type.script), uint32_t(p_value_type.type), p_value_type.class_name, script_as_value(p_value_type.script));
}

bool Dictionary::is_typed() const {
	return _p->typed_key.type != Variant::NIL || _p->typed_value.type != Variant::NIL;
}

bool Dictionary::is_typed_key() const {
	return _p->typed_key.type != Variant::NIL;
}

bool Dictionary::is_typed_value() const {
	return _p->typed_value.type != Variant::NIL;
}

bool Dictionary::is_same_typed(const Dictionary &p_other) const {
	return is_same_typed_key(p_other) && is_same_typed_value(p_other);
}

bool Dictionary::is_same_typed_key(const Dictionary &p_other) const {
	return _p->typed_key == p_other._p->typed_key;
}

bool Dictionary::is_same_typed_value(const Dictionary &p_other) const {
	return _p->typed_value == p_other._p->typed_value;
}

uint32_t Dictionary::get_typed_key_builtin() const {
	return uint32_t(_p->typed_key.type);
}

uint32_t Dictionary::get_typed_value_builtin() const {
	return uint32_t(_p->typed_value.type);
}

StringName Dictionary::get_typed_key_class_name() const {
	return _p->typed_key.class_name;
}

StringName Dictionary::get_typed_value_class_name() const {
	return _p->typed_value.class_name;
}

Variant Dictionary::get_typed_key_script() const {
	return script_as_value(_p->typed_key.script);
}

Variant Dictionary::get_typed_value_script() const {
	return script_as_value(_p->typed_value.script);
}

ContainerElementType Dictionary::get_key_type() const {
	return _p->typed_key.get_element_type();
}

ContainerElementType Dictionary::get_value_type() const {
	return _p->typed_value.get_element_type();
}

const ContainerTypeValidate &Dictionary::get_key_validator() const {
	return _p->typed_key;
}

const ContainerTypeValidate &Dictionary::get_value_validator() const {
	return _p->typed_value;
}

void Dictionary::copy_element_types_from(const Dictionary &p_source) {
	CHECK_FAIL(_p->variant_map.size() > 0);
	CHECK_FAIL(_p->refcount.load(std::memory_order_acquire) > 1);
	_p->typed_key = p_source._p->typed_key;
	_p->typed_value = p_source._p->typed_value;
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
