// Dictionary: shared bodies, key identity (String and StringName meet), insertion order, the
// read-only state with its scratch slot, single-entry operations with their reports, and the
// whole-dictionary comparison and hash.
#include "core/string/string_name.h"
#include "core/templates/hashfuncs.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include "tests/core/variant/variant_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string stringified(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

std::vector<std::string> key_texts(const Dictionary &p_dictionary) {
	std::vector<std::string> out;
	const Array keys = p_dictionary.keys();
	for (int i = 0; i < keys.size(); i++) {
		out.push_back(stringified(keys[i]));
	}
	return out;
}

} // namespace

TEST(Dictionary, CopiesShareOneBody) {
	Dictionary a;
	Dictionary b = a;
	b["x"] = 1;
	EXPECT_EQ(a.size(), 1);
	EXPECT_EQ(a.get("x", Variant()), Variant(1));
	EXPECT_TRUE(a.shares_storage_with(b));

	Dictionary c;
	c.set("y", 2);
	c = a;
	EXPECT_TRUE(c.has("x"));
	EXPECT_FALSE(c.has("y"));
	Dictionary &self = c;
	c = self;
	EXPECT_EQ(c.size(), 1);
}

TEST(Dictionary, EmptyDictionary) {
	Dictionary d;
	EXPECT_EQ(d.size(), 0);
	EXPECT_TRUE(d.is_empty());
	EXPECT_EQ(d.keys().size(), 0);
	EXPECT_EQ(d.values().size(), 0);
	EXPECT_EQ(d.next(nullptr), nullptr);
	EXPECT_FALSE(d.first_element().valid());
	EXPECT_EQ(d.get_value_at_index(0).get_type(), Variant::NIL);
	EXPECT_TRUE(d.has_all(Array()));
	EXPECT_EQ(d.list_keys().size(), 0u);
}

TEST(Dictionary, StringAndStringNameAreOneKey) {
	Dictionary d;
	d[String("a")] = 1;
	EXPECT_TRUE(d.has(StringName("a")));
	d.set(StringName("a"), 2);
	EXPECT_EQ(d.size(), 1);
	EXPECT_EQ(d.get(String("a"), Variant()), Variant(2));
	EXPECT_TRUE(d.erase(StringName("a")));
	EXPECT_TRUE(d.is_empty());

	d[StringName("b")] = 3;
	EXPECT_EQ(d.get_valid(String("b")), Variant(3));

	// Other types never meet: INT 1 and FLOAT 1.0 are two entries.
	d[1] = "int";
	d[1.0] = "float";
	EXPECT_EQ(d.size(), 3);
	EXPECT_EQ(d.get(1, Variant()), Variant("int"));
	EXPECT_EQ(d.get(1.0, Variant()), Variant("float"));
}

TEST(Dictionary, InsertionOrder) {
	Dictionary d;
	d["c"] = 1;
	d["a"] = 2;
	d["b"] = 3;
	EXPECT_EQ(key_texts(d), (std::vector<std::string>{ "c", "a", "b" }));
	d["c"] = 10; // Replacing keeps the place.
	EXPECT_EQ(key_texts(d), (std::vector<std::string>{ "c", "a", "b" }));
	EXPECT_EQ(d.values()[0], Variant(10));
	d.erase("c");
	d.set("c", 11); // Set again after erasure: goes last.
	EXPECT_EQ(key_texts(d), (std::vector<std::string>{ "a", "b", "c" }));

	// Walking by next, by first_element and by index agrees with keys().
	std::vector<std::string> walked;
	for (const Variant *k = d.next(nullptr); k; k = d.next(k)) {
		walked.push_back(stringified(*k));
	}
	EXPECT_EQ(walked, key_texts(d));
	std::vector<std::string> iterated;
	for (Dictionary::ConstIterator it = d.first_element(); it; ++it) {
		iterated.push_back(stringified(it.key()));
		EXPECT_EQ(it.value(), d.get(it.key(), Variant()));
	}
	EXPECT_EQ(iterated, key_texts(d));
	EXPECT_EQ(d.get_value_at_index(2), Variant(11));
	EXPECT_EQ(d.get_value_at_index(-1).get_type(), Variant::NIL);
	EXPECT_EQ(d.get_value_at_index(3).get_type(), Variant::NIL);
	const Variant missing = "zzz";
	EXPECT_EQ(d.next(&missing), nullptr);

	LocalVector<Variant> listed = d.list_keys();
	ASSERT_EQ(listed.size(), 3u);
	EXPECT_EQ(listed[0], Variant("a"));
}

TEST(Dictionary, EntryOperations) {
	Dictionary d;
	EXPECT_TRUE(d.set("k", 1));
	EXPECT_EQ(d.get("k", 5), Variant(1));
	EXPECT_EQ(d.get("missing", 5), Variant(5));
	EXPECT_EQ(d.get_valid("missing").get_type(), Variant::NIL);
	ASSERT_NE(d.getptr("k"), nullptr);
	*d.getptr("k") = 2;
	EXPECT_EQ(d.get("k", Variant()), Variant(2));
	EXPECT_EQ(d.getptr("missing"), nullptr);

	EXPECT_EQ(d.get_or_add("k", 9), Variant(2));
	EXPECT_EQ(d.get_or_add("new", 9), Variant(9));
	EXPECT_EQ(d.get("new", Variant()), Variant(9));

	// The writable operator [] inserts nil for an untyped value side.
	Variant &slot = d["fresh"];
	EXPECT_EQ(slot.get_type(), Variant::NIL);
	EXPECT_EQ(d.size(), 3);

	Array wanted = { "k", StringName("new") };
	EXPECT_TRUE(d.has_all(wanted));
	wanted.push_back("absent");
	EXPECT_FALSE(d.has_all(wanted));

	EXPECT_FALSE(d.erase("absent"));
	EXPECT_TRUE(d.erase("fresh"));

	d.clear();
	EXPECT_TRUE(d.is_empty());
	d.set("after", 1);
	EXPECT_EQ(d.size(), 1);
}

// A store right after a read of the same key (the counting idiom) goes to the entry the read
// found; the slot a read found may since hold another key, or none, or have moved in a larger
// table. Checked against a plain model of counts in first-insertion order.
TEST(Dictionary, StoreAfterReadOfTheSameKey) {
	Dictionary d;
	std::vector<std::string> order;
	std::vector<int64_t> counts;
	auto model_add = [&](const std::string &p_key) {
		for (size_t i = 0; i < order.size(); i++) {
			if (order[i] == p_key) {
				counts[i]++;
				return;
			}
		}
		order.push_back(p_key);
		counts.push_back(1);
	};
	auto model_erase = [&](const std::string &p_key) {
		for (size_t i = 0; i < order.size(); i++) {
			if (order[i] == p_key) {
				order.erase(order.begin() + int64_t(i));
				counts.erase(counts.begin() + int64_t(i));
				return;
			}
		}
	};
	std::vector<String> shared_keys;
	for (int i = 0; i < 300; i++) {
		shared_keys.push_back(String("key") + String::num_int64(i));
	}
	uint32_t state = 7;
	for (int step = 0; step < 20000; step++) {
		state = state * 1103515245u + 12345u;
		const int which = int((state >> 8) % 300);
		// Half the time a fresh text (a block of its own), half the time the shared one.
		const String key = (state >> 20) & 1 ? shared_keys[which] : String("key") + String::num_int64(which);
		const std::string text = std::string(key.utf8().get_data());
		if (step % 997 == 0) {
			d.get(key, 0);
			d.erase(key);
			model_erase(text);
			continue;
		}
		if (step % 3 == 0) {
			Variant *value = d.getptr(key);
			d.set(key, value ? Variant(int64_t(*value) + 1) : Variant(1));
		} else if (step % 3 == 1) {
			d.set(key, int64_t(d.get(key, 0)) + 1);
		} else {
			d.set(key, d.has(key) ? Variant(int64_t(d[key]) + 1) : Variant(1));
		}
		model_add(text);
	}
	ASSERT_EQ(d.size(), int(order.size()));
	EXPECT_EQ(key_texts(d), order);
	for (size_t i = 0; i < order.size(); i++) {
		EXPECT_EQ(d.get(String(order[i].c_str()), Variant()), Variant(counts[i])) << order[i];
	}

	// The read's entry erased, then stored again: a new entry, placed last.
	Dictionary e;
	const String a("a");
	e[a] = 1;
	e["b"] = 2;
	EXPECT_EQ(e.get(a, 0), Variant(1));
	e.erase(a);
	e.set(a, 3);
	EXPECT_EQ(key_texts(e), (std::vector<std::string>{ "b", "a" }));
	// A read, then enough new keys to move every entry to a larger table, then the store.
	EXPECT_EQ(e.get(a, 0), Variant(3));
	for (int i = 0; i < 200; i++) {
		e[String("n") + String::num_int64(i)] = i;
	}
	e.set(a, 4);
	EXPECT_EQ(e.size(), 202);
	EXPECT_EQ(e.get("a", 0), Variant(4));
	EXPECT_EQ(e.get("b", 0), Variant(2));
	// A read, then a clear: the store makes the only entry.
	EXPECT_EQ(e.get(a, 0), Variant(4));
	e.clear();
	e.set(a, 5);
	EXPECT_EQ(e.size(), 1);
	EXPECT_EQ(e.get("a", 0), Variant(5));
	// The text read as a String and stored as a StringName (and back) is one entry.
	EXPECT_TRUE(e.has(a));
	e.set(StringName("a"), 6);
	EXPECT_EQ(e.size(), 1);
	EXPECT_EQ(e.get(StringName("a"), 0), Variant(6));
	e.set(a, 7);
	EXPECT_EQ(e.size(), 1);
	EXPECT_EQ(e.get(a, 0), Variant(7));
	// The empty text (no block at all) is a key like any other.
	e.set(String(), 1);
	EXPECT_EQ(e.get(String(), 0), Variant(1));
	e.set(String(), 2);
	EXPECT_EQ(e.size(), 2);
	EXPECT_EQ(e.get(String(""), 0), Variant(2));
	EXPECT_EQ(e.get(a, 0), Variant(7));
}

// Counting by read-then-store over keys that all share one hash (djb2 of "Ab" and of "BA" are
// equal, so every text made of those pairs is too), against a plain model; then the same in a
// typed dictionary whose stores convert their values and keys.
TEST(Dictionary, CountingOverCollidingKeys) {
	std::vector<String> keys;
	for (int bits = 0; bits < 16; bits++) {
		String key;
		for (int i = 0; i < 4; i++) {
			key += (bits >> i) & 1 ? "BA" : "Ab";
		}
		keys.push_back(key);
	}
	ASSERT_EQ(keys[0].hash(), keys[15].hash());
	ASSERT_EQ(keys[5].hash(), keys[10].hash());
	for (int typed = 0; typed < 2; typed++) {
		SCOPED_TRACE(typed);
		Dictionary d;
		if (typed) {
			d.set_typed(Variant::STRING, StringName(), Variant(), Variant::FLOAT, StringName(), Variant());
		}
		std::vector<int64_t> model(keys.size(), 0);
		uint32_t state = 11;
		for (int step = 0; step < 5000; step++) {
			state = state * 1103515245u + 12345u;
			const size_t which = (state >> 8) % keys.size();
			// A fresh block, the shared one, or (typed only) the same text as a StringName.
			const int form = int((state >> 20) % (typed ? 3 : 2));
			const Variant key = form == 0 ? Variant(keys[which]) : form == 1 ? Variant(String(keys[which].utf8().get_data())) : Variant(StringName(keys[which]));
			d.set(key, int64_t(double(d.get(key, 0))) + 1);
			model[which]++;
		}
		int held = 0;
		for (size_t i = 0; i < keys.size(); i++) {
			held += model[i] > 0;
			const Variant value = d.get(keys[i], -1);
			EXPECT_EQ(int64_t(double(value)), model[i] > 0 ? model[i] : -1) << keys[i].utf8().get_data();
			if (model[i] > 0) {
				EXPECT_EQ(value.get_type(), typed ? Variant::FLOAT : Variant::INT);
			}
		}
		EXPECT_EQ(d.size(), held);
	}
}

// Reads note where they found their key; reads from several threads at once stay reads.
TEST(Dictionary, ConcurrentReadsFindTheirKeys) {
	Dictionary d;
	for (int i = 0; i < 500; i++) {
		d[String("k") + String::num_int64(i)] = i;
	}
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&d, t] {
			for (int i = 0; i < 5000; i++) {
				const int k = (i * 7 + t * 131) % 500;
				EXPECT_EQ(d.get(String("k") + String::num_int64(k), -1), Variant(k));
			}
		});
	}
	for (std::thread &t : threads) {
		t.join();
	}
	d.set("k3", 33);
	EXPECT_EQ(d.get("k3", 0), Variant(33));
	EXPECT_EQ(d.size(), 500);
}

TEST(Dictionary, FindKeyTakesTheFirstMatch) {
	Dictionary d;
	d["first"] = 1;
	d["second"] = 2;
	d["third"] = 1;
	d["nan"] = NAN;
	EXPECT_EQ(d.find_key(1), Variant("first"));
	EXPECT_EQ(d.find_key(2), Variant("second"));
	EXPECT_EQ(d.find_key(NAN), Variant("nan"));
	EXPECT_EQ(d.find_key(3).get_type(), Variant::NIL);
}

TEST(Dictionary, ConstIndexOfMissingKeyReports) {
	Dictionary d;
	d["here"] = 1;
	const Dictionary &cd = d;
	EXPECT_EQ(cd["here"], Variant(1));
	ErrorCapture capture;
	const Variant &missing = cd["gone"];
	EXPECT_EQ(missing.get_type(), Variant::NIL);
	EXPECT_EQ(d.size(), 1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!value\" is true. Returning: empty");
	EXPECT_EQ(capture.errors[0].message, "Bug: Dictionary::operator[] used when there was no value for the given key \"gone\". Please report.");
}

TEST(Dictionary, ReadOnlyState) {
	Dictionary d;
	d["a"] = 1;
	Dictionary other = d;
	d.make_read_only();
	EXPECT_TRUE(other.is_read_only());

	ErrorCapture capture;
	EXPECT_FALSE(other.set("a", 2));
	EXPECT_FALSE(other.erase("a"));
	other.clear();
	other.reserve(100);
	ASSERT_EQ(capture.errors.size(), 4u);
	const char *functions[] = { "Dictionary::set", "Dictionary::erase", "Dictionary::clear", "Dictionary::reserve" };
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(capture.errors[i].function, functions[i]);
		EXPECT_EQ(capture.errors[i].message, "Dictionary is in read-only state.");
		EXPECT_EQ(capture.errors[i].error.rfind("Condition \"_p->read_only\" is true.", 0), 0u);
	}
	EXPECT_EQ(capture.errors[0].error, "Condition \"_p->read_only\" is true. Returning: false");
	EXPECT_EQ(capture.errors[2].error, "Condition \"_p->read_only\" is true.");
	capture.errors.clear();

	// Writable accessors hand out the scratch slot, silently.
	EXPECT_EQ(other.get_or_add("b", 7), Variant(7));
	EXPECT_FALSE(other.has("b"));
	Variant &scratch = other["a"];
	EXPECT_EQ(scratch, Variant(1));
	scratch = 100;
	EXPECT_EQ(d.get("a", Variant()), Variant(1));
	Variant *ptr = other.getptr("a");
	ASSERT_NE(ptr, nullptr);
	*ptr = 200;
	EXPECT_EQ(d.get("a", Variant()), Variant(1));
	EXPECT_EQ(other["missing"].get_type(), Variant::NIL);
	EXPECT_FALSE(other.has("missing"));
	EXPECT_EQ(d.size(), 1);
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Dictionary, ReserveChecks) {
	Dictionary d;
	ErrorCapture capture;
	d.reserve(-1);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Dictionary::reserve");
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_new_capacity < 0\" is true.");
	EXPECT_EQ(capture.errors[0].message, "New capacity must be non-negative.");
	capture.errors.clear();
	d.reserve(0);
	d.reserve(1000);
	for (int i = 0; i < 500; i++) {
		d[i] = i;
	}
	d.reserve(10);
	EXPECT_EQ(d.size(), 500);
	EXPECT_EQ(d.get(499, Variant()), Variant(499));
	EXPECT_TRUE(capture.errors.empty());
}

TEST(Dictionary, EqualityIgnoresOrderHashFollowsIt) {
	Dictionary a;
	a["x"] = 1;
	a["y"] = 2;
	Dictionary b;
	b["y"] = 2;
	b["x"] = 1;
	EXPECT_TRUE(a == b);
	EXPECT_FALSE(a != b);
	b["y"] = 3;
	EXPECT_TRUE(a != b);
	b.erase("y");
	EXPECT_FALSE(a == b);

	Dictionary c;
	c["x"] = 1;
	c["y"] = 2;
	EXPECT_EQ(a.hash(), c.hash());

	EXPECT_EQ(hash_murmur3_one_32(uint32_t(Variant::DICTIONARY)), 393116525u);
	EXPECT_EQ(Dictionary().hash(), hash_fmix32(393116525u));
}

TEST(Dictionary, SelfContainingDictionaryStopsAtTheRecursionLimit) {
	Dictionary d;
	d["self"] = d;
	ErrorCapture capture;
	(void)d.hash();
	int limit_reports = 0;
	for (const CapturedError &e : capture.errors) {
		if (e.error == "Max recursion reached") {
			limit_reports++;
			EXPECT_EQ(e.function, "Dictionary::recursive_hash");
		}
	}
	EXPECT_EQ(limit_reports, 1);
	capture.errors.clear();
	EXPECT_TRUE(d.recursive_equal(d, 0));
	EXPECT_TRUE(capture.errors.empty());
	d.clear(); // Break the cycle so the body can be freed.
}

TEST(Dictionary, HandlesCopiedAcrossThreadsKeepOneCount) {
	Dictionary shared;
	shared["k"] = 1;
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&shared] {
			for (int i = 0; i < 2000; i++) {
				Dictionary copy = shared;
				Dictionary second;
				second = copy;
				EXPECT_EQ(second.size(), 1);
			}
		});
	}
	for (std::thread &t : threads) {
		t.join();
	}
	Dictionary last = shared;
	EXPECT_EQ(last.get("k", Variant()), Variant(1));
}
