// Vector: the engine's value array. A CowData plus checked writable access and a handful of
// whole-array operations; copying a Vector shares its block until one of the copies writes.
#pragma once

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "core/templates/cowdata.h"
#include "core/templates/sort_array.h"
#include "core/typedefs.h"

template <typename T>
class Vector;

// Writable element access for `Vector::write[i]`. Holds no data: it is the first member of its
// Vector, so its address is the Vector's address.
template <typename T>
class VectorWriteProxy {
public:
	ZN_INLINE T &operator[](typename CowData<T>::Size p_index) {
		FATAL_INDEX(p_index, ((Vector<T> *)(this))->_cowdata.size());
		return ((Vector<T> *)(this))->_cowdata.ptrw()[p_index];
	}
};

template <typename T>
class Vector {
	friend class VectorWriteProxy<T>;

public:
	typedef typename CowData<T>::Size Size;
	typedef typename CowData<T>::USize USize;

	VectorWriteProxy<T> write;

private:
	CowData<T> _cowdata;

public:
	// ---- Reading.

	ZN_INLINE Size size() const { return _cowdata.size(); }
	ZN_INLINE USize capacity() const { return _cowdata.capacity(); }
	ZN_INLINE bool is_empty() const { return _cowdata.is_empty(); }
	ZN_INLINE const T *ptr() const { return _cowdata.ptr(); }
	ZN_INLINE const T &get(Size p_index) const { return _cowdata.get(p_index); }
	ZN_INLINE const T &operator[](Size p_index) const { return _cowdata.get(p_index); }
	int64_t get_reference_count() const { return _cowdata.get_reference_count(); }

	Size find(const T &p_val, Size p_from = 0) const { return _cowdata.find(p_val, p_from); }
	Size rfind(const T &p_val, Size p_from = -1) const { return _cowdata.rfind(p_val, p_from); }
	Size count(const T &p_val) const { return _cowdata.count(p_val); }
	bool has(const T &p_val) const { return find(p_val) != -1; }

	// ---- Writing.

	ZN_INLINE T *ptrw() { return _cowdata.ptrw(); }
	ZN_INLINE void set(Size p_index, const T &p_elem) { _cowdata.set(p_index, p_elem); }
	void clear() { _cowdata.clear(); }

	Error push_back(const T &p_elem) { return _cowdata.push_back(p_elem); }
	Error push_back(T &&p_elem) { return _cowdata.push_back(std::move(p_elem)); }
	Error append(const T &p_elem) { return push_back(p_elem); }
	Error append(T &&p_elem) { return push_back(std::move(p_elem)); }
	Error insert(Size p_pos, const T &p_elem) { return _cowdata.insert(p_pos, p_elem); }
	Error insert(Size p_pos, T &&p_elem) { return _cowdata.insert(p_pos, std::move(p_elem)); }
	void remove_at(Size p_index) { _cowdata.remove_at(p_index); }

	// Removes the first element equal to p_val; false when there is none.
	bool erase(const T &p_val) {
		const Size idx = find(p_val);
		if (idx < 0) {
			return false;
		}
		remove_at(idx);
		return true;
	}

	template <bool p_initialize = true>
	Error resize(Size p_size) { return _cowdata.template resize<p_initialize>(p_size); }
	Error resize_no_init(Size p_size) { return _cowdata.template resize<false>(p_size); }

	// Room for at least p_size elements, grown by the usual growth rule.
	Error reserve(Size p_size) {
		CHECK_FAIL_V(p_size < 0, ERR_INVALID_PARAMETER);
		const USize current = _cowdata.capacity();
		if ((USize)p_size > current) {
			return _cowdata.reserve((Size)CowData<T>::_grow_capacity((USize)p_size, current));
		}
		return _cowdata.reserve(p_size);
	}

	// Room for exactly p_size elements (never shrinks).
	Error reserve_exact(Size p_size) {
		CHECK_FAIL_V(p_size < 0, ERR_INVALID_PARAMETER);
		return _cowdata.reserve(p_size);
	}

	// Appends copies of all elements of p_other (taken by value, so appending a vector to itself
	// works on a stable snapshot).
	void append_array(Vector<T> p_other) {
		const Size other_size = p_other.size();
		if (other_size == 0) {
			return;
		}
		const Size prev_size = size();
		if (resize_no_init(prev_size + other_size) != OK) {
			return;
		}
		T *dst = ptrw();
		const T *src = p_other.ptr();
		if constexpr (std::is_trivially_copyable_v<T>) {
			memcpy((void *)(dst + prev_size), (const void *)src, (size_t)other_size * sizeof(T));
		} else {
			for (Size i = 0; i < other_size; i++) {
				dst[prev_size + i] = src[i];
			}
		}
	}

	// Copies of the elements [p_begin, p_end); negative bounds count from the end.
	Vector<T> slice(Size p_begin, Size p_end = INT64_MAX) const {
		Vector<T> result;
		const Size s = size();
		Size begin = CLAMP(p_begin, -s, s);
		if (begin < 0) {
			begin += s;
		}
		Size end = CLAMP(p_end, -s, s);
		if (end < 0) {
			end += s;
		}
		CHECK_FAIL_V(begin > end, result);
		const Size result_size = end - begin;
		if (result_size == 0 || result.resize_no_init(result_size) != OK) {
			return result;
		}
		T *dst = result.ptrw();
		const T *src = ptr();
		if constexpr (std::is_trivially_copyable_v<T>) {
			memcpy((void *)dst, (const void *)(src + begin), (size_t)result_size * sizeof(T));
		} else {
			for (Size i = 0; i < result_size; i++) {
				dst[i] = src[begin + i];
			}
		}
		return result;
	}

	// The elements' bytes exactly as stored, one block copy; empty when the copy cannot be had.
	Vector<uint8_t> to_byte_array() const {
		static_assert(std::is_trivially_copyable_v<T>, "only plain elements have a byte image");
		Vector<uint8_t> bytes;
		const Size s = size();
		if (s == 0 || bytes.resize_no_init(s * Size(sizeof(T))) != OK) {
			return bytes;
		}
		memcpy(bytes.ptrw(), (const void *)ptr(), size_t(s) * sizeof(T));
		return bytes;
	}

	void fill(const T &p_value) {
		const Size s = size();
		if (s == 0) {
			return;
		}
		// p_value may be an element of this vector: keep a copy across the copy on write.
		const T value = p_value;
		T *p = ptrw();
		for (Size i = 0; i < s; i++) {
			p[i] = value;
		}
	}

	void reverse() {
		const Size s = size();
		if (s < 2) {
			return;
		}
		T *p = ptrw();
		for (Size i = 0; i < s / 2; i++) {
			std::swap(p[i], p[s - 1 - i]);
		}
	}

	// Sorts with the element type's `<` (introsort, not stable).
	void sort() { sort_custom<Comparator<T>>(); }

	// Sorts with a comparator type's less-than; p_args construct the comparator.
	template <typename ComparatorType, bool Validate = false, typename... Args>
	void sort_custom(Args &&...p_args) {
		const Size s = size();
		if (s == 0) {
			return;
		}
		SortArray<T, ComparatorType, Validate> sorter{ ComparatorType{ std::forward<Args>(p_args)... } };
		sorter.sort(ptrw(), s);
	}

	// Position of p_value in a vector sorted by ComparatorType (or where it would be inserted).
	template <typename ComparatorType = Comparator<T>>
	Size bsearch(const T &p_value, bool p_before = true) const {
		ComparatorType compare;
		Size lo = 0;
		Size hi = size();
		const T *p = ptr();
		while (lo < hi) {
			const Size mid = lo + (hi - lo) / 2;
			if (p_before ? compare(p[mid], p_value) : !compare(p_value, p[mid])) {
				lo = mid + 1;
			} else {
				hi = mid;
			}
		}
		return lo;
	}

	// ---- Iteration. The writable forms make the block unique first, as any write does.

	T *begin() { return ptrw(); }
	T *end() { return ptrw() + size(); }
	const T *begin() const { return ptr(); }
	const T *end() const { return ptr() + size(); }

	// ---- Comparison.

	bool operator==(const Vector<T> &p_other) const {
		const Size s = size();
		if (s != p_other.size()) {
			return false;
		}
		const T *a = ptr();
		const T *b = p_other.ptr();
		if (a == b) {
			return true;
		}
		for (Size i = 0; i < s; i++) {
			if (!(a[i] == b[i])) {
				return false;
			}
		}
		return true;
	}
	bool operator!=(const Vector<T> &p_other) const { return !(*this == p_other); }

	// ---- Sharing.

	Vector &operator=(const Vector &p_from) {
		_cowdata = p_from._cowdata;
		return *this;
	}
	Vector &operator=(Vector &&p_from) {
		_cowdata = std::move(p_from._cowdata);
		return *this;
	}

	Vector() {}
	Vector(std::initializer_list<T> p_init) :
			_cowdata(p_init) {}
	Vector(const Vector &p_from) :
			_cowdata(p_from._cowdata) {}
	Vector(Vector &&p_from) :
			_cowdata(std::move(p_from._cowdata)) {}
	~Vector() {}
};

// Fills p_vector from any indexable source of values convertible to T (an engine `Array` of
// `Variant`s among them): the old elements go, then each source element is appended in order.
// An element whose append fails for lack of memory is left out and the filling goes on.
template <typename T, typename Source>
void fill_from_array(Vector<T> &p_vector, const Source &p_source) {
	p_vector.clear();
	const int64_t n = (int64_t)p_source.size();
	for (int64_t i = 0; i < n; i++) {
		p_vector.push_back(T(p_source[i]));
	}
}
