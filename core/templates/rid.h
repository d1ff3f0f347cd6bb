// RID: an opaque 64-bit handle to a resource owned by a server. Id 0 is the empty handle;
// ids are compared and hashed as plain integers and mean nothing outside their owner.
#pragma once

#include <atomic>
#include <cstdint>

class RID {
	uint64_t _id = 0;

public:
	constexpr RID() = default;

	constexpr bool operator==(const RID &p_rid) const { return _id == p_rid._id; }
	constexpr bool operator!=(const RID &p_rid) const { return _id != p_rid._id; }
	constexpr bool operator<(const RID &p_rid) const { return _id < p_rid._id; }
	constexpr bool operator<=(const RID &p_rid) const { return _id <= p_rid._id; }
	constexpr bool operator>(const RID &p_rid) const { return _id > p_rid._id; }
	constexpr bool operator>=(const RID &p_rid) const { return _id >= p_rid._id; }

	constexpr bool is_valid() const { return _id != 0; }
	constexpr bool is_null() const { return _id == 0; }

	constexpr uint32_t get_local_index() const { return uint32_t(_id & 0xFFFFFFFF); }
	constexpr uint64_t get_id() const { return _id; }

	static constexpr RID from_uint64(uint64_t p_id) {
		RID rid;
		rid._id = p_id;
		return rid;
	}
};

// The process-wide id counter every RID owner draws from, so that ids are unique across owners.
// Zero at load; the first id handed out is 1.
inline std::atomic<uint64_t> rid_id_counter{ 0 };

// A fresh id: unique in the process and larger than every id handed out before.
inline uint64_t rid_allocate_id() {
	return rid_id_counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
