// QZType on its own: initialisation and inheritance of the tables, the mutable window, constants,
// enumerations and signals with their refusals, and the shutdown release of static records.

#include "core/object/property_info.h"
#include "core/object/qztype.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// Builds QZType records, takes them through initialize() and then binds constants, enumerations
// and signals, reading the results back through the map getters. The getters' bool argument picks
// the view: false reads the merged tables with everything copied from the parent, true reads just
// the type's own entries. Refused calls are collected by ErrorCapture, and the tables are read
// again afterwards to show that they did not change. A parent has to be initialised and filled
// before its child's initialize(), because that call copies the parent's tables and freezes it.
// The release test works on the process-wide static pool, so it runs in a child process.
StringName sn(const char *p_text) {
	return StringName(p_text);
}

class TypeRecordTest : public ObjectLeakCheckTest {};

TEST_F(TypeRecordTest, ConstructionBuildsTheNameHierarchy) {
	QZType root(nullptr, sn("Root"));
	QZType child(&root, sn("Child"));
	QZType grandchild(&child, sn("Grandchild"));
	// The list starts with the type itself and ends with the root, so the direct parent's name is
	// at index 1.
	const Vector<StringName> &names = grandchild.get_name_hierarchy();
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(names[0], sn("Grandchild"));
	EXPECT_EQ(names[1], sn("Child"));
	EXPECT_EQ(names[2], sn("Root"));
	EXPECT_EQ(grandchild.get_super_type(), &child);
	EXPECT_EQ(grandchild.get_super_type_name(), sn("Child"));
	EXPECT_FALSE(root.get_super_type_name());
	EXPECT_EQ(root.get_init_state(), QZType::InitState::UNINITIALIZED);

	// The name passed in is taken over.
	StringName name = sn("Taken");
	// Comparing the new type's name alone would not tell a move from a copy. A constructor that
	// copied would leave name filled, and the next check would fail.
	QZType taken(nullptr, std::move(name));
	EXPECT_FALSE(name);
	EXPECT_EQ(taken.get_name(), sn("Taken"));
}

TEST_F(TypeRecordTest, InitialisingAChildFreezesTheParentAndCopiesItsTables) {
	QZType parent(nullptr, sn("Parent"));
	parent.initialize();
	parent.bind_integer_constant(sn("Parent.Mode"), sn("MODE_A"), 1, false);
	parent.bind_integer_constant(StringName(), sn("LOOSE"), 7, false);
	parent.add_signal(MethodInfo("changed"));

	QZType child(&parent, sn("Child"));
	child.initialize();
	// Initialising the child moves the parent from MUTABLE to IMMUTABLE. From here on the parent
	// refuses bindings, so the tables copied into the child cannot fall behind it.
	EXPECT_EQ(parent.get_init_state(), QZType::InitState::IMMUTABLE);
	EXPECT_EQ(child.get_init_state(), QZType::InitState::MUTABLE);
	EXPECT_TRUE(child.get_constant_map(false).has(sn("MODE_A")));
	EXPECT_TRUE(child.get_constant_map(false).has(sn("LOOSE")));
	EXPECT_FALSE(child.get_constant_map(true).has(sn("LOOSE")));
	EXPECT_TRUE(child.get_signal_map(false).has(sn("changed")));
	EXPECT_EQ(child.get_signal_map(true).size(), 0u);
	// Both maps hold Enum pointers, and the pointers are equal: an inherited enumeration is shared
	// with the parent and not duplicated. "Parent.Mode" was filed as "Mode", so that is the key on
	// both sides.
	EXPECT_EQ(child.get_enum_map(false).get(sn("Mode")), parent.get_enum_map(true).get(sn("Mode")));

	ErrorCapture capture;
	parent.bind_integer_constant(StringName(), sn("LATE"), 1, false);
	parent.add_signal(MethodInfo("late"));
	// This third error comes from the child, not the parent: initialize() accepts UNINITIALIZED
	// alone, and the child is already MUTABLE.
	child.initialize();
	ASSERT_EQ(capture.errors.size(), 3u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"init_state != InitState::MUTABLE\" is true.");
	EXPECT_EQ(capture.errors[0].function, "QZType::bind_integer_constant");
	EXPECT_EQ(capture.errors[1].error, "Condition \"init_state != InitState::MUTABLE\" is true.");
	EXPECT_EQ(capture.errors[1].function, "QZType::add_signal");
	EXPECT_EQ(capture.errors[2].error, "Condition \"init_state != InitState::UNINITIALIZED\" is true.");
	EXPECT_EQ(capture.errors[2].function, "QZType::initialize");
	EXPECT_FALSE(parent.get_constant_map(false).has(sn("LATE")));
	EXPECT_FALSE(parent.get_signal_map(false).has(sn("late")));
}

// A child's initialize() does not demand an initialised parent. It sets the parent to IMMUTABLE
// from whatever state it is in, here UNINITIALIZED, so the parent skips the MUTABLE state that
// bindings need and its own initialize() is refused.
TEST_F(TypeRecordTest, ChildInitialisedBeforeParentLeavesTheParentUnableToInitialise) {
	QZType parent(nullptr, sn("Parent"));
	QZType child(&parent, sn("Child"));
	child.initialize();
	EXPECT_EQ(parent.get_init_state(), QZType::InitState::IMMUTABLE);
	ErrorCapture capture;
	parent.initialize();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"init_state != InitState::UNINITIALIZED\" is true.");
	EXPECT_EQ(parent.get_init_state(), QZType::InitState::IMMUTABLE);
}

TEST_F(TypeRecordTest, ConstantsMayShadowAncestorsButNotThemselves) {
	QZType parent(nullptr, sn("Parent"));
	parent.initialize();
	parent.bind_integer_constant(StringName(), sn("VALUE"), 1, false);
	QZType child(&parent, sn("Child"));
	child.initialize();
	// The duplicate check looks in self_constant_map, not in the merged table. The inherited 1 is
	// therefore no obstacle and is replaced by 2, while the later attempt with 3 finds the child's
	// own entry and is refused.
	child.bind_integer_constant(StringName(), sn("VALUE"), 2, false);
	EXPECT_EQ(child.get_constant_map(false).get(sn("VALUE")), 2);
	EXPECT_EQ(parent.get_constant_map(false).get(sn("VALUE")), 1);

	ErrorCapture capture;
	child.bind_integer_constant(StringName(), sn("VALUE"), 3, false);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"self_constant_map.has(p_name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Class 'Child' already has constant 'VALUE'.");
	EXPECT_EQ(child.get_constant_map(false).get(sn("VALUE")), 2);
}

TEST_F(TypeRecordTest, EnumerationsAreFiledUnderTheirShortNameAndOwnRecords) {
	QZType parent(nullptr, sn("Parent"));
	parent.initialize();
	parent.bind_integer_constant(sn("Parent.Flags"), sn("FLAG_A"), 1, true);
	QZType child(&parent, sn("Child"));
	child.initialize();

	// The key is the name an enumeration is filed under: the whole name if it has no dot,
	// otherwise its second dot-separated piece. "A.Middle.C" therefore gives "Middle" and not "C".
	struct Case {
		const char *enum_name;
		const char *key;
	};
	const Case cases[] = {
		{ "Plain", "Plain" },
		{ "Child.Dotted", "Dotted" },
		{ "A.Middle.C", "Middle" },
	};
	int64_t value = 10;
	for (const Case &c : cases) {
		// A repeated constant name would be refused, so the key is made part of it. The rounds
		// bind C_Plain as 10, C_Dotted as 11 and C_Middle as 12.
		child.bind_integer_constant(sn(c.enum_name), sn((std::string("C_") + c.key).c_str()), value++, false);
		const QZType::Enum *const *found = child.get_enum_map(true).getptr(sn(c.key));
		// getptr() answers null for an absent key, so this has to stop the test before found is
		// dereferenced.
		ASSERT_NE(found, nullptr) << c.enum_name;
		EXPECT_EQ((*found)->name, sn(c.key));
	}

	// Binding into an enumeration only the parent declares makes an own record with our values only.
	child.bind_integer_constant(sn("Child.Flags"), sn("FLAG_B"), 2, false);
	// The pointer is fetched once and kept. FLAG_C is bound later, and the checks through own then
	// show that it went into this same record and did not create another.
	const QZType::Enum *own = child.get_enum_map(false).get(sn("Flags"));
	EXPECT_NE(own, parent.get_enum_map(false).get(sn("Flags")));
	EXPECT_TRUE(own->values.has(sn("FLAG_B")));
	EXPECT_FALSE(own->values.has(sn("FLAG_A")));
	EXPECT_FALSE(own->is_bitfield);
	// The last binding decides the bitfield flag.
	child.bind_integer_constant(sn("Flags"), sn("FLAG_C"), 4, true);
	EXPECT_TRUE(own->is_bitfield);
	EXPECT_EQ(own->values.size(), 2u);
	EXPECT_TRUE(parent.get_enum_map(false).get(sn("Flags"))->is_bitfield);
	EXPECT_EQ(parent.get_enum_map(false).get(sn("Flags"))->values.size(), 1u);
}

TEST_F(TypeRecordTest, ConstantInTwoEnumerationsIsFoundInTheFirstInserted) {
	QZType type(nullptr, sn("Type"));
	type.initialize();
	type.bind_integer_constant(sn("First"), sn("SHARED"), 1, false);
	type.bind_integer_constant(sn("Second"), sn("OTHER"), 2, false);
	// Same constant name again is refused as a constant, so put it into the second enum by hand.
	QZType::Enum *second = type.get_enum_map(true).get(sn("Second"));
	// The map holds pointers, so this writes into the type's live record. SHARED now stands in
	// First as 1 and in Second as 5.
	second->values[sn("SHARED")] = 5;
	const QZType::Enum *found = type.get_integer_constant_enum(sn("SHARED"), false);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->name, sn("First"));
	EXPECT_EQ(type.get_integer_constant_enum(sn("MISSING"), false), nullptr);
	EXPECT_EQ(type.get_integer_constant_enum(sn("OTHER"), true)->name, sn("Second"));
}

TEST_F(TypeRecordTest, SignalNamesOfAncestorsAreRefused) {
	QZType parent(nullptr, sn("Parent"));
	parent.initialize();
	parent.add_signal(MethodInfo("ping"));
	QZType child(&parent, sn("Child"));
	child.initialize();
	ErrorCapture capture;
	// Unlike constants, signals are checked against the merged signal_map, which holds the
	// parent's ping since initialize(). A child cannot redeclare an inherited signal, whereas pong
	// is new and leaves one own entry and two in total.
	child.add_signal(MethodInfo("ping"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"signal_map.has(signal_name)\" is true.");
	EXPECT_EQ(capture.errors[0].message, "Class 'Child' already has signal 'ping'.");
	EXPECT_EQ(child.get_signal_map(true).size(), 0u);
	child.add_signal(MethodInfo("pong"));
	EXPECT_EQ(child.get_signal_map(true).size(), 1u);
	EXPECT_EQ(child.get_signal_map(false).size(), 2u);
}

TEST_F(TypeRecordTest, ConstantsAndSignalsAreRefusedOffTheMainThread) {
	QZType type(nullptr, sn("Type"));
	type.initialize();
	ErrorCapture capture;
	std::thread worker([&]() {
		type.bind_integer_constant(StringName(), sn("X"), 1, false);
		type.add_signal(MethodInfo("s"));
	});
	// The join has to come before the checks: it guarantees that both calls have finished and that
	// their effects are visible to this thread.
	worker.join();
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!Thread::is_main_thread()\" is true.");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!Thread::is_main_thread()\" is true.");
	EXPECT_FALSE(type.get_constant_map(false).has(sn("X")));
	EXPECT_EQ(type.get_signal_map(false).size(), 0u);
}

// Second names First as its parent, which gives the pool a dependent pair to release. The
// registered pointer is null by then, and that is what brings the warning. The child leaves
// through _Exit, so no static destructors run after the pool is gone.
TEST(TypeRecordRelease, PoolReleasesInOrderAndWarnsAboutClearedPointers) {
	// In this style the child runs the test binary anew up to this statement, so it does not
	// inherit the state that earlier tests left in the pool.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
			{
				static QZType::StaticSlot first_slot;
				static QZType::StaticSlot second_slot;
				QZType *first = QZType::create_static(first_slot, "First", nullptr);
				QZType::create_static(second_slot, "Second", [] { return first_slot.record; });
				QZType *cleared = nullptr;
				QZType::register_static_pointer(&cleared);
				ErrorCapture capture;
				QZType::release_static_pool();
				const bool released = first_slot.record == nullptr && second_slot.record == nullptr && first != nullptr;
				for (const CapturedError &error : capture.errors) {
					// EXPECT_EXIT sees just the exit code and stderr, so the captured errors are
					// printed for the pattern to match. The number after the bar is the error's
					// type.
					std::fprintf(stderr, "[%s|%d]\n", error.error.c_str(), int(error.type));
				}
				// A getter asked after the release creates nothing.
				const bool stays_null = QZType::create_static(first_slot, "First", nullptr) == nullptr;
				std::fprintf(stderr, "released %d %d\n", int(released), int(stays_null));
				std::fflush(stderr);
				std::_Exit(0);
			},
			testing::ExitedWithCode(0), "\\[QZType in autorelease pool was cleaned up before being auto-released\\. Ignoring\\.\\|1\\]\nreleased 1 1\n$");
}

} // namespace
