// Start-up and exit order of the engine-wide globals, and their values before the first engine
// call. Each case runs in a fresh child process (threadsafe death tests re-run the program), so it
// sees the process exactly as start-up left it and can check what exit prints.
#include "core/errors/error_macros.h"
#include "core/math/math_funcs.h"
#include "core/math/random_pcg.h"
#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/os/static_globals.h"
#include "core/os/thread.h"
#include "core/string/print_string.h"
#include "core/string/string_name.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_pools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define ZN_STATIC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZN_STATIC_TEST_ASAN 1
#endif
#endif
#ifdef ZN_STATIC_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Writes a line to stderr at once, so that its place among the exit reports is exact.
void note(const char *p_line) {
	std::fputs(p_line, stderr);
	std::fputc('\n', stderr);
	std::fflush(stderr);
}

// Says when it is destroyed; built as a function-local static during the run.
struct ExitWitness {
	const char *line;
	explicit ExitWitness(const char *p_line) :
			line(p_line) {}
	~ExitWitness() { note(line); }
};

// Ends the child with code 0 when every check held, otherwise names the first that failed.
#define CHILD_CHECK(m_cond)                         \
	if (!(m_cond)) {                                \
		note("check failed: " #m_cond);              \
		std::_Exit(1);                               \
	} else                                          \
		((void)0)

} // namespace

// Globals built before the entry are destroyed after one built during the run; the pools go in
// the reverse of small, medium, large, and before the name entries, each reporting what is still
// out. The reports do not stop the exit.
TEST(StaticGlobalsDeathTest, ExitTearsDownInReverseOrderOfConstruction) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
#ifdef ZN_STATIC_TEST_ASAN
				__lsan_disable(); // The kept pages are the point of the reports.
#endif
				// Built first of everything in this run: if the pools were only built on first use
				// below, they would be destroyed before it and report first.
				static ExitWitness witness("run-time static destroyed");
				StringName::setup();
				static unsigned char name_storage[sizeof(StringName)];
				new (name_storage) StringName("kept until exit"); // Never released, table never cleaned.
				VariantPools::alloc_small();
				VariantPools::alloc_medium();
				VariantPools::alloc_large();
				note("exit begins");
				std::exit(0);
			},
			testing::ExitedWithCode(0),
			"^exit begins\nrun-time static destroyed\n"
			"(.|\n)*Pages in use exist at exit in PagedAllocator: VariantPools::BucketLarge"
			"(.|\n)*Pages in use exist at exit in PagedAllocator: VariantPools::BucketMedium"
			"(.|\n)*Pages in use exist at exit in PagedAllocator: VariantPools::BucketSmall"
			"(.|\n)*Pages in use exist at exit in PagedAllocator: StringName::_Data");
}

// Nothing taken, nothing reported: a clean run exits in silence.
TEST(StaticGlobalsDeathTest, CleanExitReportsNothing) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
				StringName::setup();
				{
					const Variant value = Transform3D(Basis(), Vector3(1, 2, 3));
					const StringName name("short lived");
				}
				StringName::cleanup();
				note("exit begins");
				std::exit(0);
			},
			testing::ExitedWithCode(0), "^exit begins\n$");
}

// Static names, alone or inside static containers, that still hold their entries when the name
// table shuts down release nothing at exit: the entries are gone already.
TEST(StaticGlobalsDeathTest, StaticNamesOutliveTheNameTable) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
				StringName::setup();
				static const StringName method_name("static_method_name", true);
				static Vector<StringName> names;
				names.push_back(StringName("in a static vector"));
				names.push_back(method_name);
				static LocalVector<StringName> more_names;
				more_names.push_back(StringName("in a static local vector", true));
				StringName::cleanup();
				// Still usable as null-safe holders after the table is gone.
				CHILD_CHECK(!StringName::is_configured());
				note("exit begins");
				std::exit(0);
			},
			testing::ExitedWithCode(0), "^exit begins\n$");
}

// The starting thread took its id during start-up, right after the process-wide globals: it holds
// 2 even when another thread is started before it asks, that thread gets 3, and only becoming the
// main thread hands out 1.
TEST(StaticGlobalsDeathTest, StartingThreadTookItsIdAtStartUp) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
				std::atomic<Thread::ID> started_id{ 0 };
				Thread thread;
				thread.start([](void *p_out) { static_cast<std::atomic<Thread::ID> *>(p_out)->store(Thread::get_caller_id()); }, &started_id);
				thread.wait_to_finish();
				CHILD_CHECK(started_id.load() == 3);
				CHILD_CHECK(Thread::get_caller_id() == 2);
				CHILD_CHECK(!Thread::is_main_thread());
				Thread::make_main_thread();
				CHILD_CHECK(Thread::get_caller_id() == Thread::MAIN_ID);
				CHILD_CHECK(Thread::MAIN_ID == 1);

				// Two threads started together get two different ids, neither of them 1.
				std::atomic<Thread::ID> first{ 0 };
				std::atomic<Thread::ID> second{ 0 };
				std::thread a([&]() { first = Thread::get_caller_id(); });
				std::thread b([&]() { second = Thread::get_caller_id(); });
				a.join();
				b.join();
				CHILD_CHECK(first.load() != second.load());
				CHILD_CHECK(first.load() > 1 && second.load() > 1);
				note("ids as expected");
				std::exit(0);
			},
			testing::ExitedWithCode(0), "^ids as expected\n$");
}

// The values engine globals hold before the first engine call.
TEST(StaticGlobalsDeathTest, InitialValuesBeforeTheFirstEngineCall) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
				// Allocators: pages of 4096 elements, none allocated or taken yet.
				CHILD_CHECK(StaticGlobals::string_name_entries().get_page_size() == 4096);
				CHILD_CHECK(StaticGlobals::string_name_entries().get_page_count() == 0);
				CHILD_CHECK(StaticGlobals::variant_small_blocks().get_page_size() == 4096);
				CHILD_CHECK(StaticGlobals::variant_medium_blocks().get_page_size() == 4096);
				CHILD_CHECK(StaticGlobals::variant_large_blocks().get_page_size() == 4096);
				CHILD_CHECK(StaticGlobals::variant_small_blocks().get_page_count() == 0);
				CHILD_CHECK(StaticGlobals::variant_medium_blocks().get_page_count() == 0);
				CHILD_CHECK(StaticGlobals::variant_large_blocks().get_page_count() == 0);
				CHILD_CHECK(VariantPools::get_small_used_count() == 0);
				CHILD_CHECK(VariantPools::get_medium_used_count() == 0);
				CHILD_CHECK(VariantPools::get_large_used_count() == 0);
				// The name table is not set up before start-up does it.
				CHILD_CHECK(!StringName::is_configured());
				// No main thread yet.
				CHILD_CHECK(!Thread::is_main_thread());
				// No objects, no error handlers run, printing not yet ready, verbose output off.
				CHILD_CHECK(ObjectDB::get_object_count() == 0);
				LocalVector<StringName> classes;
				ClassDB::get_class_list(classes);
				CHILD_CHECK(classes.is_empty());
				CHILD_CHECK(!printing_ready.load());
				CHILD_CHECK(print_line_enabled.load());
				CHILD_CHECK(print_error_enabled.load());
				CHILD_CHECK(!verbose_printing_enabled.load());
				// The shared generator: default seed and stream, not yet drawn from.
				CHILD_CHECK(Math::default_rand.get_seed() == 12047754176567800795ULL);
				CHILD_CHECK(Math::default_rand.get_stream() == 1442695040888963407ULL);
				// The shared empty array is read-only and empty.
				const Array empty = Array::empty_read_only();
				CHILD_CHECK(empty.is_read_only());
				CHILD_CHECK(empty.is_empty());
				note("initial values as expected");
				std::exit(0);
			},
			testing::ExitedWithCode(0), "^initial values as expected\n$");
}
