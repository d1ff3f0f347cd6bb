// LocalVector: the plain growable array with one owner. No header in its storage, no reference
// count and no copy on write: the tool for scratch lists, per-frame buffers and mesh data.
#pragma once

#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/os/memory.h"
#include "core/templates/sort_array.h"
#include "core/templates/vector.h"
#include "core/typedefs.h"

// T: the element type; it must survive being relocated by a plain memory copy (the storage grows
// with a reallocation). U: the unsigned size type of count and capacity. force_trivial: never
// construct or destroy elements. tight: grow to exactly the size asked for instead of by half.
template <typename T, typename U = uint32_t, bool force_trivial = false, bool tight = false>
class LocalVector {
	static_assert(std::is_unsigned_v<U>, "The size type of a LocalVector is unsigned.");

public:
	typedef U Size;

private:
	U count = 0;
	U capacity = 0;
	T *data = nullptr;

	static constexpr U MAX_COUNT = std::numeric_limits<U>::max();

	static constexpr bool DESTROY = !force_trivial && !std::is_trivially_destructible_v<T>;

	// Capacity for p_needed elements when p_needed exceeds the current capacity: exactly p_needed
	// for tight vectors, otherwise the capacity grown by half (at least 2, at least p_needed).
	// Saturates at the largest count U can hold instead of wrapping around.
	U _grown_capacity(U p_needed) const {
		if constexpr (tight) {
			return p_needed;
		}
		const U half = (U)(capacity / 2 + (capacity & 1)); // (capacity + 1) / 2 without overflow.
		U grown = 0;
		if (__builtin_add_overflow(capacity, half, &grown)) {
			grown = MAX_COUNT;
		}
		grown = MAX(grown, (U)2);
		return MAX(grown, p_needed);
	}

	// Constructs elements [p_from, p_to): zero-filled when the type's default is all zero bits,
	// default-constructed when it has a constructor, and left as they are for plain scalars.
	void _construct_range(U p_from, U p_to) {
		if constexpr (!force_trivial && !std::is_scalar_v<T>) {
			if constexpr (std::is_trivially_default_constructible_v<T>) {
				memset((void *)(data + p_from), 0, (size_t)(p_to - p_from) * sizeof(T));
			} else {
				for (U i = p_from; i < p_to; i++) {
					memnew_placement(&data[i], T());
				}
			}
		}
	}

	void _destroy_range(U p_from, U p_to) {
		if constexpr (DESTROY) {
			for (U i = p_from; i < p_to; i++) {
				data[i].~T();
			}
		}
	}

	// True when p_elem lives in this vector's storage (it would move as the storage grows).
	bool _holds(const T *p_elem) const {
		const uintptr_t addr = reinterpret_cast<uintptr_t>(p_elem);
		const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
		return data && addr >= begin && addr < begin + (uintptr_t)count * sizeof(T);
	}

	// Room for one more element; a vector already holding the most elements U can count cannot
	// grow, which is treated like running out of memory.
	void _grow_for_one_more() {
		FATAL_IF_MSG(count == MAX_COUNT, "Out of memory");
		reserve(count + 1);
	}

	template <typename V>
	void _push_back_value(V &&p_elem) {
		if (ZN_UNLIKELY(count == capacity)) {
			if constexpr (std::is_lvalue_reference_v<V>) {
				if (_holds(&p_elem)) {
					// The value comes from this storage, which is about to move.
					T copy(p_elem);
					_grow_for_one_more();
					memnew_placement(&data[count++], T(std::move(copy)));
					return;
				}
			}
			_grow_for_one_more();
		}
		memnew_placement(&data[count++], T(std::forward<V>(p_elem)));
	}

public:
	// ---- Reading.

	ZN_INLINE U size() const { return count; }
	ZN_INLINE U get_capacity() const { return capacity; }
	ZN_INLINE bool is_empty() const { return count == 0; }
	ZN_INLINE T *ptr() { return data; }
	ZN_INLINE const T *ptr() const { return data; }

	// Engine-internal misuse: an index outside the elements stops the program.
	ZN_INLINE T &operator[](U p_index) {
		FATAL_UNSIGNED_INDEX(p_index, count);
		return data[p_index];
	}
	ZN_INLINE const T &operator[](U p_index) const {
		FATAL_UNSIGNED_INDEX(p_index, count);
		return data[p_index];
	}

	// Index of the first element equal to p_val at or after p_from; -1 when absent.
	int64_t find(const T &p_val, U p_from = 0) const {
		for (U i = p_from; i < count; i++) {
			if (data[i] == p_val) {
				return (int64_t)i;
			}
		}
		return -1;
	}
	bool has(const T &p_val) const { return find(p_val) != -1; }

	// ---- Capacity.

	// Room for at least p_size elements; never shrinks.
	void reserve(U p_size) {
		if (p_size > capacity) {
			const U new_capacity = _grown_capacity(p_size);
			size_t bytes = 0;
			// A byte count that would wrap is an allocation that cannot succeed.
			const bool representable = !__builtin_mul_overflow((size_t)new_capacity, sizeof(T), &bytes);
			data = representable ? static_cast<T *>(Memory::realloc_static(data, bytes, false)) : nullptr;
			FATAL_IF_MSG(!data, "Out of memory");
			capacity = new_capacity;
		} else if (p_size < count && container_verbose_warnings.load(std::memory_order_relaxed)) {
			WARN_MSG("reserve() called with a capacity smaller than the current size. This is likely a mistake.");
		}
	}

	// Sets the count: extra elements are destroyed, new ones constructed (see _construct_range).
	// The capacity never shrinks here.
	void resize(U p_size) {
		if (p_size < count) {
			_destroy_range(p_size, count);
			count = p_size;
		} else if (p_size > count) {
			if (p_size > capacity) {
				reserve(p_size);
			}
			_construct_range(count, p_size);
			count = p_size;
		}
	}

	// Destroys the elements, keeps the storage.
	void clear() { resize(0); }

	// Destroys the elements and frees the storage.
	void reset() {
		clear();
		if (data) {
			Memory::free_static(data, false);
			data = nullptr;
			capacity = 0;
		}
	}

	// ---- Writing.

	void push_back(const T &p_elem) { _push_back_value(p_elem); }
	void push_back(T &&p_elem) { _push_back_value(std::move(p_elem)); }

	// Inserts before p_pos; p_pos equal to the size appends.
	void insert(U p_pos, const T &p_elem) {
		FATAL_IF_MSG(count == MAX_COUNT, "Out of memory");
		CHECK_UNSIGNED_INDEX(p_pos, count + 1);
		if (p_pos == count) {
			push_back(p_elem);
			return;
		}
		// The value may come from this storage, which is about to move and shift.
		T value(p_elem);
		resize(count + 1);
		for (U i = count - 1; i > p_pos; i--) {
			data[i] = std::move(data[i - 1]);
		}
		data[p_pos] = std::move(value);
	}

	// Removes one element, keeping the order of the rest.
	void remove_at(U p_index) {
		CHECK_UNSIGNED_INDEX(p_index, count);
		count--;
		for (U i = p_index; i < count; i++) {
			data[i] = std::move(data[i + 1]);
		}
		_destroy_range(count, count + 1);
	}

	// Removes one element by moving the last one into its place.
	void remove_at_unordered(U p_index) {
		CHECK_UNSIGNED_INDEX(p_index, count);
		count--;
		if (p_index < count) {
			data[p_index] = std::move(data[count]);
		}
		_destroy_range(count, count + 1);
	}

	// Removes the first element equal to p_val; false when there is none.
	bool erase(const T &p_val) {
		const int64_t idx = find(p_val);
		if (idx < 0) {
			return false;
		}
		remove_at((U)idx);
		return true;
	}
	bool erase_unordered(const T &p_val) {
		const int64_t idx = find(p_val);
		if (idx < 0) {
			return false;
		}
		remove_at_unordered((U)idx);
		return true;
	}

	void reverse() {
		for (U i = 0; i < count / 2; i++) {
			std::swap(data[i], data[count - 1 - i]);
		}
	}

	template <typename OtherU, bool other_force_trivial, bool other_tight>
	void append_array(const LocalVector<T, OtherU, other_force_trivial, other_tight> &p_other) {
		const U other_count = (U)p_other.size();
		if (other_count == 0) {
			return;
		}
		U new_count = 0;
		FATAL_IF_MSG(__builtin_add_overflow(count, other_count, &new_count), "Out of memory");
		if ((const void *)&p_other == (const void *)this) {
			// Appending to itself: the source moves with the storage, so copy by index.
			reserve(new_count);
			for (U i = 0; i < other_count; i++) {
				memnew_placement(&data[count + i], T(data[i]));
			}
		} else {
			reserve(new_count);
			for (U i = 0; i < other_count; i++) {
				memnew_placement(&data[count + i], T(p_other[i]));
			}
		}
		count = new_count;
	}

	// Inserts p_val before the first element that orders after it (keeps a sorted vector sorted).
	template <typename ComparatorType = Comparator<T>>
	void ordered_insert(const T &p_val) {
		ComparatorType compare;
		U i = 0;
		while (i < count && !compare(p_val, data[i])) {
			i++;
		}
		insert(i, p_val);
	}

	void sort() { sort_custom<Comparator<T>>(); }

	template <typename ComparatorType, bool Validate = false, typename... Args>
	void sort_custom(Args &&...p_args) {
		if (count == 0) {
			return;
		}
		SortArray<T, ComparatorType, Validate> sorter{ ComparatorType{ std::forward<Args>(p_args)... } };
		sorter.sort(data, (int64_t)count);
	}

	// ---- Iteration.

	T *begin() { return data; }
	T *end() { return data + count; }
	const T *begin() const { return data; }
	const T *end() const { return data + count; }

	// ---- Conversion and ownership.

	operator Vector<T>() const {
		Vector<T> result;
		if (count == 0 || result.resize(count) != OK) {
			return result;
		}
		T *dst = result.ptrw();
		for (U i = 0; i < count; i++) {
			dst[i] = data[i];
		}
		return result;
	}

	LocalVector &operator=(const LocalVector &p_from) {
		if (this == &p_from) {
			return *this;
		}
		clear();
		if (p_from.count > capacity) {
			reserve(p_from.count);
		}
		for (U i = 0; i < p_from.count; i++) {
			memnew_placement(&data[i], T(p_from.data[i]));
		}
		count = p_from.count;
		return *this;
	}
	LocalVector &operator=(LocalVector &&p_from) {
		if (this == &p_from) {
			return *this;
		}
		reset();
		count = p_from.count;
		capacity = p_from.capacity;
		data = p_from.data;
		p_from.count = 0;
		p_from.capacity = 0;
		p_from.data = nullptr;
		return *this;
	}

	LocalVector() {}
	LocalVector(std::initializer_list<T> p_init) {
		if (p_init.size() == 0) {
			return;
		}
		FATAL_IF_MSG(p_init.size() > (size_t)MAX_COUNT, "Out of memory");
		reserve((U)p_init.size());
		for (const T &value : p_init) {
			memnew_placement(&data[count++], T(value));
		}
	}
	LocalVector(const LocalVector &p_from) { *this = p_from; }
	LocalVector(LocalVector &&p_from) { *this = std::move(p_from); }
	~LocalVector() { reset(); }
};

// The tight form: grows to exactly the size asked for.
template <typename T, typename U = uint32_t, bool force_trivial = false>
using TightLocalVector = LocalVector<T, U, force_trivial, true>;
