// SortedSet: a set kept as a Vector in ascending order without duplicates.
// Lookups are binary searches; insertion and removal shift the elements behind the position, so it
// suits small sets that are read far more often than they change.
#pragma once

#include "core/templates/vector.h"

template <typename T>
class SortedSet {
	Vector<T> values;

	// First position whose element does not order before p_val (the size when there is none).
	int64_t _lower_bound(const T &p_val) const {
		int64_t lo = 0;
		int64_t hi = values.size();
		const T *p = values.ptr();
		while (lo < hi) {
			const int64_t mid = (lo + hi) / 2;
			if (p[mid] < p_val) {
				lo = mid + 1;
			} else {
				hi = mid;
			}
		}
		return lo;
	}

	// True when position p_pos (a lower bound of p_val) holds a value equal to p_val.
	bool _found_at(int64_t p_pos, const T &p_val) const {
		return p_pos < values.size() && !(p_val < values.ptr()[p_pos]);
	}

public:
	// Position of p_val, or -1 when absent.
	int64_t find(const T &p_val) const {
		if (values.is_empty()) {
			return -1;
		}
		const int64_t pos = _lower_bound(p_val);
		return _found_at(pos, p_val) ? pos : -1;
	}

	bool has(const T &p_val) const { return find(p_val) != -1; }

	// Adds p_val at its place in the order; nothing happens when it is already present.
	void insert(const T &p_val) {
		const int64_t pos = _lower_bound(p_val);
		if (_found_at(pos, p_val)) {
			return;
		}
		values.insert(pos, p_val);
	}

	// Removes p_val; nothing happens when it is absent.
	void erase(const T &p_val) {
		const int64_t pos = _lower_bound(p_val);
		if (_found_at(pos, p_val)) {
			values.remove_at(pos);
		}
	}

	int64_t size() const { return values.size(); }
	bool is_empty() const { return values.is_empty(); }
	void clear() { values.clear(); }
	const T &operator[](int64_t p_index) const { return values[p_index]; }
	const T *begin() const { return values.begin(); }
	const T *end() const { return values.end(); }

	// The elements, in ascending order.
	const Vector<T> &get_values() const { return values; }
};
