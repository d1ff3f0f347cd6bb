// StringName: interning from String and C strings, shared entries and their counts, hash chains,
// copies and assignments, comparisons and orderings, the table's setup and cleanup with its leak
// report, the allocator report at exit, and many threads interning and releasing at once.

#include "core/string/string_name.h"

#include "core/string/print_string.h"
#include "core/templates/comparators.h"
#include "core/templates/hash_map.h"
#include "core/templates/paged_allocator.h"

#include "tests/core/string/string_test_support.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZN_NAME_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZN_NAME_TEST_ASAN 1
#endif
#endif
#ifdef ZN_NAME_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Records the print_line output (printing made ready) while alive.
class PrintLines {
	PrintHandlerRecord record;
	bool was_ready;

	static void handler(void *p_userdata, const String &p_string, bool, bool) {
		PrintLines *self = static_cast<PrintLines *>(p_userdata);
		self->lines.push_back(to_std(p_string));
		if (self->on_line) {
			self->on_line();
		}
	}

public:
	std::vector<std::string> lines;
	void (*on_line)() = nullptr;

	PrintLines() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~PrintLines() {
		remove_print_handler(&record);
		printing_ready = was_ready;
	}
};

// Sets a global switch for one test and puts the old value back.
class ScopedFlag {
	std::atomic<bool> &flag;
	bool old;

public:
	ScopedFlag(std::atomic<bool> &p_flag, bool p_value) :
			flag(p_flag), old(p_flag.exchange(p_value)) {}
	~ScopedFlag() { flag = old; }
};

// Texts whose hashes share their low 16 bits, so they land in one chain.
std::vector<std::string> texts_in_one_chain(size_t p_count) {
	std::map<uint32_t, std::vector<std::string>> by_chain;
	for (int i = 0;; i++) {
		std::string text = "chain_" + std::to_string(i);
		std::vector<std::string> &chain = by_chain[String::hash(text.c_str()) & 0xFFFF];
		chain.push_back(text);
		if (chain.size() == p_count) {
			return chain;
		}
	}
}

} // namespace

TEST(StringName, EmptyTextsGiveTheNullName) {
	const StringName from_default;
	const StringName from_string = String();
	const StringName from_null_cstr = static_cast<const char *>(nullptr);
	const StringName from_empty_cstr = "";
	for (const StringName *name : { &from_default, &from_string, &from_null_cstr, &from_empty_cstr }) {
		EXPECT_TRUE(name->is_empty());
		EXPECT_FALSE(bool(*name));
		EXPECT_EQ(*name, StringName());
		EXPECT_TRUE(*name == String());
		EXPECT_TRUE(*name == "");
		EXPECT_FALSE(*name == "a");
		EXPECT_TRUE(String(*name).is_empty());
		EXPECT_EQ(name->hash(), 5381u);
		EXPECT_EQ(name->get_reference_count(), 0u);
	}
	EXPECT_EQ(StringName::get_empty_hash(), 5381u);
}

TEST(StringName, StringAndCStringShareOneEntry) {
	const StringName from_cstr("abc");
	const StringName from_string(String("abc"));
	EXPECT_EQ(from_cstr, from_string);
	EXPECT_EQ(from_cstr.get_reference_count(), 2u);
	EXPECT_EQ(from_cstr.hash(), String("abc").hash());
	EXPECT_TRUE(from_cstr == "abc");
	EXPECT_EQ(to_std(from_string), "abc");

	// A C string is Latin-1: byte 0xE9 is U+00E9.
	const StringName latin1_byte("caf\xE9");
	const char32_t code_points[] = { U'c', U'a', U'f', 0xE9, 0 };
	const StringName from_code_points{ String(code_points) };
	EXPECT_EQ(latin1_byte, from_code_points);
	EXPECT_EQ(latin1_byte.get_reference_count(), 2u);
	EXPECT_EQ(latin1_byte.hash(), String(code_points).hash());
}

TEST(StringName, InterningSharesTheTextBuffer) {
	const String text = "shared_buffer_text";
	const StringName name(text);
	EXPECT_EQ(String(name).ptr(), text.ptr());
	// A second interning finds the entry and keeps the first text's buffer.
	const String equal_text = String("shared_buffer_") + "text";
	const StringName again(equal_text);
	EXPECT_EQ(String(again).ptr(), text.ptr());
}

TEST(StringName, DistinctTextsAreDistinctNames) {
	const StringName a("alpha");
	const StringName b("beta");
	EXPECT_NE(a, b);
	EXPECT_TRUE(a != b);
	EXPECT_EQ(a.get_reference_count(), 1u);
	EXPECT_EQ(to_std(a), "alpha");
	EXPECT_EQ(to_std(b), "beta");
}

TEST(StringName, TextsSharingAChainStayDistinctAndUnlinkCleanly) {
	const std::vector<std::string> texts = texts_in_one_chain(3);
	StringName first(texts[0].c_str());
	StringName middle(texts[1].c_str());
	StringName head(texts[2].c_str()); // New entries go to the head of the chain.
	EXPECT_NE(first, middle);
	EXPECT_NE(middle, head);
	EXPECT_NE(first, head);

	// Unlink the middle entry, then the head, then the tail; each time the others are still found.
	middle.unref();
	EXPECT_TRUE(middle.is_empty());
	EXPECT_EQ(StringName(texts[0].c_str()), first);
	EXPECT_EQ(StringName(texts[2].c_str()), head);
	head.unref();
	EXPECT_EQ(StringName(texts[0].c_str()), first);
	EXPECT_EQ(first.get_reference_count(), 1u);
	first.unref();

	// Everything was released: each text comes back as a fresh entry with one reference.
	for (const std::string &text : texts) {
		const StringName fresh(text.c_str());
		EXPECT_EQ(fresh.get_reference_count(), 1u);
		EXPECT_TRUE(fresh == text.c_str());
	}
}

TEST(StringName, StaticReferencesAreCounted) {
	// The static references are released at the end of this test; that report is tested apart.
	ScopedFlag quiet(leak_report_enabled, false);
	const StringName plain("static_counted");
	const StringName kept("static_counted", true);
	EXPECT_EQ(plain, kept);
	EXPECT_EQ(kept.get_reference_count(), 2u);
	EXPECT_EQ(kept.get_static_reference_count(), 1u);
	const StringName from_string(String("static_counted"), true);
	EXPECT_EQ(kept.get_static_reference_count(), 2u);
	// A copy is not a static reference.
	const StringName copy(kept);
	EXPECT_EQ(copy.get_reference_count(), 4u);
	EXPECT_EQ(copy.get_static_reference_count(), 2u);

	const StringName fresh_static("fresh_static", true);
	EXPECT_EQ(fresh_static.get_reference_count(), 1u);
	EXPECT_EQ(fresh_static.get_static_reference_count(), 1u);
}

TEST(StringName, CopiesAndAssignments) {
	const StringName null_name;
	const StringName null_copy(null_name);
	EXPECT_TRUE(null_copy.is_empty());

	StringName a("assign_a");
	StringName b("assign_b");
	{
		StringName copy(a);
		EXPECT_EQ(copy, a);
		EXPECT_EQ(a.get_reference_count(), 2u);
	}
	EXPECT_EQ(a.get_reference_count(), 1u);

	// Self-assignment changes no count.
	StringName &alias = a;
	a = alias;
	EXPECT_EQ(a.get_reference_count(), 1u);
	a = std::move(alias);
	EXPECT_FALSE(a.is_empty());
	EXPECT_EQ(a.get_reference_count(), 1u);

	// Copy assignment drops the old entry and shares the new one.
	StringName c("assign_c");
	c = a;
	EXPECT_EQ(c, a);
	EXPECT_EQ(a.get_reference_count(), 2u);
	EXPECT_EQ(StringName("assign_c").get_reference_count(), 1u); // The old entry was freed.

	// Move assignment between names holding the same entry: both keep it, the count is unchanged.
	c = std::move(a);
	EXPECT_EQ(c, a);
	EXPECT_FALSE(a.is_empty());
	EXPECT_EQ(a.get_reference_count(), 2u);

	// Move assignment of another entry: the target drops its own, the source becomes null.
	c = std::move(b);
	EXPECT_TRUE(b.is_empty());
	EXPECT_TRUE(c == "assign_b");
	EXPECT_EQ(c.get_reference_count(), 1u);
	EXPECT_EQ(a.get_reference_count(), 1u);

	// Assigning the null name releases.
	c = null_name;
	EXPECT_TRUE(c.is_empty());
	EXPECT_EQ(StringName("assign_b").get_reference_count(), 1u);

	// Move construction takes the reference over.
	StringName moved(std::move(a));
	EXPECT_TRUE(a.is_empty());
	EXPECT_EQ(moved.get_reference_count(), 1u);
}

TEST(StringName, ComparisonsWithText) {
	const StringName name("compare_me");
	const String same = "compare_me";
	const String other = "compare_you";
	EXPECT_TRUE(name == same);
	EXPECT_TRUE(same == name);
	EXPECT_FALSE(name != same);
	EXPECT_FALSE(same != name);
	EXPECT_TRUE(name != other);
	EXPECT_TRUE(other != name);
	EXPECT_TRUE(name == "compare_me");
	EXPECT_TRUE("compare_me" == name);
	EXPECT_TRUE(name != "compare");
	EXPECT_FALSE(name == "compare_me_too");
	EXPECT_FALSE(name == String());
	EXPECT_TRUE(StringName() != "x");
}

TEST(StringName, AlphabeticalOrder) {
	const StringName::AlphCompare less;
	struct Case {
		const char *a;
		const char *b;
	};
	// Each pair in order: a before b.
	const Case ordered[] = {
		{ "ab", "abc" },
		{ "B", "a" },
		{ "", "a" },
		{ "a", "b" },
		{ "abd", "abe" },
		{ "Z", "\xE9" },
	};
	for (const Case &c : ordered) {
		const StringName a(c.a);
		const StringName b(c.b);
		EXPECT_TRUE(less(a, b)) << c.a << " < " << c.b;
		EXPECT_FALSE(less(b, a)) << c.b << " < " << c.a;
	}
	const StringName x("same");
	EXPECT_FALSE(less(x, x));
	EXPECT_FALSE(less(StringName(), StringName()));

	// Code points compare as unsigned 32-bit values, beyond the Basic Multilingual Plane too.
	const char32_t high[] = { 0x1F600, 0 };
	const char32_t low[] = { 0xFFFF, 0 };
	EXPECT_TRUE(less(StringName(String(low)), StringName(String(high))));
}

TEST(StringName, DefaultOrderIsAStrictIdentityOrder) {
	const StringName names[] = { StringName("order_c"), StringName("order_a"), StringName("order_b") };
	const Comparator<StringName> less;
	for (const StringName &a : names) {
		EXPECT_FALSE(less(a, a));
		for (const StringName &b : names) {
			if (&a != &b) {
				EXPECT_NE(less(a, b), less(b, a)); // Distinct entries: exactly one comes first.
			}
			for (const StringName &c : names) {
				if (less(a, b) && less(b, c)) {
					EXPECT_TRUE(less(a, c));
				}
			}
		}
	}
	// A second name for the same entry takes the same place.
	const StringName again("order_a");
	EXPECT_FALSE(less(again, names[1]));
	EXPECT_FALSE(less(names[1], again));
	EXPECT_EQ(less(again, names[0]), less(names[1], names[0]));
}

TEST(StringName, HashMapKeyedByNames) {
	HashMap<StringName, int> map;
	map.insert(StringName("key_one"), 1);
	map.insert(StringName(String("key_two")), 2);
	map.insert(StringName(), 0);
	EXPECT_EQ(map.size(), 3u);
	ASSERT_NE(map.getptr(StringName("key_one")), nullptr);
	EXPECT_EQ(*map.getptr(StringName("key_one")), 1);
	ASSERT_NE(map.getptr(StringName("key_two")), nullptr);
	EXPECT_EQ(*map.getptr(StringName("key_two")), 2);
	ASSERT_NE(map.getptr(StringName("")), nullptr);
	EXPECT_EQ(*map.getptr(StringName("")), 0);
	EXPECT_EQ(map.getptr(StringName("key_three")), nullptr);
	EXPECT_EQ(HashMapHasherDefault::hash(StringName("key_one")), String("key_one").hash());
}

TEST(StringName, ReleasingAStaticNameToZeroIsReported) {
	struct Case {
		bool leak_reporting;
		size_t reports;
	};
	for (const Case &c : { Case{ true, 1 }, Case{ false, 0 } }) {
		ScopedFlag reporting(leak_report_enabled, c.leak_reporting);
		ErrorCapture errors;
		StringName name("static_released", true);
		name.unref();
		EXPECT_TRUE(name.is_empty());
		ASSERT_EQ(errors.errors.size(), c.reports);
		if (c.reports) {
			EXPECT_EQ(errors.errors[0].error, "BUG: Unreferenced static string to 0: static_released");
			EXPECT_EQ(errors.errors[0].function, "StringName::unref");
		}
		// The entry was freed as usual.
		EXPECT_EQ(StringName("static_released").get_static_reference_count(), 0u);
	}
}

TEST(StringName, ErrorHandlerMayUseNamesDuringTheStaticReleaseReport) {
	struct Handler {
		static void on_error(void *p_userdata, const char *, const char *, int, const char *, const char *, bool, ErrorType) {
			StringName made_inside("made_inside_report");
			*static_cast<bool *>(p_userdata) = made_inside == "made_inside_report";
		}
	};
	bool made = false;
	ErrorCapture errors;
	ErrorHandlerRecord record;
	record.callback = Handler::on_error;
	record.userdata = &made;
	add_error_handler(&record);
	{
		StringName name("static_released_again", true);
	}
	remove_error_handler(&record);
	EXPECT_TRUE(made);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "BUG: Unreferenced static string to 0: static_released_again");
}

TEST(StringName, UnconfiguredTableRefusesAndSecondSetupChangesNothing) {
	StringName::cleanup(); // Nothing is held between tests, so this reports nothing.
	ASSERT_FALSE(StringName::is_configured());
	{
		ErrorCapture errors;
		const StringName from_string(String("too_early"));
		const StringName from_cstr("too_early");
		const StringName copy(from_cstr);
		StringName direct;
		direct.unref();
		EXPECT_TRUE(from_string.is_empty());
		EXPECT_TRUE(from_cstr.is_empty());
		EXPECT_TRUE(copy.is_empty());
		ASSERT_EQ(errors.errors.size(), 4u);
		for (const CapturedError &error : errors.errors) {
			EXPECT_EQ(error.error, "Condition \"!configured\" is true.");
		}
		EXPECT_EQ(errors.errors[0].function, "StringName::StringName");
		EXPECT_EQ(errors.errors[2].function, "StringName::StringName");
		EXPECT_EQ(errors.errors[3].function, "StringName::unref");
	}

	StringName::setup();
	ASSERT_TRUE(StringName::is_configured());
	const StringName held("held_across_setup");
	{
		ErrorCapture errors;
		StringName::setup();
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"configured\" is true.");
		EXPECT_EQ(errors.errors[0].function, "StringName::setup");
	}
	// The table was not cleared: the held entry is still found.
	const StringName again("held_across_setup");
	EXPECT_EQ(again, held);
	EXPECT_EQ(held.get_reference_count(), 2u);
}

TEST(StringName, CleanupReportsNamesHeldByNonStaticReferences) {
	struct Case {
		bool verbose;
		std::vector<std::string> lines;
	};
	const Case cases[] = {
		{ true, { "Orphan StringName: orphan_name (static: 1, total: 2)", "StringName: 1 unclaimed string names at exit." } },
		{ false, {} },
	};
	for (const Case &c : cases) {
		ScopedFlag verbose(verbose_printing_enabled, c.verbose);
		ErrorCapture errors;
		PrintLines printed;
		{
			const StringName kept_static("orphan_name", true);
			const StringName kept_plain(kept_static);
			const StringName only_static("only_static_name", true);
			StringName::cleanup();
			EXPECT_FALSE(StringName::is_configured());
			// Destroying names after cleanup does nothing and prints nothing.
		}
		EXPECT_EQ(printed.lines, c.lines);
		EXPECT_TRUE(errors.errors.empty());
		StringName::setup();
		// Every entry was freed: the texts come back as fresh entries.
		EXPECT_EQ(StringName("orphan_name").get_reference_count(), 1u);
		EXPECT_EQ(StringName("only_static_name").get_static_reference_count(), 0u);
	}
}

TEST(StringName, CleanupCountsEveryLostEntry) {
	ScopedFlag verbose(verbose_printing_enabled, true);
	PrintLines printed;
	{
		const StringName a("lost_a");
		const StringName a2("lost_a");
		const StringName b(String("lost_b"));
		StringName::cleanup();
	}
	StringName::setup();
	ASSERT_EQ(printed.lines.size(), 3u);
	// Chains are walked in order, so the two lines of the entries may come in either order.
	std::vector<std::string> orphans = { printed.lines[0], printed.lines[1] };
	std::sort(orphans.begin(), orphans.end());
	EXPECT_EQ(orphans[0], "Orphan StringName: lost_a (static: 0, total: 2)");
	EXPECT_EQ(orphans[1], "Orphan StringName: lost_b (static: 0, total: 1)");
	EXPECT_EQ(printed.lines[2], "StringName: 2 unclaimed string names at exit.");
}

TEST(StringName, PrintHandlerMayUseNamesDuringCleanupReport) {
	ScopedFlag verbose(verbose_printing_enabled, true);
	PrintLines printed;
	static std::atomic<int> refused;
	refused = 0;
	printed.on_line = [] {
		ErrorCapture errors;
		const StringName made_inside("made_in_print_handler");
		if (made_inside.is_empty() && errors.last_error() == "Condition \"!configured\" is true.") {
			refused++;
		}
	};
	{
		const StringName held("held_at_cleanup");
		StringName::cleanup(); // Would hang here if the handler ran under the table lock.
	}
	printed.on_line = nullptr;
	StringName::setup();
	EXPECT_EQ(printed.lines.size(), 2u);
	EXPECT_EQ(refused.load(), 2);
}

// Entries still out when the process exits keep the allocator's pages, with a report.
TEST(StringNameDeathTest, AllocatorReportsEntriesStillOutAtExit) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
#ifdef ZN_NAME_TEST_ASAN
				__lsan_disable(); // The kept pages are the point of the report.
#endif
				static unsigned char storage[sizeof(StringName)];
				new (storage) StringName("never_released"); // Never destroyed, never cleaned up.
				std::exit(0);
			},
			testing::ExitedWithCode(0), "Pages in use exist at exit in PagedAllocator: .*StringName::_Data");
}

// Many threads intern, copy and release overlapping names, so that entries keep dying while
// other threads look them up.
TEST(StringName, ThreadsInternCopyAndReleaseConcurrently) {
	constexpr int THREADS = 8;
	constexpr int ROUNDS = 4000;
	constexpr int SHARED_TEXTS = 16;
	// Entries with static references drop to zero here; that report is not under test.
	ScopedFlag quiet(leak_report_enabled, false);
	std::atomic<int> mismatches{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([t, &mismatches] {
			for (int round = 0; round < ROUNDS; round++) {
				const std::string shared = "thread_shared_" + std::to_string(round % SHARED_TEXTS);
				const std::string own = "thread_" + std::to_string(t) + "_" + std::to_string(round % 64);
				StringName a(shared.c_str());
				StringName b(String(shared.c_str()), round % 7 == 0);
				StringName c(own.c_str());
				StringName copy = a;
				if (a != b || copy != a || !(a == shared.c_str()) || !(c == own.c_str()) || a.hash() != String::hash(shared.c_str())) {
					mismatches++;
				}
				StringName moved = std::move(c);
				c = copy;
				a.unref();
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(mismatches.load(), 0);
	// Nothing is held any more: every text is one fresh entry with one reference.
	for (int i = 0; i < SHARED_TEXTS; i++) {
		const StringName name(("thread_shared_" + std::to_string(i)).c_str());
		EXPECT_EQ(name.get_reference_count(), 1u);
	}
}
