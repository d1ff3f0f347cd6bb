// PackedDataContainer: packing is depth first in pre-order (a container's whole table first, then
// its children appended one after the other), equal strings share one record, and every read of a
// record, count or table entry is checked against the end of the buffer.
#include "core/io/packed_data_container.h"

#include "core/io/marshalls.h"
#include "core/object/class_db.h"
#include "core/templates/hash_map.h"
#include "core/templates/local_vector.h"
#include "core/variant/dictionary.h"

#include <algorithm>
#include <cmath>

namespace {

// Stores the word lowest byte first on every host, so 0x01020304 becomes 04 03 02 01, the order
// _read_word puts together again. The caller must already own the four bytes at p_at; nothing is
// checked here.
void write_word(uint8_t *p_at, uint32_t p_value) {
	p_at[0] = uint8_t(p_value);
	p_at[1] = uint8_t(p_value >> 8);
	p_at[2] = uint8_t(p_value >> 16);
	p_at[3] = uint8_t(p_value >> 24);
}

} // namespace

// What one packing run shares across its recursive _pack calls. The cached offsets point into this
// buffer only, so each run starts with a fresh state.
struct PackedDataContainer::PackState {
	Vector<uint8_t> buffer;
	HashMap<String, uint32_t> string_cache;
	uint64_t max_size = MAX_DATA_SIZE;

	// Grows the buffer by p_bytes and gives the offset of the new space.
	Error grow(uint64_t p_bytes, uint32_t &r_offset) {
		const uint64_t old_size = uint64_t(buffer.size());
		// Testing p_bytes against max_size first keeps the subtraction from wrapping. With a limit
		// of 100 and 90 bytes in use, a request for 20 fails because 90 is more than 80.
		CHECK_FAIL_V_MSG(p_bytes > max_size || old_size > max_size - p_bytes, ERR_OUT_OF_MEMORY, "PackedDataContainer can hold at most 4 GiB of data: its offsets are 32-bit.");
		CHECK_FAIL_V(buffer.resize(int64_t(old_size + p_bytes)) != OK, ERR_OUT_OF_MEMORY);
		r_offset = uint32_t(old_size);
		return OK;
	}
};

// Appends the record for p_data and returns its offset in r_offset. A container reserves its whole
// table before recursing, then fills in each slot once the child's offset is known. For ["a", "a"]
// the table takes bytes 0 to 15, the string lands at 16, and both slots hold 16.
Error PackedDataContainer::_pack(const Variant &p_data, PackState &p_state, int p_depth, uint32_t &r_offset) {
	// The root has depth 0 and each nesting level adds one. An array that contains itself ends
	// here with an error instead of recursing without limit.
	CHECK_FAIL_V_MSG(p_depth > Variant::MAX_RECURSION_DEPTH, ERR_OUT_OF_MEMORY, "PackedDataContainer cannot pack containers nested this deep (does the data contain itself?).");
	switch (p_data.get_type()) {
		case Variant::STRING: {
			const String s = p_data;
			const uint32_t *cached = p_state.string_cache.getptr(s);
			// A repeated string adds no bytes; its slot simply points at the earlier record.
			if (cached) {
				r_offset = *cached;
				return OK;
			}
			// Written below as a plain value, at the current end.
			p_state.string_cache[s] = uint32_t(p_state.buffer.size());
			[[fallthrough]];
		}
		default: {
			// Callables and signals go through the value encoding like every plain value.
			if (p_data.get_type() == Variant::RID || p_data.get_type() == Variant::OBJECT) {
				// RIDs and objects are stored as null, so the slot in the parent's table still
				// points at a readable record.
				return _pack(Variant(), p_state, p_depth, r_offset);
			}
			int len = 0;
			// The first pass only measures, so the buffer can grow by the exact length before the
			// second pass writes into it.
			Error err = encode_variant(p_data, nullptr, 0, len, false, 0);
			if (err != OK) {
				return err;
			}
			uint32_t pos = 0;
			err = p_state.grow(uint64_t(len), pos);
			if (err != OK) {
				return err;
			}
			err = encode_variant(p_data, p_state.buffer.ptrw() + pos, len, len, false, 0);
			if (err != OK) {
				return err;
			}
			r_offset = pos;
			return OK;
		}
		case Variant::ARRAY: {
			const Array array = p_data;
			const uint32_t count = uint32_t(array.size());
			uint32_t pos = 0;
			// An array record is a type word, a count word and one 4-byte offset per element. An
			// empty array still takes 8 bytes.
			Error err = p_state.grow(8 + uint64_t(count) * 4, pos);
			if (err != OK) {
				return err;
			}
			write_word(p_state.buffer.ptrw() + pos, TYPE_ARRAY);
			write_word(p_state.buffer.ptrw() + pos + 4, count);
			for (uint32_t i = 0; i < count; i++) {
				uint32_t element = 0;
				err = _pack(array[int(i)], p_state, p_depth + 1, element);
				if (err != OK) {
					return err;
				}
				// The buffer may have moved while the element grew it: write through the fresh pointer.
				write_word(p_state.buffer.ptrw() + pos + 8 + uint64_t(i) * 4, element);
			}
			r_offset = pos;
			return OK;
		}
		case Variant::DICTIONARY: {
			const Dictionary dict = p_data;
			const uint32_t count = uint32_t(dict.size());
			uint32_t pos = 0;
			// A dictionary entry takes 12 bytes: key hash, key offset, value offset. Two entries
			// make a 32-byte table, so the first key's record starts 32 bytes after the table
			// does.
			Error err = p_state.grow(8 + uint64_t(count) * 12, pos);
			if (err != OK) {
				return err;
			}
			write_word(p_state.buffer.ptrw() + pos, TYPE_DICT);
			write_word(p_state.buffer.ptrw() + pos + 4, count);

			// The keys are copied out so they can be put in hash order, which _key_at_ofs relies
			// on to stop early. The stable sort leaves keys that compare equal in the dictionary's
			// own order.
			LocalVector<DictKey> keys;
			keys.reserve(count);
			for (Dictionary::ConstIterator E = dict.first_element(); E; ++E) {
				DictKey dk;
				dk.hash = E.key().hash();
				dk.key = E.key();
				keys.push_back(dk);
			}
			std::stable_sort(keys.ptr(), keys.ptr() + keys.size());

			for (uint32_t idx = 0; idx < keys.size(); idx++) {
				const uint64_t entry = pos + 8 + uint64_t(idx) * 12;
				write_word(p_state.buffer.ptrw() + entry, keys[idx].hash);
				uint32_t key_offset = 0;
				err = _pack(keys[idx].key, p_state, p_depth + 1, key_offset);
				if (err != OK) {
					return err;
				}
				write_word(p_state.buffer.ptrw() + entry + 4, key_offset);
				uint32_t value_offset = 0;
				err = _pack(dict[keys[idx].key], p_state, p_depth + 1, value_offset);
				if (err != OK) {
					return err;
				}
				write_word(p_state.buffer.ptrw() + entry + 8, value_offset);
			}
			r_offset = pos;
			return OK;
		}
	}
}

Error PackedDataContainer::pack(const Variant &p_data) {
	return pack_limited(p_data, MAX_DATA_SIZE);
}

Error PackedDataContainer::pack_limited(const Variant &p_data, uint64_t p_max_size) {
	// Only a container is accepted as root. It is packed first into an empty buffer, so its table
	// is always at offset 0, where size, get_keyed and the iteration methods look for it.
	CHECK_FAIL_V_MSG(p_data.get_type() != Variant::ARRAY && p_data.get_type() != Variant::DICTIONARY, ERR_INVALID_DATA, "PackedDataContainer can pack only Array and Dictionary type.");
	PackState state;
	state.max_size = p_max_size < MAX_DATA_SIZE ? p_max_size : MAX_DATA_SIZE;
	uint32_t root = 0;
	const Error err = _pack(p_data, state, 0, root);
	if (err != OK) {
		return err;
	}
	// The member is replaced only after the whole run succeeded; a failed pack leaves the earlier
	// data in place.
	data = state.buffer;
	return OK;
}

// Returns false and leaves r_word untouched when fewer than four bytes remain. The position is
// 64-bit, so adding to a 32-bit offset from the data cannot wrap past the check.
bool PackedDataContainer::_read_word(uint64_t p_pos, uint32_t &r_word) const {
	if (p_pos + 4 > uint64_t(data.size())) {
		return false;
	}
	const uint8_t *at = data.ptr() + p_pos;
	r_word = uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
	return true;
}

int PackedDataContainer::_size(uint64_t p_ofs) const {
	CHECK_FAIL_V(p_ofs + 4 > (uint32_t)data.size(), 0);
	uint32_t type = 0;
	_read_word(p_ofs, type);
	// A plain value gives -1, which tells it apart from an empty container or a damaged record,
	// both 0.
	if (type != TYPE_ARRAY && type != TYPE_DICT) {
		return -1;
	}
	uint32_t count = 0;
	// A record whose table does not fit in the buffer is damaged: it counts as empty.
	const uint64_t entry_size = type == TYPE_ARRAY ? 4 : 12;
	// The first operand also fills count, so it has to stay ahead of the table check. The product
	// is taken in 64 bits because a damaged count times 12 can exceed 32 bits.
	CHECK_FAIL_V_MSG(!_read_word(p_ofs + 4, count) || p_ofs + 8 + uint64_t(count) * entry_size > uint64_t(data.size()), 0,
			vformat("PackedDataContainer record at offset %d is damaged: its table runs past the end of the data.", int64_t(p_ofs)));
	return int(count);
}

// Turns the record at p_ofs into a value. The first word decides: a container tag gives a view,
// anything else is taken as the header of an encoded value. The two tags must therefore never
// equal a header word that encode_variant writes.
Variant PackedDataContainer::_get_at_ofs(uint64_t p_ofs, bool &r_err) const {
	// An offset past the end comes only from a damaged buffer: the read finds nothing.
	if (p_ofs + 4 > (uint32_t)data.size()) {
		r_err = true;
	}
	CHECK_FAIL_V(p_ofs + 4 > (uint32_t)data.size(), Variant());
	uint32_t type = 0;
	_read_word(p_ofs, type);
	if (type == TYPE_ARRAY || type == TYPE_DICT) {
		// Nested containers are not unpacked. The view holds just an offset and a reference that
		// keeps this container alive, and it reads the container's current data on each call.
		Ref<PackedDataContainerRef> view;
		view.instantiate();
		view->offset = uint32_t(p_ofs);
		view->from = Ref<PackedDataContainer>(const_cast<PackedDataContainer *>(this));
		return view;
	}
	Variant value;
	const uint64_t left = uint64_t(data.size()) - p_ofs;
	// The length is only an upper bound, capped because decode_variant takes an int; the value's
	// own encoding says where it ends. Objects are not allowed, so reading data instantiates no
	// class that it names.
	const Error err = decode_variant(value, data.ptr() + p_ofs, int(left < uint64_t(INT32_MAX) ? left : uint64_t(INT32_MAX)), nullptr, false, 0);
	if (err != OK) {
		r_err = true;
	}
	CHECK_FAIL_V_MSG(err != OK, Variant(), "Error when trying to decode Variant.");
	return value;
}

// Looks up an array index or a dictionary key in the record at p_ofs. r_err is what separates a
// key that was not found from a stored null, since both return an empty Variant.
Variant PackedDataContainer::_key_at_ofs(uint64_t p_ofs, const Variant &p_key, bool &r_err) const {
	CHECK_FAIL_V(p_ofs + 4 > (uint32_t)data.size(), Variant());
	uint32_t type = 0;
	_read_word(p_ofs, type);
	uint32_t count = 0;
	if ((type != TYPE_ARRAY && type != TYPE_DICT) || !_read_word(p_ofs + 4, count)) {
		r_err = true;
		return Variant();
	}
	// A table that runs past the end belongs to a damaged buffer: nothing is found in it.
	if (p_ofs + 8 + uint64_t(count) * (type == TYPE_ARRAY ? 4 : 12) > uint64_t(data.size())) {
		r_err = true;
		return Variant();
	}

	if (type == TYPE_ARRAY) {
		// A float index is truncated toward zero; indices outside the array find nothing (large
		// ones are not wrapped into range).
		int64_t index = -1;
		if (p_key.get_type() == Variant::INT) {
			index = int64_t(p_key);
		} else if (p_key.get_type() == Variant::FLOAT) {
			const double d = p_key;
			// With a count of 3, 2.9 gives 2 and -0.5 gives 0, while 3.0 and -1.0 give -1. NaN
			// fails both comparisons and also gives -1.
			index = (d > -1.0 && d < double(count)) ? int64_t(d) : -1;
		} else {
			r_err = true;
			return Variant();
		}
		uint32_t element = 0;
		if (index < 0 || index >= int64_t(count) || !_read_word(p_ofs + 8 + uint64_t(index) * 4, element)) {
			r_err = true;
			return Variant();
		}
		return _get_at_ofs(element, r_err);
	}

	// Entries are sorted by hash: only the run of entries with the key's hash is looked at.
	const uint32_t h = p_key.hash();
	// Becomes true after a key with the right hash turned out to be a different one. For hashes 3,
	// 7, 7, 9 and a lookup of 7, the entry with 3 is skipped, both 7s are compared if needed, and
	// 9 ends the search.
	bool seen = false;
	for (uint32_t i = 0; i < count; i++) {
		const uint64_t entry = p_ofs + 8 + uint64_t(i) * 12;
		uint32_t entry_hash = 0;
		if (!_read_word(entry, entry_hash)) {
			break;
		}
		if (entry_hash == h) {
			uint32_t key_offset = 0;
			uint32_t value_offset = 0;
			if (!_read_word(entry + 4, key_offset) || !_read_word(entry + 8, value_offset)) {
				break;
			}
			const Variant key = _get_at_ofs(key_offset, r_err);
			if (r_err) {
				return Variant();
			}
			// Different keys can share a hash, so the stored key is decoded and compared before
			// its value is returned.
			if (key.hash_compare(p_key)) {
				return _get_at_ofs(value_offset, r_err);
			}
			seen = true;
		} else if (seen) {
			break;
		}
	}
	r_err = true;
	return Variant();
}

// Starts an iteration. The position lives in the single element of the caller's array; the local
// copy shares its elements, so writing iter[0] reaches the caller. The result says whether there
// is a first element.
Variant PackedDataContainer::_iter_init_ofs(const Array &p_iter, uint64_t p_ofs) const {
	Array iter = p_iter;
	const int size = _size(p_ofs);
	if (size == 0 || iter.size() != 1) {
		return false;
	}
	iter[0] = 0;
	return true;
}

Variant PackedDataContainer::_iter_next_ofs(const Array &p_iter, uint64_t p_ofs) const {
	Array iter = p_iter;
	if (iter.size() != 1) {
		return false;
	}
	const int size = _size(p_ofs);
	const int64_t pos = iter[0];
	if (pos < 0 || pos >= size) {
		return false;
	}
	// With size 3 the position goes from 0 to 1 and 2 with true, then to 3 with false. A further
	// call finds 3 out of range and changes nothing.
	iter[0] = pos + 1;
	return pos + 1 != size;
}

Variant PackedDataContainer::_iter_get_ofs(const Variant &p_iter, uint64_t p_ofs) const {
	const int size = _size(p_ofs);
	const int64_t pos = p_iter;
	if (pos < 0 || pos >= size) {
		return Variant();
	}
	uint32_t type = 0;
	_read_word(p_ofs, type);
	// _size checked that the whole table lies in the buffer.
	uint32_t offset = 0;
	// An array slot is itself the offset. In a dictionary the first key offset is at 12, after the
	// 8-byte head and the 4-byte hash, and the next one is at 24.
	if (type == TYPE_ARRAY) {
		_read_word(p_ofs + 8 + uint64_t(pos) * 4, offset);
	} else {
		// Iterating a dictionary yields its keys.
		_read_word(p_ofs + 12 + uint64_t(pos) * 12, offset);
	}
	// The flag is dropped here: an element that cannot be read comes back as an empty Variant and
	// the iteration can go on.
	bool err = false;
	return _get_at_ofs(offset, err);
}

int PackedDataContainer::size() const {
	return _size(0);
}

Variant PackedDataContainer::_iter_init(const Array &p_iter) {
	return _iter_init_ofs(p_iter, 0);
}

Variant PackedDataContainer::_iter_next(const Array &p_iter) {
	return _iter_next_ofs(p_iter, 0);
}

Variant PackedDataContainer::_iter_get(const Variant &p_iter) {
	return _iter_get_ofs(p_iter, 0);
}

void PackedDataContainer::_set_data(const PackedByteArray &p_data) {
	CHECK_FAIL_MSG(uint64_t(p_data.size()) > MAX_DATA_SIZE, "PackedDataContainer can hold at most 4 GiB of data: its offsets are 32-bit.");
	// The bytes are kept as given, with only their size checked. Damage in them shows up later,
	// when a read reaches the damaged record.
	data = p_data;
}

PackedByteArray PackedDataContainer::_get_data() const {
	return data;
}

Variant PackedDataContainer::get_keyed(const Variant &p_key, bool *r_valid) const {
	bool err = false;
	const Variant value = _key_at_ofs(0, p_key, err);
	if (!err) {
		if (r_valid) {
			*r_valid = true;
		}
		return value;
	}
	// Keys the data does not hold fall back to the object's ordinary properties, so a packed key
	// hides a property of the same name.
	return Object::get_keyed(p_key, r_valid);
}

void PackedDataContainer::_bind_methods() {
	ClassDB::bind_method("_set_data", &PackedDataContainer::_set_data);
	ClassDB::bind_method("_get_data", &PackedDataContainer::_get_data);
	ClassDB::bind_method("_iter_init", &PackedDataContainer::_iter_init);
	ClassDB::bind_method("_iter_get", &PackedDataContainer::_iter_get);
	ClassDB::bind_method("_iter_next", &PackedDataContainer::_iter_next);
	ClassDB::bind_method("pack", &PackedDataContainer::pack);
	ClassDB::bind_method("size", &PackedDataContainer::size);
	// Saving and loading go through this property, which carries the whole buffer as one byte
	// array.
	ClassDB::add_property(get_class_static(), PropertyInfo(Variant::PACKED_BYTE_ARRAY, "__data__", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_INTERNAL), "_set_data", "_get_data");
}

// ---- Views

int PackedDataContainerRef::size() const {
	// A view answers through its container's offset-based methods, using its own offset where the
	// container uses 0.
	return from->_size(offset);
}

Variant PackedDataContainerRef::_iter_init(const Array &p_iter) {
	return from->_iter_init_ofs(p_iter, offset);
}

Variant PackedDataContainerRef::_iter_next(const Array &p_iter) {
	return from->_iter_next_ofs(p_iter, offset);
}

Variant PackedDataContainerRef::_iter_get(const Variant &p_iter) {
	return from->_iter_get_ofs(p_iter, offset);
}

Variant PackedDataContainerRef::get_keyed(const Variant &p_key, bool *r_valid) const {
	bool err = false;
	// Unlike the container, a view has no fallback to object properties: a key missing from the
	// record is simply reported as invalid.
	const Variant value = from->_key_at_ofs(offset, p_key, err);
	if (r_valid) {
		*r_valid = !err;
	}
	return value;
}

void PackedDataContainerRef::_bind_methods() {
	ClassDB::bind_method("size", &PackedDataContainerRef::size);
	ClassDB::bind_method("_iter_init", &PackedDataContainerRef::_iter_init);
	ClassDB::bind_method("_iter_get", &PackedDataContainerRef::_iter_get);
	ClassDB::bind_method("_iter_next", &PackedDataContainerRef::_iter_next);
}
