// ObjectDB: id layout, slot reuse order, stale and forged ids, the validator wrap-around, the
// look-up range check, removal by remove_from_object_db, and the leak report at shutdown (run in
// a fresh child process, since it frees the table).

#include "core/object/object.h"
#include "core/string/print_string.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An object built with the reference-counted constructor form, without the rest of RefCounted.
class RefCountedFormProbe : public Object {
	ZCLASS(RefCountedFormProbe, Object);

public:
	// Object(true) is what puts bit 63 into the id and makes is_ref_counted() answer true. No
	// count is kept here, so the tests free this object with a plain memdelete.
	RefCountedFormProbe() :
			Object(true) {}
};

// A class name of its own lets the leak listing show that the derived class is printed, not
// Object.
class LeakyNamed : public Object {
	ZCLASS(LeakyNamed, Object);
};

using ObjectDBTest = ObjectLeakCheckTest;

TEST(ObjectDBFreshProcess, FirstObjectsTakeSlotsInOrderWithValidatorsFromOne) {
	// The child re-runs this test alone, so its table is untouched when the objects are made.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child ends with 0 when both ids match and 1 when they don't. The first id is validator 1
	// shifted left by 24 bits plus slot 0, which is 16777216. The second is bit 63, validator 2
	// shifted the same way (0x2000000) and slot 1. The bar in the text is escaped because the last
	// argument is a regular expression.
	EXPECT_EXIT(
			{
				if (ObjectDB::get_object_count() != 0) {
					// A separate exit code tells a table that was already in use apart from wrong
					// ids, which end with 1.
					std::_Exit(2);
				}
				Object *first = memnew(Object);
				Object *second = memnew(RefCountedFormProbe);
				const uint64_t first_id = uint64_t(first->get_instance_id());
				const uint64_t second_id = uint64_t(second->get_instance_id());
				const String text = first->get_class() + "|" + String(second->get_type_name());
				memdelete(second);
				memdelete(first);
				std::fprintf(stderr, "ids %llu %llx %s\n", (unsigned long long)first_id, (unsigned long long)second_id, text.utf8().get_data());
				std::fflush(stderr);
				// _Exit: the child ends here, without the run's tear-down.
				std::_Exit(first_id == 16777216ULL && second_id == 0x8000000002000001ULL ? 0 : 1);
			},
			testing::ExitedWithCode(0), "ids 16777216 8000000002000001 Object\\|RefCountedFormProbe");
}

TEST_F(ObjectDBTest, IdsLookUpTheirObjectsAndCarryTheReferenceCountedBit) {
	// Counts are compared with this starting value, so objects that already exist don't disturb
	// the test.
	const uint32_t before = ObjectDB::get_object_count();
	Object *plain = memnew(Object);
	RefCountedFormProbe *counted = memnew(RefCountedFormProbe);
	EXPECT_EQ(ObjectDB::get_object_count(), before + 2);

	EXPECT_FALSE(plain->get_instance_id().is_ref_counted());
	EXPECT_TRUE(counted->get_instance_id().is_ref_counted());
	EXPECT_TRUE(counted->is_ref_counted());
	EXPECT_NE(plain->get_instance_id().get_validator(), 0u);

	EXPECT_EQ(ObjectDB::get_instance(plain->get_instance_id()), plain);
	EXPECT_EQ(ObjectDB::get_instance(counted->get_instance_id()), counted);
	// Bit 63 plays no part in the look-up.
	const ObjectID without_bit(uint64_t(counted->get_instance_id()) & ~ObjectID::REF_COUNTED_BIT);
	EXPECT_EQ(ObjectDB::get_instance(without_bit), counted);
	// The null id names nothing (slot 0, validator 0 never matches a live object).
	EXPECT_EQ(ObjectDB::get_instance(ObjectID()), nullptr);

	// Typed look-up answers only for the right class.
	EXPECT_EQ(ObjectDB::get_instance<RefCountedFormProbe>(counted->get_instance_id()), counted);
	EXPECT_EQ(ObjectDB::get_instance<RefCountedFormProbe>(plain->get_instance_id()), nullptr);
	// Asking for the base class also succeeds, so the typed look-up goes by inheritance and not by
	// exact class.
	EXPECT_EQ(ObjectDB::get_instance<Object>(counted->get_instance_id()), counted);

	memdelete(counted);
	memdelete(plain);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST_F(ObjectDBTest, FreedSlotIsReusedWithNewValidatorAndOldIdGoesStale) {
	std::vector<Object *> objects;
	for (int i = 0; i < 8; i++) {
		objects.push_back(memnew(Object));
	}
	// The id is copied before the delete, because the object can't be asked for it afterwards.
	const ObjectID old_id = objects[5]->get_instance_id();
	memdelete(objects[5]);
	EXPECT_EQ(ObjectDB::get_instance(old_id), nullptr);

	Object *replacement = memnew(Object);
	// Putting the new object in the freed place keeps the vector full of live pointers for the
	// closing loop.
	objects[5] = replacement;
	EXPECT_EQ(replacement->get_instance_id().get_slot(), old_id.get_slot());
	EXPECT_NE(replacement->get_instance_id().get_validator(), old_id.get_validator());
	// The slot is occupied again at this point, so only the differing validator can keep the old
	// id from finding the replacement.
	EXPECT_EQ(ObjectDB::get_instance(old_id), nullptr);
	EXPECT_EQ(ObjectDB::get_instance(replacement->get_instance_id()), replacement);

	for (Object *object : objects) {
		memdelete(object);
	}
}

TEST_F(ObjectDBTest, SlotsAreReusedLastFreedFirst) {
	std::vector<Object *> objects;
	for (int i = 0; i < 8; i++) {
		objects.push_back(memnew(Object));
	}
	const uint32_t slot3 = objects[3]->get_instance_id().get_slot();
	const uint32_t slot7 = objects[7]->get_instance_id().get_slot();
	// Slot 3 is freed first and slot 7 second. Free slots come back like a stack, so the next
	// object gets slot7 and the one after it slot3, which is why the two expectations below are
	// crossed.
	memdelete(objects[3]);
	memdelete(objects[7]);

	objects[3] = memnew(Object);
	objects[7] = memnew(Object);
	EXPECT_EQ(objects[3]->get_instance_id().get_slot(), slot7);
	EXPECT_EQ(objects[7]->get_instance_id().get_slot(), slot3);

	for (Object *object : objects) {
		memdelete(object);
	}
}

TEST_F(ObjectDBTest, ValidatorWrapsToOneNeverZero) {
	// The next validator is one above the value set here. The three objects therefore get
	// VALIDATOR_MASK, then 1, then 2. Zero is skipped because validator 0 belongs to the null id.
	ObjectDB::_set_last_validator_for_test(ObjectID::VALIDATOR_MASK - 1);
	Object *at_top = memnew(Object);
	Object *wrapped = memnew(Object);
	Object *next = memnew(Object);
	EXPECT_EQ(at_top->get_instance_id().get_validator(), ObjectID::VALIDATOR_MASK);
	EXPECT_EQ(wrapped->get_instance_id().get_validator(), 1u);
	EXPECT_EQ(next->get_instance_id().get_validator(), 2u);
	EXPECT_EQ(ObjectDB::get_instance(at_top->get_instance_id()), at_top);
	EXPECT_EQ(ObjectDB::get_instance(wrapped->get_instance_id()), wrapped);
	memdelete(next);
	memdelete(wrapped);
	memdelete(at_top);
}

TEST_F(ObjectDBTest, ForgedValidatorLooksUpNullWithoutReport) {
	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	// This gives a validator that is neither zero nor the real one. A validator of 7 becomes 8,
	// and VALIDATOR_MASK becomes 0 + 1 = 1.
	const uint64_t other_validator = (id.get_validator() % ObjectID::VALIDATOR_MASK) + 1;
	const ObjectID forged((other_validator << ObjectID::SLOT_BITS) | id.get_slot());
	{
		// A mismatched validator is an ordinary result for an id kept too long, so the look-up
		// must stay silent. Only a slot outside the table is reported.
		ErrorCapture capture;
		EXPECT_EQ(ObjectDB::get_instance(forged), nullptr);
		EXPECT_TRUE(capture.errors.empty());
	}
	memdelete(object);
}

TEST_F(ObjectDBTest, SlotBeyondTableIsReportedAndNull) {
	ErrorCapture capture;
	// Validator 1 with every slot bit set names the highest slot an id can hold, far past what the
	// table has grown to in this run.
	const ObjectID beyond((uint64_t(1) << ObjectID::SLOT_BITS) | ObjectID::SLOT_MASK);
	EXPECT_EQ(ObjectDB::get_instance(beyond), nullptr);
	// ASSERT stops the test here, since the lines below index the first captured error.
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"slot >= slot_max\" is true. Returning: nullptr");
	EXPECT_EQ(capture.errors[0].function, "ObjectDB::get_instance");
}

TEST_F(ObjectDBTest, RemoveFromObjectDbHidesTheObjectAndDestructorSkipsRemoval) {
	const uint32_t before = ObjectDB::get_object_count();
	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	object->remove_from_object_db();
	// The object itself lives on until memdelete. It only loses its id, and its old id no longer
	// finds it.
	EXPECT_EQ(object->get_instance_id(), ObjectID());
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
	object->remove_from_object_db(); // Second call: nothing left to remove.
	EXPECT_EQ(ObjectDB::get_object_count(), before);

	// The slot it held is free again and goes to the next object.
	Object *next = memnew(Object);
	// Sharing the slot is what gives the delete below its meaning: if the destructor released the
	// slot a second time, `next` would vanish from the table.
	EXPECT_EQ(next->get_instance_id().get_slot(), id.get_slot());
	memdelete(object); // Must not unregister `next`.
	EXPECT_EQ(ObjectDB::get_instance(next->get_instance_id()), next);
	memdelete(next);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST_F(ObjectDBTest, VisitInstanceLockedSeesOnlyLiveObjects) {
	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	Object *seen = nullptr;
	// The lambda captures nothing and hands its result back through the userdata pointer, here the
	// address of `seen`.
	auto visit = [](Object *p_object, void *p_userdata) { *static_cast<Object **>(p_userdata) = p_object; };
	EXPECT_TRUE(ObjectDB::visit_instance_locked(id, visit, &seen));
	EXPECT_EQ(seen, object);
	memdelete(object);
	// Clearing `seen` first means a visitor call for the dead id would show up in the last check.
	seen = nullptr;
	EXPECT_FALSE(ObjectDB::visit_instance_locked(id, visit, &seen));
	EXPECT_EQ(seen, nullptr);
}

// ---- Leak report at shutdown. Each case runs in a child that leaks on purpose and then frees the
// table; the child writes what it captured to stderr, which the parent matches.

struct LeakCapture {
	std::string output;
	static void print_handler(void *p_userdata, const String &p_string, bool, bool) {
		static_cast<LeakCapture *>(p_userdata)->output += std::string(p_string.utf8().get_data()) + "\n";
	}
};

// Runs only in a death-test child and never returns. It leaks p_count objects, captures both the
// errors and the printed lines while cleanup() runs, and writes them to stderr. The leaked objects
// are still read after cleanup(), which frees the table but not the objects.
[[noreturn]] void leak_and_clean_up(int p_count, bool p_verbose) {
	std::vector<Object *> leaked;
	for (int i = 0; i < p_count; i++) {
		// The first leak is a plain object and the later ones carry bit 63, so a verbose listing
		// of two covers both forms of id.
		leaked.push_back(i == 0 ? static_cast<Object *>(memnew(LeakyNamed)) : static_cast<Object *>(memnew(RefCountedFormProbe)));
	}
	verbose_printing_enabled = p_verbose;
	LeakCapture capture;
	PrintHandlerRecord print_record;
	print_record.callback = LeakCapture::print_handler;
	print_record.userdata = &capture;
	add_print_handler(&print_record);
	{
		ErrorCapture errors;
		ObjectDB::cleanup();
		for (const CapturedError &error : errors.errors) {
			// Each error becomes one line of function, text and type between brackets, the shape
			// the parent's patterns expect.
			std::fprintf(stderr, "[%s|%s|%d]\n", error.function.c_str(), error.error.c_str(), int(error.type));
		}
	}
	remove_print_handler(&print_record);
	// The verbose listing names each leaked object by class and id, in slot order, then the hint.
	std::string expected;
	// Without verbose the expected text stays empty, so a single printed line is enough to make
	// the listing differ.
	if (p_verbose) {
		for (Object *object : leaked) {
			expected += "Leaked instance: " + std::string(String(object->get_type_name()).utf8().get_data()) + ":" + std::to_string(uint64_t(object->get_instance_id())) + "\n";
		}
		expected += "Hint: Leaked instances typically happen when nodes are removed from the scene tree (with `remove_child()`) but not freed (with `free()` or `queue_free()`).\n";
	}
	std::fprintf(stderr, "listing %s\n", capture.output == expected ? "as expected" : ("differs:\n" + capture.output).c_str());
	std::fflush(stderr);
	// _Exit skips static destructors and exit handlers, which would otherwise run after the table
	// has been freed.
	std::_Exit(0);
}

TEST(ObjectDBLeakReport, OneLeakedInstanceIsReportedInTheSingular) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The closing $ ties the match to the end of the output, so nothing may follow the listing
	// line.
	EXPECT_EXIT(leak_and_clean_up(1, false), testing::ExitedWithCode(0),
			"\\[ObjectDB::cleanup\\|1 ObjectDB instance was leaked at exit \\(run with `--verbose` for details\\)\\.\\|1\\]\nlisting as expected\n$");
}

TEST(ObjectDBLeakReport, SeveralLeakedInstancesAreReportedInThePluralAndListedWhenVerbose) {
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// With a count of two the wording changes to "instances were", and the listing must name the
	// LeakyNamed object before the RefCountedFormProbe.
	EXPECT_EXIT(leak_and_clean_up(2, true), testing::ExitedWithCode(0),
			"\\[ObjectDB::cleanup\\|2 ObjectDB instances were leaked at exit \\(run with `--verbose` for details\\)\\.\\|1\\]\nlisting as expected\n$");
}

} // namespace
