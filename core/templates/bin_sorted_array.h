// BinSortedArray: elements kept in one paged array, grouped by bin (bin 0 first), so that every
// bin is a contiguous run. Inserting, removing and moving cost one element move per bin crossed;
// each element that lands at a new index is told through `_update_idx`, so it can keep its index.
#pragma once

#include "core/templates/local_vector.h"
#include "core/templates/paged_array.h"

#include <cstdint>

template <typename T>
class BinSortedArray {
	PagedArray<T> array;
	// bin_limits[b] is one past the last index of bin b; bin b starts where bin b − 1 ends.
	LocalVector<uint64_t> bin_limits;

	// The bin that holds index p_idx (the first whose limit lies above it).
	uint64_t _find_bin(uint64_t p_idx) const {
		uint64_t low = 0;
		uint64_t high = bin_limits.size() - 1;
		while (low < high) {
			const uint64_t mid = (low + high) / 2;
			if (bin_limits[mid] > p_idx) {
				high = mid;
			} else {
				low = mid + 1;
			}
		}
		return low;
	}

	void _place(uint64_t p_idx, const T &p_value) {
		array[p_idx] = p_value;
		_update_idx(array[p_idx], p_idx);
	}

protected:
	// Called for every element that lands at a new index.
	virtual void _update_idx(T &p_value, uint64_t p_idx) {
		(void)p_value;
		(void)p_idx;
	}

public:
	uint64_t size() const { return array.size(); }
	uint64_t get_bin_count() const { return bin_limits.size(); }
	uint64_t get_bin_start(uint64_t p_bin) const {
		CHECK_UNSIGNED_INDEX_V(p_bin, uint64_t(bin_limits.size()), 0);
		return p_bin == 0 ? 0 : bin_limits[p_bin - 1];
	}
	uint64_t get_bin_size(uint64_t p_bin) const {
		CHECK_UNSIGNED_INDEX_V(p_bin, uint64_t(bin_limits.size()), 0);
		return bin_limits[p_bin] - get_bin_start(p_bin);
	}

	T &operator[](uint64_t p_idx) { return array[p_idx]; }
	const T &operator[](uint64_t p_idx) const { return array[p_idx]; }

	// Adds p_value at the end of bin p_bin (bins up to it are created empty) and returns its
	// index. The first element of each later bin moves to that bin's end to make room.
	uint64_t insert(const T &p_value, uint64_t p_bin = 0) {
		while (bin_limits.size() <= p_bin) {
			bin_limits.push_back(array.size());
		}
		array.push_back(p_value);
		uint64_t hole = array.size() - 1;
		for (uint64_t b = bin_limits.size() - 1; b > p_bin; b--) {
			const uint64_t start = bin_limits[b - 1];
			if (start != hole) {
				_place(hole, array[start]);
			}
			bin_limits[b]++;
			hole = start;
		}
		bin_limits[p_bin]++;
		_place(hole, p_value);
		return hole;
	}

	// Removes the element at p_idx: the last element of its bin fills the gap, and the last
	// element of each later bin moves down to its bin's new start.
	void remove_at(uint64_t p_idx) {
		CHECK_UNSIGNED_INDEX(p_idx, array.size());
		const uint64_t bin = _find_bin(p_idx);
		uint64_t hole = p_idx;
		for (uint64_t b = bin; b < bin_limits.size(); b++) {
			const uint64_t last = bin_limits[b] - 1;
			if (last != hole) {
				_place(hole, array[last]);
			}
			bin_limits[b]--;
			hole = last;
		}
		array.pop_back();
	}

	// Moves the element at p_idx into bin p_bin and returns its new index.
	uint64_t move(uint64_t p_idx, uint64_t p_bin) {
		CHECK_UNSIGNED_INDEX_V(p_idx, array.size(), p_idx);
		if (p_bin < bin_limits.size() && _find_bin(p_idx) == p_bin) {
			return p_idx;
		}
		const T value = array[p_idx];
		remove_at(p_idx);
		return insert(value, p_bin);
	}

	void set_page_pool(PagedArrayPool<T> *p_page_pool) { array.set_page_pool(p_page_pool); }

	// Empties the array and its bins (back to one empty bin 0).
	void reset() {
		array.reset();
		bin_limits.clear();
		bin_limits.push_back(0);
	}

	BinSortedArray() { bin_limits.push_back(0); }
	BinSortedArray(const BinSortedArray &) = delete;
	BinSortedArray &operator=(const BinSortedArray &) = delete;
	virtual ~BinSortedArray() { reset(); }
};
