// A pool of records named by 32-bit ids: freed ids are reused last in, first out, so ids stay small
// and stable while records come and go (the bounding-volume tree keeps its items and nodes here).
#pragma once

#include "core/errors/error_macros.h"
#include "core/templates/local_vector.h"

#include <cstdint>

template <typename T, typename U = uint32_t>
class PooledList {
	LocalVector<T, U> list;
	LocalVector<U, U> freelist;
	U _used_size = 0;

public:
	// Elements ever created, in use or free.
	U size() const { return list.size(); }
	U used_size() const { return _used_size; }
	bool is_empty() const { return _used_size == 0; }
	void clear() {
		list.clear();
		freelist.clear();
		_used_size = 0;
	}

	const T &operator[](U p_index) const { return list[p_index]; }
	T &operator[](U p_index) { return list[p_index]; }

	// Takes the most recently freed id, else appends a zero-initialised element.
	T *request(U &r_id) {
		_used_size++;
		if (freelist.size()) {
			const U last = freelist.size() - 1;
			r_id = freelist[last];
			freelist.resize(last);
			return &list[r_id];
		}
		r_id = list.size();
		list.resize(r_id + 1);
		list[r_id] = T();
		return &list[r_id];
	}

	// Freed elements keep their contents until requested again.
	void free(const U &p_id) {
		CHECK_INDEX(p_id, list.size());
		freelist.push_back(p_id);
		CHECK_FAIL_MSG(!_used_size, "_used_size has become out of sync, have you double freed an item?");
		_used_size--;
	}
};
