// The class database under concurrent use: several threads look classes, methods and properties
// up and create objects by name while the main thread registers, binds into and aliases new
// classes. Meant for the ThreadSanitizer build; in the others it checks that every answer stays
// consistent while the tables grow.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/qztype.h"

#include "core/string/print_string.h"
#include "platform/linux/os_linux.h"

#include "tests/class_db_test_support.h"
#include "tests/deadlock_watchdog.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class CdtBase : public Object {
	ZCLASS(CdtBase, Object);

public:
	int value = 7;
	void set_value(int p_value) { value = p_value; }
	int get_value() const { return value; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_value", &CdtBase::set_value);
		ClassDB::bind_method("get_value", &CdtBase::get_value);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
};

constexpr int READER_COUNT = 4;
constexpr int READER_ROUNDS = 1500;
constexpr int REGISTERED_CLASSES = 120;

TEST(ClassDBThreads, LookupsStayConsistentWhileClassesAreRegistered) {
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	ClassDB::register_class<CdtBase>();
	const uint32_t start_objects = ObjectDB::get_object_count();

	// Names are made up front so the readers probe classes before and after they exist.
	std::vector<StringName> names;
	std::vector<StringName> aliases;
	for (int i = 0; i < REGISTERED_CLASSES; i++) {
		names.push_back(StringName("CdtDynamic" + itos(i)));
		aliases.push_back(StringName("CdtAlias" + itos(i)));
	}
	const StringName base_name("CdtBase");
	const StringName get_value_name("get_value");
	const StringName value_name("value");
	MethodBind *const get_value = ClassDB::get_method(base_name, get_value_name);
	ASSERT_NE(get_value, nullptr);
	const uint64_t get_value_hash = get_value->get_hash();

	std::atomic<bool> go{ false };
	std::atomic<int> failures{ 0 };
	std::vector<std::thread> readers;
	for (int t = 0; t < READER_COUNT; t++) {
		readers.emplace_back([&, t]() {
			while (!go.load(std::memory_order_acquire)) {
				std::this_thread::yield();
			}
			for (int round = 0; round < READER_ROUNDS; round++) {
				const StringName &probe = names[(round * 7 + t) % REGISTERED_CLASSES];
				if (!ClassDB::class_exists(base_name) || ClassDB::get_method(base_name, get_value_name) != get_value) {
					failures++;
				}
				if (ClassDB::class_exists(probe)) {
					// Once registered, a class answers fully.
					if (!ClassDB::is_parent_class(probe, base_name) || ClassDB::find_method_by_hash(probe, get_value_name, get_value_hash) != get_value) {
						failures++;
					}
				}
				if (!ClassDB::has_method(base_name, get_value_name) || !ClassDB::has_property(base_name, value_name)) {
					failures++;
				}
				(void)ClassDB::resolve_class_alias(aliases[round % REGISTERED_CLASSES]);
				if (round % 10 == 0) {
					LocalVector<StringName> list;
					ClassDB::get_class_list(list);
					LocalVector<StringName> inheriters;
					ClassDB::get_inheriters_from_class(base_name, inheriters);
					if (list.size() < 2) {
						failures++;
					}
				}
				if (round % 5 == 0) {
					Object *object = ClassDB::instantiate(base_name);
					Variant read;
					if (!object || !ClassDB::set_property(object, value_name, round) || !ClassDB::get_property(object, value_name, read) || int(read) != round) {
						failures++;
					}
					if (object) {
						memdelete(object);
					}
				}
			}
		});
	}

	std::vector<ObjectQZExtension *> extensions;
	go.store(true, std::memory_order_release);
	for (int i = 0; i < REGISTERED_CLASSES; i++) {
		ObjectQZExtension *extension = memnew(ObjectQZExtension);
		extension->class_name = names[i];
		extension->parent_class_name = base_name;
		extension->create_qztype();
		ClassDB::register_extension_class(extension);
		extensions.push_back(extension);

		MethodBind *bind = make_method_bind(&CdtBase::get_value);
		bind->set_name("dynamic_value");
		ClassDB::bind_method_custom(names[i], bind);
		ClassDB::add_property(names[i], PropertyInfo(Variant::INT, "dynamic_value"), StringName(), "dynamic_value");
		ClassDB::add_virtual_compatibility_method(names[i], MethodInfo("_dynamic_hook"));
		ClassDB::add_class_alias(aliases[i], names[i]);
	}
	for (std::thread &reader : readers) {
		reader.join();
	}

	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(ObjectDB::get_object_count(), start_objects);
	for (int i = 0; i < REGISTERED_CLASSES; i++) {
		EXPECT_TRUE(ClassDB::has_property(names[i], "dynamic_value"));
		ClassDB::unregister_extension_class(names[i]);
		memdelete(extensions[i]);
	}
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_UNLOCKED);
}

// Binding code that prints and sets class defaults while it runs under the write lock.
class CdtTalkative : public Object {
	ZCLASS(CdtTalkative, Object);

protected:
	static void _bind_methods() {
		print_line("CdtTalkative binds its methods");
		ClassDB::set_default_value(get_class_static(), "greeting", "hello");
	}
};

// Counts the lines a print handler sees. The handler asks the class database, as a logger that
// forwards to script code would: it runs under the engine-wide mutex and takes the database lock.
struct CdtPrintCounts {
	std::atomic<int> bound{ 0 };
	std::atomic<int> under_lock{ 0 };
	std::atomic<int> lookups_failed{ 0 };
};

void cdt_count_print(void *p_userdata, const String &p_text, bool, bool) {
	CdtPrintCounts *counts = static_cast<CdtPrintCounts *>(p_userdata);
	if (!ClassDB::class_exists("Object")) {
		counts->lookups_failed++;
	}
	if (p_text == "CdtTalkative binds its methods") {
		counts->bound++;
	} else if (p_text == "printed under the lock") {
		counts->under_lock++;
	}
}

// One lock order: the engine-wide mutex before the class-database lock. Output made under the
// database lock (prints from binding code) waits until the lock is released, so threads that
// print while the database is written never wait on each other in a cycle; class defaults are
// written and read under the lock. Meant for the ThreadSanitizer build too.
TEST(ClassDBThreads, PrintsFromBindingCodeKeepOneLockOrder) {
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	OS_Linux os;
	os.set_stdout_enabled(false);
	ErrorCapture capture; // Printing is ready, as between start-up and shutdown.
	CdtPrintCounts counts;
	PrintHandlerRecord handler;
	handler.callback = cdt_count_print;
	handler.userdata = &counts;
	add_print_handler(&handler);

	constexpr int PRINTER_COUNT = 3;
	constexpr int ROUNDS = 2000;
	std::atomic<bool> go{ false };
	std::atomic<int> defaults_wrong{ 0 };
	std::vector<std::thread> threads;
	{
		DeadlockWatchdog watchdog(std::chrono::seconds(60), "threads printing while the class database is written");
		for (int t = 0; t < PRINTER_COUNT; t++) {
			threads.emplace_back([&]() {
				while (!go.load(std::memory_order_acquire)) {
					std::this_thread::yield();
				}
				for (int round = 0; round < ROUNDS; round++) {
					print_line("a printer's line");
				}
			});
		}
		threads.emplace_back([&]() {
			while (!go.load(std::memory_order_acquire)) {
				std::this_thread::yield();
			}
			for (int round = 0; round < ROUNDS; round++) {
				bool valid = false;
				const Variant greeting = ClassDB::get_property_default_value("CdtTalkative", "greeting", &valid);
				if (valid && greeting != Variant("hello")) {
					defaults_wrong++;
				}
			}
		});
		go.store(true, std::memory_order_release);
		ClassDB::register_class<CdtTalkative>();
		for (int round = 0; round < ROUNDS; round++) {
			ClassDB::Locker::Lock lock(ClassDB::STATE_WRITE);
			print_line("printed under the lock");
			ClassDB::set_default_value("CdtTalkative", "round", round);
		}
		for (std::thread &thread : threads) {
			thread.join();
		}
	}
	remove_print_handler(&handler);

	EXPECT_EQ(counts.bound.load(), 1);
	EXPECT_EQ(counts.under_lock.load(), ROUNDS);
	EXPECT_EQ(counts.lookups_failed.load(), 0);
	EXPECT_EQ(defaults_wrong.load(), 0);
	EXPECT_EQ(ClassDB::get_property_default_value("CdtTalkative", "greeting"), Variant("hello"));
	EXPECT_EQ(ClassDB::get_property_default_value("CdtTalkative", "round"), Variant(ROUNDS - 1));
	EXPECT_EQ(err_held_report_count(), 0u);
	ClassDB::clear_default_values();
}

TEST(ClassDBThreads, EachThreadKeepsItsOwnLockState) {
	free_class_db_at_exit();
	ClassDB::register_class<Object>();
	ClassDB::Locker::Lock read(ClassDB::STATE_READ);
	// Another thread starts unlocked and may read alongside this one.
	ClassDB::LockState other_state = ClassDB::STATE_WRITE;
	bool other_found = false;
	std::thread other([&]() {
		other_state = ClassDB::Locker::get_thread_state();
		other_found = ClassDB::class_exists("Object");
	});
	other.join();
	EXPECT_EQ(other_state, ClassDB::STATE_UNLOCKED);
	EXPECT_TRUE(other_found);
	EXPECT_EQ(ClassDB::Locker::get_thread_state(), ClassDB::STATE_READ);
}

} // namespace
