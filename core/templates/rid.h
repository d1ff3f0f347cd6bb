// RID: an opaque 64-bit handle to a resource owned by a server. Id 0 is the empty handle;
// ids are compared and hashed as plain integers and mean nothing outside their owner.
#pragma once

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
