// Two small aggregates: `Pair` (two values of any types) and `KeyValue` (the key and value a map
// hands out while iterating; the key is const so that it cannot be changed under the table).
#pragma once

#include <utility>

template <typename F, typename S>
struct Pair {
	F first{};
	S second{};

	Pair() = default;
	Pair(const F &p_first, const S &p_second) :
			first(p_first), second(p_second) {}

	bool operator==(const Pair &p_other) const { return first == p_other.first && second == p_other.second; }
	bool operator!=(const Pair &p_other) const { return !(*this == p_other); }
	// Lexicographic: by first, then by second.
	bool operator<(const Pair &p_other) const {
		if (first < p_other.first) {
			return true;
		}
		if (p_other.first < first) {
			return false;
		}
		return second < p_other.second;
	}
};

template <typename K, typename V>
struct KeyValue {
	const K key;
	V value;

	KeyValue(const K &p_key, const V &p_value) :
			key(p_key), value(p_value) {}
	KeyValue(const K &p_key, V &&p_value) :
			key(p_key), value(std::move(p_value)) {}
	KeyValue(const KeyValue &) = default;
	// The key is copied (it is const); the value moves.
	KeyValue(KeyValue &&p_other) :
			key(p_other.key), value(std::move(p_other.value)) {}
	KeyValue &operator=(const KeyValue &) = delete;

	bool operator==(const KeyValue &p_other) const { return key == p_other.key && value == p_other.value; }
	bool operator!=(const KeyValue &p_other) const { return !(*this == p_other); }
};
