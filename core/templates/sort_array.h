// SortArray: the in-place introsort behind every array sort of the engine.
// Quicksort with median-of-three pivots, heap sort once the recursion gets too deep (so the worst
// case stays n log n), and one final insertion pass over the small partitions it leaves behind.
#pragma once

#include <utility>

#include "core/templates/comparators.h"
#include "core/typedefs.h"

// Reported when a comparator is not a strict weak order and the validating sort had to stop a
// scan that would otherwise leave the range.
#define SORT_ARRAY_BAD_COMPARE() ERROR_MSG("bad comparison function; sorting will be broken")

// Sorts contiguous ranges of T with `compare` (a strict less-than). Validate = true makes the sort
// survive comparators that are not strict weak orders (script-supplied ones): every scan that could
// run off its range is bounded and reported instead. Not stable; allocates nothing.
template <typename T, typename ComparatorType = Comparator<T>, bool Validate = false>
class SortArray {
	// Partitions of this many elements or fewer are left to the final insertion pass.
	static constexpr int64_t INTROSORT_THRESHOLD = 16;

public:
	ComparatorType compare;

	// Position of the median of the elements at positions p_a, p_b and p_c.
	inline int64_t median_of_3_index(const T *p_array, int64_t p_a, int64_t p_b, int64_t p_c) const {
		if (compare(p_array[p_a], p_array[p_b])) {
			if (compare(p_array[p_b], p_array[p_c])) {
				return p_b;
			} else if (compare(p_array[p_a], p_array[p_c])) {
				return p_c;
			}
			return p_a;
		}
		if (compare(p_array[p_a], p_array[p_c])) {
			return p_a;
		} else if (compare(p_array[p_b], p_array[p_c])) {
			return p_c;
		}
		return p_b;
	}

	// floor(log2(p_n)) for p_n >= 1.
	static inline int64_t bitlog(int64_t p_n) {
		int64_t k = 0;
		while (p_n != 1) {
			p_n >>= 1;
			k++;
		}
		return k;
	}

	// ---- Heap sort (the depth-limit fallback) and the partial sort built on the same heap.

	// Moves p_value up from p_hole while its parent orders before it.
	inline void push_heap(int64_t p_first, int64_t p_hole, int64_t p_top, T p_value, T *p_array) const {
		int64_t parent = (p_hole - 1) / 2;
		while (p_hole > p_top && compare(p_array[p_first + parent], p_value)) {
			p_array[p_first + p_hole] = std::move(p_array[p_first + parent]);
			p_hole = parent;
			parent = (p_hole - 1) / 2;
		}
		p_array[p_first + p_hole] = std::move(p_value);
	}

	// Sifts the hole at p_hole down to a leaf along the larger children, then puts p_value there
	// and lets it rise to its place.
	inline void adjust_heap(int64_t p_first, int64_t p_hole, int64_t p_len, T p_value, T *p_array) const {
		const int64_t top = p_hole;
		int64_t second_child = 2 * p_hole + 2;
		while (second_child < p_len) {
			if (compare(p_array[p_first + second_child], p_array[p_first + (second_child - 1)])) {
				second_child--;
			}
			p_array[p_first + p_hole] = std::move(p_array[p_first + second_child]);
			p_hole = second_child;
			second_child = 2 * (second_child + 1);
		}
		if (second_child == p_len) {
			p_array[p_first + p_hole] = std::move(p_array[p_first + (second_child - 1)]);
			p_hole = second_child - 1;
		}
		push_heap(p_first, p_hole, top, std::move(p_value), p_array);
	}

	inline void pop_heap(int64_t p_first, int64_t p_last, int64_t p_result, T p_value, T *p_array) const {
		p_array[p_result] = std::move(p_array[p_first]);
		adjust_heap(p_first, 0, p_last - p_first, std::move(p_value), p_array);
	}

	inline void make_heap(int64_t p_first, int64_t p_last, T *p_array) const {
		const int64_t len = p_last - p_first;
		if (len < 2) {
			return;
		}
		int64_t parent = (len - 2) / 2;
		while (true) {
			T value = std::move(p_array[p_first + parent]);
			adjust_heap(p_first, parent, len, std::move(value), p_array);
			if (parent == 0) {
				return;
			}
			parent--;
		}
	}

	inline void sort_heap(int64_t p_first, int64_t p_last, T *p_array) const {
		while (p_last - p_first > 1) {
			p_last--;
			T value = std::move(p_array[p_last]);
			pop_heap(p_first, p_last, p_last, std::move(value), p_array);
		}
	}

	inline void heap_sort(int64_t p_first, int64_t p_last, T *p_array) const {
		make_heap(p_first, p_last, p_array);
		sort_heap(p_first, p_last, p_array);
	}

	// Puts the p_middle - p_first smallest elements of [p_first, p_last) in order at
	// [p_first, p_middle); the others are left in [p_middle, p_last) in no particular order.
	// A heap of the best kept so far, its worst on top, sees every later element once:
	// (p_last - p_first) log (p_middle - p_first) comparisons. p_middle is clamped to the range.
	inline void partial_sort(int64_t p_first, int64_t p_last, int64_t p_middle, T *p_array) const {
		if (p_middle <= p_first || p_last <= p_first) {
			return;
		}
		if (p_middle >= p_last) {
			sort_range(p_first, p_last, p_array);
			return;
		}
		make_heap(p_first, p_middle, p_array);
		for (int64_t i = p_middle; i < p_last; i++) {
			if (compare(p_array[i], p_array[p_first])) {
				T value = std::move(p_array[i]);
				pop_heap(p_first, p_middle, i, std::move(value), p_array);
			}
		}
		sort_heap(p_first, p_middle, p_array);
	}

	// ---- Quicksort partition.

	// Splits [p_first, p_last) around the element at p_pivot and returns the cut: everything before
	// it orders no later than the pivot value, everything from it on no earlier. The pivot is
	// followed by position as the swaps move it, so it is always compared by its value.
	inline int64_t partitioner(int64_t p_first, int64_t p_last, int64_t p_pivot, T *p_array) const {
		const int64_t unmodified_first = p_first;
		const int64_t unmodified_last = p_last;
		while (true) {
			while (p_first != p_pivot && compare(p_array[p_first], p_array[p_pivot])) {
				if constexpr (Validate) {
					if (ZN_UNLIKELY(p_first == unmodified_last - 1)) {
						SORT_ARRAY_BAD_COMPARE();
						break;
					}
				}
				p_first++;
			}
			p_last--;
			while (p_last != p_pivot && compare(p_array[p_pivot], p_array[p_last])) {
				if constexpr (Validate) {
					if (ZN_UNLIKELY(p_last == unmodified_first)) {
						SORT_ARRAY_BAD_COMPARE();
						break;
					}
				}
				p_last--;
			}
			if (!(p_first < p_last)) {
				return p_first;
			}
			if (p_pivot == p_first) {
				p_pivot = p_last;
			} else if (p_pivot == p_last) {
				p_pivot = p_first;
			}
			std::swap(p_array[p_first], p_array[p_last]);
			p_first++;
		}
	}

	// Quicksorts [p_first, p_last) down to partitions of INTROSORT_THRESHOLD elements or fewer,
	// switching to heap sort when p_max_depth partition levels are used up.
	inline void introsort(int64_t p_first, int64_t p_last, T *p_array, int64_t p_max_depth) const {
		while (p_last - p_first > INTROSORT_THRESHOLD) {
			if (p_max_depth == 0) {
				heap_sort(p_first, p_last, p_array);
				return;
			}
			p_max_depth--;
			const int64_t cut = partitioner(p_first, p_last,
					median_of_3_index(p_array, p_first, p_first + (p_last - p_first) / 2, p_last - 1), p_array);
			introsort(cut, p_last, p_array, p_max_depth);
			p_last = cut;
		}
	}

	// ---- Insertion sorts (the final pass).

	// Inserts p_value, taken from p_last, into the sorted run ending just before it. An element not
	// greater than p_value should already lie below; when the order is not a strict weak one (a
	// script comparator, or floats with NaN, which compare false both ways) that fails, and the
	// scan stops at p_first instead of leaving the range: the value then lands just after it.
	// Only the validating sort reports this, since NaN elements are valid data.
	inline void unguarded_linear_insert(int64_t p_first, int64_t p_last, T p_value, T *p_array) const {
		int64_t next = p_last - 1;
		while (compare(p_value, p_array[next])) {
			if (ZN_UNLIKELY(next == p_first)) {
				if constexpr (Validate) {
					SORT_ARRAY_BAD_COMPARE();
				}
				break;
			}
			p_array[p_last] = std::move(p_array[next]);
			p_last = next;
			next--;
		}
		p_array[p_last] = std::move(p_value);
	}

	inline void linear_insert(int64_t p_first, int64_t p_last, T *p_array) const {
		T value = std::move(p_array[p_last]);
		if (compare(value, p_array[p_first])) {
			for (int64_t i = p_last; i > p_first; i--) {
				p_array[i] = std::move(p_array[i - 1]);
			}
			p_array[p_first] = std::move(value);
		} else {
			unguarded_linear_insert(p_first, p_last, std::move(value), p_array);
		}
	}

	inline void insertion_sort(int64_t p_first, int64_t p_last, T *p_array) const {
		if (p_first == p_last) {
			return;
		}
		for (int64_t i = p_first + 1; i != p_last; i++) {
			linear_insert(p_first, i, p_array);
		}
	}

	inline void final_insertion_sort(int64_t p_first, int64_t p_last, T *p_array) const {
		if (p_last - p_first > INTROSORT_THRESHOLD) {
			insertion_sort(p_first, p_first + INTROSORT_THRESHOLD, p_array);
			// The minimum of the whole range already lies in the first run, so the rest needs no
			// lower-bound test.
			for (int64_t i = p_first + INTROSORT_THRESHOLD; i != p_last; i++) {
				T value = std::move(p_array[i]);
				unguarded_linear_insert(p_first, i, std::move(value), p_array);
			}
		} else {
			insertion_sort(p_first, p_last, p_array);
		}
	}

	// ---- Entry points.

	// Sorts positions [p_first, p_last) of p_array.
	inline void sort_range(int64_t p_first, int64_t p_last, T *p_array) const {
		if (p_first >= p_last) {
			return;
		}
		introsort(p_first, p_last, p_array, bitlog(p_last - p_first) * 2);
		final_insertion_sort(p_first, p_last, p_array);
	}

	// Sorts positions 0 to p_len - 1 of p_array.
	inline void sort(T *p_array, int64_t p_len) const {
		sort_range(0, p_len, p_array);
	}
};
