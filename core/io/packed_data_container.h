// PackedDataContainer: a resource that packs one Array or Dictionary, nested containers included,
// into a single flat buffer and answers reads (index, key, size, iteration) from that buffer in
// place, decoding only the value asked for. Nested containers are handed out as
// PackedDataContainerRef views of the same buffer.
//
// Buffer layout (32-bit little-endian words; every record starts at a multiple of 4; the root
// record is at offset 0):
//   array record:      0xFFFFFFFE, count n, n offsets of the element records
//   dictionary record: 0xFFFFFFFF, count n, n × (key hash, key record offset, value record offset),
//                      sorted by hash (equal hashes keep the dictionary's order)
//   value record:      one value in the binary value encoding (marshalls.h), objects by id
// The buffer may come from outside (a loaded resource), so every read checks it against the end.
#pragma once

#include "core/io/resource.h"
#include "core/variant/array.h"

class PackedDataContainer : public Resource {
	ZCLASS(PackedDataContainer, Resource);

	friend class PackedDataContainerRef;

	static constexpr uint32_t TYPE_DICT = 0xFFFFFFFF;
	static constexpr uint32_t TYPE_ARRAY = 0xFFFFFFFE;

	struct DictKey {
		uint32_t hash = 0;
		Variant key;
		bool operator<(const DictKey &p_key) const { return hash < p_key.hash; }
	};

	struct PackState;

	PackedByteArray data;

	Error _pack(const Variant &p_data, PackState &p_state, int p_depth, uint32_t &r_offset);

	// A 32-bit word of the buffer; false when it lies (partly) past the end.
	bool _read_word(uint64_t p_pos, uint32_t &r_word) const;

	int _size(uint64_t p_ofs) const;
	Variant _get_at_ofs(uint64_t p_ofs, bool &r_err) const;
	Variant _key_at_ofs(uint64_t p_ofs, const Variant &p_key, bool &r_err) const;
	Variant _iter_init_ofs(const Array &p_iter, uint64_t p_ofs) const;
	Variant _iter_next_ofs(const Array &p_iter, uint64_t p_ofs) const;
	Variant _iter_get_ofs(const Variant &p_iter, uint64_t p_ofs) const;

protected:
	static void _bind_methods();

public:
	// Offsets are 32-bit: a packed buffer never grows past this.
	static constexpr uint64_t MAX_DATA_SIZE = UINT32_MAX;

	// Packs an Array or a Dictionary into a new buffer. Fails, keeping the old buffer, for any
	// other value (ERR_INVALID_DATA), for containers nested deeper than Variant::MAX_RECURSION_DEPTH
	// (a container that holds itself, ERR_OUT_OF_MEMORY) and for data beyond 4 GiB
	// (ERR_OUT_OF_MEMORY).
	Error pack(const Variant &p_data);
	// pack with a smaller size bound, for checking the bound without gigabytes of data.
	Error pack_limited(const Variant &p_data, uint64_t p_max_size);

	int size() const;
	Variant _iter_init(const Array &p_iter);
	Variant _iter_next(const Array &p_iter);
	Variant _iter_get(const Variant &p_iter);

	// The stored form (the property "__data__"). A buffer beyond 4 GiB is refused and the old one
	// kept.
	void _set_data(const PackedByteArray &p_data);
	PackedByteArray _get_data() const;

	// A key found in the root record; otherwise the ordinary property read.
	Variant get_keyed(const Variant &p_key, bool *r_valid = nullptr) const override;

	PackedDataContainer() {}
};

// A view of one nested array or dictionary record of a container's buffer. It keeps the container
// alive and keeps its offset when the container is packed again.
class PackedDataContainerRef : public RefCounted {
	ZCLASS(PackedDataContainerRef, RefCounted);

	friend class PackedDataContainer;

	uint32_t offset = 0;
	Ref<PackedDataContainer> from;

protected:
	static void _bind_methods();

public:
	int size() const;
	Variant _iter_init(const Array &p_iter);
	Variant _iter_next(const Array &p_iter);
	Variant _iter_get(const Variant &p_iter);

	// A key found in the viewed record; there is no property fall-back.
	Variant get_keyed(const Variant &p_key, bool *r_valid = nullptr) const override;

	PackedDataContainerRef() {}
};
