// The open list shared by the A* searches: a binary heap of point pointers over the engine's sort
// template, with the point to expand next at its root. RanksBehind(a, b) is true when a must be
// expanded after b.
#pragma once

#include "core/templates/local_vector.h"
#include "core/templates/sort_array.h"

template <typename P, typename RanksBehind>
struct AStarOpenList {
	typedef SortArray<P *, RanksBehind> Heap;

	// Takes the root off the heap.
	static void pop(LocalVector<P *> &r_heap) {
		const uint32_t n = r_heap.size() - 1;
		Heap().pop_heap(0, n, n, r_heap[n], r_heap.ptr());
		r_heap.resize(n);
	}

	// Restores the order after p_point's score was lowered: a point just appended sits in the last
	// slot, one already listed is looked up first.
	static void rise(LocalVector<P *> &r_heap, P *p_point, bool p_just_appended) {
		uint32_t slot = r_heap.size() - 1;
		if (!p_just_appended) {
			slot = 0;
			while (r_heap[slot] != p_point) {
				slot++;
			}
		}
		Heap().push_heap(0, slot, 0, p_point, r_heap.ptr());
	}
};
