// UndoRedo: performing, undoing and redoing actions; merging by name and time; nested levels;
// the version counter and its signal; the history limit; objects handed to the history; and the
// reports of misuse.

#include "core/object/class_db.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/object/undo_redo.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fake clock in milliseconds. It is not reset between tests and only moves forward, so tests
// should rely on the gaps they add and not on its value.
uint64_t fake_now = 1000000;
uint64_t fake_ticks() {
	return fake_now;
}

// Records the operations run on it.
class UndoTarget : public Object {
	ZCLASS(UndoTarget, Object);

public:
	// Static, so all targets write into one list and the order of operations across objects can be
	// seen. It points at the fixture's vector and is null outside a test, when log() drops its
	// text.
	static std::vector<std::string> *journal;
	int value = 0;
	int version_signals = 0;

	void log(const String &p_what) {
		if (journal) {
			journal->push_back(std_string(p_what));
		}
	}
	// The setter writes to the journal too, so property operations appear in sequence with method
	// calls, for example "value 5" and then "done".
	void set_value(int p_value) {
		value = p_value;
		log("value " + itos(p_value));
	}
	int get_value() const { return value; }
	void on_version_changed() { version_signals++; }

protected:
	static void _bind_methods() {
		ClassDB::bind_method("log", &UndoTarget::log);
		ClassDB::bind_method("set_value", &UndoTarget::set_value);
		ClassDB::bind_method("get_value", &UndoTarget::get_value);
		ClassDB::bind_method("on_version_changed", &UndoTarget::on_version_changed);
		// Ties the property to set_value(), which is how a recorded property change ends up in the
		// journal.
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::INT, "value"), "set_value", "get_value");
	}
};
std::vector<std::string> *UndoTarget::journal = nullptr;

// Counts its deletions, so tests can see when the history lets go of it.
class Handed : public Object {
	ZCLASS(Handed, Object);

public:
	// Static because it is read after the object is gone. SetUp() resets it, as it would otherwise
	// carry over between tests.
	static int deleted;
	~Handed() override { deleted++; }
};
int Handed::deleted = 0;

class HandedCounted : public RefCounted {
	ZCLASS(HandedCounted, RefCounted);

public:
	// Goes up only when the last reference is dropped, which lets a test tell releasing an object
	// from deleting it.
	static int deleted;
	~HandedCounted() override { deleted++; }
};
int HandedCounted::deleted = 0;

// A valid callable whose target object is absent (as a static method's is).
class ObjectlessCallable : public CallableCustom {
public:
	static int runs;
	static bool same(const CallableCustom *p_a, const CallableCustom *p_b) { return p_a == p_b; }
	uint32_t hash() const override { return 3; }
	String get_text() const override { return "objectless"; }
	CompareEqualFunc get_equal_function() const override { return same; }
	CompareLessFunc get_less_function() const override { return same; }
	// Valid but with an empty object ID: it passes the validity check when it is added, yet gives
	// the history no object to run it on.
	bool is_valid() const override { return true; }
	ObjectID get_object_id() const override { return ObjectID(); }
	void call(const Variant **, int, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		// Counts real calls, so a test can show that none took place.
		runs++;
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};
int ObjectlessCallable::runs = 0;

class UndoRedoTest : public ObjectLeakCheckTest {
protected:
	std::vector<std::string> journal;
	UndoRedo *ur = nullptr;
	UndoTarget *target = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		UndoTarget::journal = &journal;
		// Replaces the clock, so that tests of the merge window can set exact gaps instead of
		// sleeping.
		UndoRedo::_set_ticks_msec_source_for_test(&fake_ticks);
		Handed::deleted = 0;
		HandedCounted::deleted = 0;
		ur = memnew(UndoRedo);
		target = memnew(UndoTarget);
	}
	void TearDown() override {
		// Null when a test has already destroyed the history itself.
		if (ur) {
			memdelete(ur);
		}
		// Deleted after the history, whose recorded operations may still refer to it.
		memdelete(target);
		UndoRedo::_set_ticks_msec_source_for_test(nullptr);
		// The vector goes away with the fixture, so the static pointer must not outlive it.
		UndoTarget::journal = nullptr;
		ObjectLeakCheckTest::TearDown();
	}

	// Binds the text as the argument of "log", so the history can call the result without
	// arguments and it still writes p_what.
	Callable log_call(const char *p_what) {
		const Variant what = p_what;
		const Variant *args[] = { &what };
		return Callable(target, "log").bindp(args, 1);
	}
	// One action: do logs "do <tag>", undo logs "undo <tag>".
	void action(const char *p_name, const char *p_tag, UndoRedo::MergeMode p_mode = UndoRedo::MERGE_DISABLE, bool p_reverse = false, bool p_execute = true) {
		// Records one do operation and two undo operations, numbered so that their order shows.
		// Tag "a" gives "do a", "undo a1" and "undo a2".
		ur->create_action(p_name, p_mode, p_reverse);
		ur->add_do_method(log_call((std::string("do ") + p_tag).c_str()));
		ur->add_undo_method(log_call((std::string("undo ") + p_tag + "1").c_str()));
		ur->add_undo_method(log_call((std::string("undo ") + p_tag + "2").c_str()));
		ur->commit_action(p_execute);
	}
};

TEST_F(UndoRedoTest, CommitUndoRedoAndTheVersion) {
	// A new history starts at version 1, not 0.
	EXPECT_EQ(ur->get_version(), 1u);
	EXPECT_FALSE(ur->has_undo());
	EXPECT_FALSE(ur->has_redo());

	ur->create_action("Set value");
	ur->add_do_property(target, "value", 5);
	ur->add_do_method(log_call("done"));
	ur->add_undo_property(target, "value", 0);
	ur->add_undo_method(log_call("undone"));
	// Adding operations runs nothing; they run at the commit, in the order in which they were
	// added.
	EXPECT_TRUE(journal.empty());
	ur->commit_action();
	EXPECT_EQ(journal, (std::vector<std::string>{ "value 5", "done" }));
	EXPECT_EQ(ur->get_version(), 2u);
	EXPECT_EQ(ur->get_history_count(), 1);
	EXPECT_EQ(ur->get_current_action(), 0);
	EXPECT_EQ(std_string(ur->get_current_action_name()), "Set value");
	EXPECT_EQ(std_string(ur->get_action_name(0)), "Set value");
	EXPECT_TRUE(ur->has_undo());
	EXPECT_FALSE(ur->has_redo());

	journal.clear();
	EXPECT_TRUE(ur->undo());
	EXPECT_EQ(journal, (std::vector<std::string>{ "value 0", "undone" }));
	// Undo takes the version back to 1 and redo raises it to 2 again. The number stands for a
	// state in the history, not for how often something changed.
	EXPECT_EQ(ur->get_version(), 1u);
	// -1 means that no action is applied, and the name is then empty.
	EXPECT_EQ(ur->get_current_action(), -1);
	EXPECT_EQ(std_string(ur->get_current_action_name()), "");
	EXPECT_TRUE(ur->has_redo());

	journal.clear();
	EXPECT_TRUE(ur->redo());
	EXPECT_EQ(journal, (std::vector<std::string>{ "value 5", "done" }));
	EXPECT_EQ(ur->get_version(), 2u);

	ur->clear_history();
	// Clearing raises the version by default, from 2 to 3. Passing false clears without touching
	// it.
	EXPECT_EQ(ur->get_version(), 3u);
	EXPECT_EQ(ur->get_history_count(), 0);
	ur->clear_history(false);
	EXPECT_EQ(ur->get_version(), 3u);
}

TEST_F(UndoRedoTest, NothingToUndoOrRedoReturnsFalseQuietly) {
	// Covers the whole test: an empty history, a redo at the newest action and an undo before the
	// oldest one return false without reporting an error.
	ErrorCapture capture;
	EXPECT_FALSE(ur->undo());
	EXPECT_FALSE(ur->redo());
	action("A", "a");
	EXPECT_FALSE(ur->redo());
	EXPECT_TRUE(ur->undo());
	EXPECT_FALSE(ur->undo());
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(UndoRedoTest, CommitWithoutExecuteOnlyRecords) {
	action("A", "a", UndoRedo::MERGE_DISABLE, false, false);
	EXPECT_TRUE(journal.empty());
	// The action counts as done although nothing ran, so the version moves on as in a normal
	// commit.
	EXPECT_EQ(ur->get_version(), 2u);
	EXPECT_TRUE(ur->undo());
	EXPECT_TRUE(ur->redo());
	// "do a" appears once, from the redo, and comes after the undo lines. The commit itself wrote
	// nothing.
	EXPECT_EQ(journal, (std::vector<std::string>{ "undo a1", "undo a2", "do a" }));
}

TEST_F(UndoRedoTest, UndoInReverseRunsUndoOperationsBackwards) {
	action("A", "a", UndoRedo::MERGE_DISABLE, true);
	journal.clear();
	ur->undo();
	EXPECT_EQ(journal, (std::vector<std::string>{ "undo a2", "undo a1" }));
}

TEST_F(UndoRedoTest, NestedActionsFormOneEntry) {
	ur->create_action("Outer");
	ur->add_do_method(log_call("outer"));
	// Opened while "Outer" is still open, so it starts no entry of its own. Its operations join
	// the outer ones, and its name is not kept.
	ur->create_action("Inner");
	ur->add_do_method(log_call("inner"));
	EXPECT_FALSE(ur->is_committing_action());
	ur->commit_action();
	EXPECT_TRUE(journal.empty()) << "The inner commit performs nothing.";
	// Only the commit that closes the outermost level runs the operations, and it runs those of
	// both levels.
	ur->commit_action();
	EXPECT_EQ(journal, (std::vector<std::string>{ "outer", "inner" }));
	EXPECT_EQ(ur->get_history_count(), 1);
	EXPECT_EQ(std_string(ur->get_action_name(0)), "Outer");
}

TEST_F(UndoRedoTest, MergeRulesByModeNameFlagAndTime) {
	struct Case {
		const char *what;
		UndoRedo::MergeMode mode;
		const char *second_name;
		bool second_reverse;
		// Milliseconds added to the fake clock between the two actions. The clock stands still
		// otherwise, so this is the exact gap.
		uint64_t gap_ms;
		// Expected number of history entries: 1 if the second action was merged into the first, 2
		// if it was not.
		int entries;
		// The same in every row: merged or not, the do operation of the second action runs at its
		// commit.
		std::vector<std::string> commits;
		// What one undo writes. With MERGE_ALL it covers both actions, with MERGE_ENDS only the
		// undo operations of the first, which lead back to the state before both. Without a merge
		// it covers just the second.
		std::vector<std::string> first_undo;
	};
	// The window is shorter than 800 ms: a gap of 799 still merges and a gap of 800 does not. In
	// the "other flag" row the second action stays separate and is undone in reverse, b2 before
	// b1.
	const std::vector<Case> cases = {
		{ "merge all", UndoRedo::MERGE_ALL, "A", false, 100, 1, { "do a", "do b" }, { "undo a1", "undo a2", "undo b1", "undo b2" } },
		{ "merge ends", UndoRedo::MERGE_ENDS, "A", false, 100, 1, { "do a", "do b" }, { "undo a1", "undo a2" } },
		{ "just inside", UndoRedo::MERGE_ALL, "A", false, 799, 1, { "do a", "do b" }, { "undo a1", "undo a2", "undo b1", "undo b2" } },
		{ "window over", UndoRedo::MERGE_ALL, "A", false, 800, 2, { "do a", "do b" }, { "undo b1", "undo b2" } },
		{ "other name", UndoRedo::MERGE_ALL, "B", false, 100, 2, { "do a", "do b" }, { "undo b1", "undo b2" } },
		{ "other flag", UndoRedo::MERGE_ALL, "A", true, 100, 2, { "do a", "do b" }, { "undo b2", "undo b1" } },
		{ "disabled", UndoRedo::MERGE_DISABLE, "A", false, 100, 2, { "do a", "do b" }, { "undo b1", "undo b2" } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Removes the entries of the previous row, so that the first action has nothing to merge
		// with.
		ur->clear_history();
		journal.clear();
		action("A", "a", c.mode);
		fake_now += c.gap_ms;
		action(c.second_name, "b", c.mode, c.second_reverse);
		EXPECT_EQ(journal, c.commits);
		EXPECT_EQ(ur->get_history_count(), c.entries);
		journal.clear();
		ur->undo();
		EXPECT_EQ(journal, c.first_undo);
		// Moves the clock well past the merge window before the next row starts.
		fake_now += 10000;
	}
}

TEST_F(UndoRedoTest, MergedActionRedoesAndUndoesAsOneStep) {
	// MERGE_ALL: redo runs every do operation; reversed undo runs all undo operations backwards.
	action("A", "a", UndoRedo::MERGE_ALL, true);
	fake_now += 50;
	action("A", "b", UndoRedo::MERGE_ALL, true);
	journal.clear();
	ur->undo();
	// The merged entry recorded a1, a2, b1, b2, and undo runs that whole list backwards, not just
	// each action's part.
	EXPECT_EQ(journal, (std::vector<std::string>{ "undo b2", "undo b1", "undo a2", "undo a1" }));
	journal.clear();
	ur->redo();
	EXPECT_EQ(journal, (std::vector<std::string>{ "do a", "do b" }));

	// MERGE_ENDS: redo only reaches the last action's state.
	ur->clear_history();
	// Puts the second half of the test outside the merge window of the first.
	fake_now += 10000;
	action("E", "a", UndoRedo::MERGE_ENDS);
	fake_now += 50;
	action("E", "b", UndoRedo::MERGE_ENDS);
	ur->undo();
	journal.clear();
	ur->redo();
	// The second action's do operation has replaced "do a", so redo goes straight to the end
	// state.
	EXPECT_EQ(journal, (std::vector<std::string>{ "do b" }));
}

TEST_F(UndoRedoTest, ForceKeepRecordsUndoOperationsDuringMergeEnds) {
	action("E", "a", UndoRedo::MERGE_ENDS);
	fake_now += 50;
	ur->create_action("E", UndoRedo::MERGE_ENDS);
	ur->add_do_method(log_call("do b"));
	// In a MERGE_ENDS merge the later action's undo operations are dropped, because the first
	// action's already lead back to the start.
	ur->add_undo_method(log_call("ignored"));
	// Operations added between this call and its end are kept in spite of that rule; the rule
	// applies again afterwards.
	ur->start_force_keep_in_merge_ends();
	ur->add_undo_method(log_call("kept"));
	ur->end_force_keep_in_merge_ends();
	ur->add_undo_property(target, "value", 1); // Ignored again.
	ur->commit_action();
	journal.clear();
	ur->undo();
	// The kept operation is appended after those of the first action.
	EXPECT_EQ(journal, (std::vector<std::string>{ "undo a1", "undo a2", "kept" }));
}

TEST_F(UndoRedoTest, MergedCommitSignalsButKeepsTheVersion) {
	ur->connect("version_changed", Callable(target, "on_version_changed"));
	action("A", "a", UndoRedo::MERGE_ALL);
	EXPECT_EQ(ur->get_version(), 2u);
	EXPECT_EQ(target->version_signals, 1);
	fake_now += 10;
	action("A", "b", UndoRedo::MERGE_ALL);
	// The merge adds no entry, so the version stays at 2. The signal is still sent, so a listener
	// cannot take it to mean that the number has changed.
	EXPECT_EQ(ur->get_version(), 2u);
	EXPECT_EQ(target->version_signals, 2);
	ur->undo();
	EXPECT_EQ(ur->get_version(), 1u);
	EXPECT_EQ(target->version_signals, 3);
	ur->clear_history();
	EXPECT_EQ(target->version_signals, 4);
	ur->disconnect("version_changed", Callable(target, "on_version_changed"));
}

TEST_F(UndoRedoTest, HistoryLimitDropsOldestAndItsUndoReferences) {
	ur->set_max_steps(3);
	EXPECT_EQ(ur->get_max_steps(), 3);
	// Nothing but the history will delete this object, so the counter shows exactly when it is let
	// go.
	Handed *removed = memnew(Handed);
	ur->create_action("Remove");
	ur->add_undo_reference(removed);
	ur->commit_action();
	action("B", "b");
	action("C", "c");
	// Remove, B and C fill the three steps, so nothing has been dropped yet.
	EXPECT_EQ(Handed::deleted, 0);
	// The fourth action pushes out "Remove". It can no longer be undone, so the object kept for
	// its undo is deleted.
	action("D", "d");
	EXPECT_EQ(Handed::deleted, 1) << "The dropped action could have brought the object back.";
	EXPECT_EQ(ur->get_history_count(), 3);
	// The remaining entries B, C and D are renumbered 0 to 2, so an action index does not stay
	// valid once the limit drops entries.
	EXPECT_EQ(ur->get_current_action(), 2);
	EXPECT_EQ(std_string(ur->get_action_name(0)), "B");
}

TEST_F(UndoRedoTest, NewActionAfterUndoDiscardsDoReferences) {
	Handed *created = memnew(Handed);
	Ref<HandedCounted> counted;
	counted.instantiate();
	ur->create_action("Create");
	ur->add_do_reference(created);
	ur->add_do_reference(counted.ptr());
	ur->commit_action();
	ur->undo();
	// One reference is held by the test and one by the history. Undoing gives up neither, because
	// a redo may still need the object.
	EXPECT_EQ(counted->get_reference_count(), 2);
	// A new action after an undo discards the undone one. Its plain object is deleted, while the
	// counted one loses only the history's reference and goes from 2 to 1.
	action("Other", "o");
	EXPECT_EQ(Handed::deleted, 1);
	EXPECT_EQ(HandedCounted::deleted, 0) << "A reference-counted object is only released.";
	EXPECT_EQ(counted->get_reference_count(), 1);
	EXPECT_EQ(ur->get_history_count(), 1);
	// Drops the last reference, and only now is the object destroyed.
	counted.unref();
	EXPECT_EQ(HandedCounted::deleted, 1);
}

TEST_F(UndoRedoTest, DestructionReleasesUndoReferences) {
	Handed *removed = memnew(Handed);
	ur->create_action("Remove");
	ur->add_undo_reference(removed);
	ur->commit_action();
	memdelete(ur);
	// Tells TearDown() that the history is already gone, so it is not deleted twice.
	ur = nullptr;
	EXPECT_EQ(Handed::deleted, 1);
}

TEST_F(UndoRedoTest, DestructionWithAnOpenActionKeepsUnreferencedObjects) {
	Handed *removed = memnew(Handed);
	// Taken while the object is known to be alive, so the check below can look it up without
	// relying on the pointer alone.
	const ObjectID removed_id = removed->get_instance_id();
	ur->create_action("Open");
	ur->add_undo_reference(removed);
	{
		ErrorCapture capture;
		memdelete(ur);
		ur = nullptr;
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"action_level > 0\" is true.");
		// The destructor clears the history through clear_history(), which refuses while an action
		// is open. The object held by the open action is therefore left alone.
		EXPECT_EQ(capture.errors[0].function, "UndoRedo::clear_history");
	}
	EXPECT_EQ(Handed::deleted, 0);
	ASSERT_EQ(ObjectDB::get_instance(removed_id), removed);
	// The history did not delete the object, so the test has to.
	memdelete(removed);
}

TEST_F(UndoRedoTest, FreedTargetsAndObjectlessCallablesAreSkipped) {
	UndoTarget *other = memnew(UndoTarget);
	ObjectlessCallable::runs = 0;
	ur->create_action("A");
	// Binds nothing, so a real call would lack its argument and be reported. The empty error list
	// below therefore also shows that the call was skipped.
	ur->add_do_method(Callable(other, "set_value").bindp(nullptr, 0));
	ur->add_do_property(other, "value", 3);
	ur->add_do_method(Callable(memnew(ObjectlessCallable)));
	ur->add_do_method(log_call("still runs"));
	// Commits without running and then undoes, so that the do operations first run in the redo,
	// after their target has been deleted.
	ur->commit_action(false);
	ur->undo();
	memdelete(other);
	ErrorCapture capture;
	// Redo still returns true and reports nothing, although three of the four operations have no
	// object to run on.
	EXPECT_TRUE(ur->redo());
	EXPECT_TRUE(capture.errors.empty());
	EXPECT_EQ(journal, (std::vector<std::string>{ "still runs" }));
	EXPECT_EQ(ObjectlessCallable::runs, 0) << "Recorded, but without a target it never runs.";
}

TEST_F(UndoRedoTest, FailingMethodIsReportedAndTheRestRuns) {
	ur->create_action("A");
	// Valid when added, since the object and method exist; the missing argument only shows when
	// the call is made at commit.
	ur->add_do_method(Callable(target, "log")); // Missing its argument.
	ur->add_do_method(log_call("after"));
	ErrorCapture capture;
	ur->commit_action();
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "UndoRedo::_process_operation_list");
	// rfind() with position 0 finds the text only at the start, so this checks the prefix and
	// leaves the rest of the message open.
	EXPECT_EQ(capture.errors[0].error.rfind("Error calling UndoRedo method operation 'log': ", 0), 0u) << capture.errors[0].error;
	// A failed call does not end the list: the next operation still runs.
	EXPECT_EQ(journal, (std::vector<std::string>{ "after" }));
}

TEST_F(UndoRedoTest, MisuseIsReportedAndRecordsNothing) {
	struct Case {
		const char *what;
		// A plain function pointer, which a lambda can become only if it captures nothing. That is
		// why the history and target are passed in.
		void (*run)(UndoRedo *, UndoTarget *);
		const char *error;
		const char *function;
	};
	// No action is open in any row. The invalid callable and the null object are still reported as
	// such, so the arguments are checked before the open action is.
	const Case cases[] = {
		{ "invalid callable", [](UndoRedo *u, UndoTarget *) { u->add_do_method(Callable()); }, "Condition \"!p_callable.is_valid()\" is true.", "UndoRedo::add_do_method" },
		{ "no action: do method", [](UndoRedo *u, UndoTarget *t) { u->add_do_method(Callable(t, "get_value")); }, "Condition \"action_level <= 0\" is true.", "UndoRedo::add_do_method" },
		{ "no action: undo property", [](UndoRedo *u, UndoTarget *t) { u->add_undo_property(t, "value", 1); }, "Condition \"action_level <= 0\" is true.", "UndoRedo::add_undo_property" },
		{ "no action: reference", [](UndoRedo *u, UndoTarget *t) { u->add_do_reference(t); }, "Condition \"action_level <= 0\" is true.", "UndoRedo::add_do_reference" },
		{ "null object", [](UndoRedo *u, UndoTarget *) { u->add_do_property(nullptr, "value", 1); }, "Parameter \"p_object\" is null.", "UndoRedo::add_do_property" },
		{ "commit without action", [](UndoRedo *u, UndoTarget *) { u->commit_action(); }, "Condition \"action_level <= 0\" is true.", "UndoRedo::commit_action" },
		{ "force keep without action", [](UndoRedo *u, UndoTarget *) { u->start_force_keep_in_merge_ends(); }, "Condition \"action_level <= 0\" is true.", "UndoRedo::start_force_keep_in_merge_ends" },
		{ "name out of range", [](UndoRedo *u, UndoTarget *) { u->get_action_name(0); }, "Index p_id = 0 is out of bounds (actions.size() = 0).", "UndoRedo::get_action_name" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorCapture capture;
		c.run(ur, target);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
		EXPECT_EQ(capture.errors[0].function, c.function);
	}
	// The refused calls left no entry and did not move the version from its start value of 1.
	EXPECT_EQ(ur->get_history_count(), 0);
	EXPECT_EQ(ur->get_version(), 1u);
}

TEST_F(UndoRedoTest, HistoryQueriesRefuseWhileAnActionIsOpen) {
	// With one finished action the normal answers would be 1, 0 and "Done", so the fallback values
	// expected below cannot be mistaken for them.
	action("Done", "d");
	ur->create_action("Open");
	struct Case {
		const char *what;
		// Returns true if the refused call gave its fallback value. clear_history() returns
		// nothing, so its row always returns true and only the error is checked.
		bool (*run)(UndoRedo *);
		const char *error;
	};
	const Case cases[] = {
		{ "history count", [](UndoRedo *u) { return u->get_history_count() == -1; }, "Condition \"action_level > 0\" is true. Returning: -1" },
		{ "current action", [](UndoRedo *u) { return u->get_current_action() == -1; }, "Condition \"action_level > 0\" is true. Returning: -1" },
		{ "current name", [](UndoRedo *u) { return u->get_current_action_name().is_empty(); }, "Condition \"action_level > 0\" is true. Returning: \"\"" },
		{ "undo", [](UndoRedo *u) { return !u->undo(); }, "Condition \"action_level > 0\" is true. Returning: false" },
		{ "redo", [](UndoRedo *u) { return !u->redo(); }, "Condition \"action_level > 0\" is true. Returning: false" },
		{ "clear", [](UndoRedo *u) { u->clear_history(); return true; }, "Condition \"action_level > 0\" is true." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorCapture capture;
		EXPECT_TRUE(c.run(ur));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, c.error);
	}
	// The refused calls did not disturb the open action: it can still be committed and becomes the
	// second entry.
	ur->commit_action();
	EXPECT_EQ(ur->get_history_count(), 2);
}

TEST_F(UndoRedoTest, MethodOnAFreedObjectIsRefusedWhenAdded) {
	// A method callable of a freed object is no longer valid.
	UndoTarget *other = memnew(UndoTarget);
	// Made while the object is alive and invalid once it is deleted. It is therefore refused when
	// added, unlike a target freed after adding, which is skipped at run time.
	Callable gone(other, "log");
	memdelete(other);
	ur->create_action("A");
	ErrorCapture capture;
	ur->add_do_method(gone);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!p_callable.is_valid()\" is true.");
	// Closes the action, though it is empty. Left open, it would make the history report an error
	// when TearDown() destroys it.
	ur->commit_action();
}

TEST_F(UndoRedoTest, ScriptFacingRegistration) {
	const StringName cls = UndoRedo::get_class_static();
	// These are the names by which scripts reach the methods, so renaming a binding breaks callers
	// that the compiler cannot point out.
	for (const char *method : { "create_action", "commit_action", "is_committing_action", "add_do_method", "add_undo_method", "add_do_property", "add_undo_property", "add_do_reference", "add_undo_reference", "start_force_keep_in_merge_ends", "end_force_keep_in_merge_ends", "get_history_count", "get_current_action", "get_action_name", "clear_history", "get_current_action_name", "has_undo", "has_redo", "get_version", "set_max_steps", "get_max_steps", "redo", "undo" }) {
		EXPECT_TRUE(ClassDB::has_method(cls, method)) << method;
	}
	EXPECT_TRUE(ClassDB::has_signal(cls, "version_changed"));
	PropertyInfo info;
	ASSERT_TRUE(ClassDB::get_property_info(cls, "max_steps", &info));
	EXPECT_EQ(info.type, Variant::INT);
	EXPECT_EQ(info.hint, PROPERTY_HINT_RANGE);
	// A range from 0 to 50 in steps of 1, where "or_greater" allows values above 50 as well.
	EXPECT_EQ(std_string(info.hint_string), "0,50,1,or_greater");
	const std::pair<const char *, int> constants[] = { { "MERGE_DISABLE", 0 }, { "MERGE_ENDS", 1 }, { "MERGE_ALL", 2 } };
	for (const auto &[name, value] : constants) {
		bool found = false;
		// The flag is needed because MERGE_DISABLE is 0, so the value alone could not prove that
		// the constant exists.
		EXPECT_EQ(ClassDB::get_integer_constant(cls, name, &found), value);
		EXPECT_TRUE(found);
		EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, name), StringName("MergeMode"));
	}
	// Through the class database, with the bound defaults.
	Callable::CallError error;
	const Variant name = "Scripted";
	const Variant *args[] = { &name };
	// Passes only the name. The merge mode and the reverse flag have to come from the bound
	// defaults, or the call would fail for lack of arguments.
	ur->callp("create_action", args, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ur->callp("commit_action", nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ur->get_history_count(), 1);
	EXPECT_EQ(ur->get("max_steps"), Variant(0));
}

// A class derived from UndoRedo is still saved under the type name "UndoRedo"; other objects are
// saved under their own class name.
class HistoryWithNotes : public UndoRedo {
	ZCLASS(HistoryWithNotes, UndoRedo);
};

TEST_F(UndoRedoTest, SavedUnderTheTypeNameUndoRedo) {
	HistoryWithNotes::initialize_class();
	HistoryWithNotes *derived = memnew(HistoryWithNotes);
	Object *plain = memnew(Object);
	// The object still reports its real class; only the name used for saving is the one taken over
	// from UndoRedo.
	EXPECT_EQ(derived->get_class(), "HistoryWithNotes");
	EXPECT_EQ(derived->get_save_type_name(), "UndoRedo");
	EXPECT_EQ(ur->get_save_type_name(), "UndoRedo");
	EXPECT_EQ(plain->get_save_type_name(), "Object");
	// The fixture deletes only ur and target, so objects made inside a test are the test's to
	// delete.
	memdelete(plain);
	memdelete(derived);
}

} // namespace
