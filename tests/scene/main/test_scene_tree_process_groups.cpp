// Process groups: the order of groups by their owners' order (sub-thread groups of one order on
// the worker pool before the main-thread groups of that order), the thread that processes each
// node, deferred thread-group calls and thread-safe calls, and the calls of a dropped group.

#include "core/os/mutex.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"

#include <atomic>

namespace {

// A record of which node processed, in which order and on which kind of thread.
struct ProcessGroupTrace {
	// Guards sequence and entries, which nodes on different worker threads write during the same
	// pass.
	Mutex mutex;
	// Keeps counting when a test clears entries, so numbers are comparable within a pass but do
	// not restart at 0.
	int sequence = 0;
	struct Entry {
		std::string name;
		int sequence = 0;
		bool main_thread = false;
		Node *group_owner = nullptr;
	};
	std::vector<Entry> entries;
	// Returns the first entry with that name, or null. It takes no lock, so call it only after
	// process() has returned, and drop the pointer before entries changes.
	const Entry *find(const std::string &p_name) const {
		for (const Entry &entry : entries) {
			if (entry.name == p_name) {
				return &entry;
			}
		}
		return nullptr;
	}
};

// Records each process notification in a shared trace and counts calls of poke. The trace shows
// where and when a node ran; the counter shows whether a queued or direct call has been delivered
// yet.
class ProcessGroupProbe : public Node {
	ZCLASS(ProcessGroupProbe, Node);

public:
	ProcessGroupTrace *trace = nullptr;
	// Atomic because poke may be run by a worker thread as well as by the main thread.
	std::atomic<int> pokes{ 0 };

	void _notification(int p_what) {
		// Nodes without a trace stay silent, so a probe can be used for its counter alone.
		if (p_what == NOTIFICATION_PROCESS && trace) {
			MutexLock lock(trace->mutex);
			ProcessGroupTrace::Entry entry;
			entry.name = String(get_name()).utf8().get_data();
			// Taken under the lock, so the numbers are unique and give one total order across all
			// threads.
			entry.sequence = trace->sequence++;
			entry.main_thread = Thread::is_main_thread();
			// Has to be read inside the callback: it names the group owner being run at that
			// moment and is null again once the pass is over.
			entry.group_owner = Node::running_thread_group_owner;
			trace->entries.push_back(entry);
		}
	}
	void poke() { pokes++; }
	// Makes poke callable by name, which the deferred and thread-safe calls rely on.
	static void _bind_methods() { ClassDB::bind_method("poke", &ProcessGroupProbe::poke); }

	static ProcessGroupProbe *make(const char *p_name, ProcessGroupTrace *p_trace) {
		ProcessGroupProbe *node = memnew(ProcessGroupProbe);
		node->set_name(p_name);
		node->trace = p_trace;
		node->set_process(true);
		return node;
	}
};

// Builds a tree of group owners and probes, runs single passes with process() or
// physics_process(), and reads the result from the trace or the poke counters. No run loop is
// involved, so a queued call stays queued until a test starts the pass that should deliver it.
class SceneTreeProcessGroupsTest : public testing::Test {
protected:
	ProcessGroupTrace trace;
	SceneTree *tree = nullptr;

	void SetUp() override {
		// Registers the probe class before any test calls poke by name.
		ClassDB::register_class<ProcessGroupProbe>();
		tree = memnew(SceneTree);
		tree->initialize();
	}
	void TearDown() override {
		tree->finalize();
		memdelete(tree);
	}
	// A group owner holding one processing probe named after it.
	ProcessGroupProbe *owner(const char *p_name, Node::ProcessThreadGroup p_group, int p_order) {
		ProcessGroupProbe *node = ProcessGroupProbe::make(p_name, &trace);
		// Group and order are set before the node enters the tree, so it joins with its own group
		// from the start.
		node->set_process_thread_group(p_group);
		node->set_process_thread_group_order(p_order);
		tree->get_root()->add_child(node);
		return node;
	}
};

TEST_F(SceneTreeProcessGroupsTest, GroupsRunByOrderWithSubThreadsFirstInEachOrder) {
	ProcessGroupProbe *plain = ProcessGroupProbe::make("Plain", &trace);
	// Plain has no group of its own and runs in the default one. It is added first yet must still
	// run after the sub-thread groups of order 0.
	tree->get_root()->add_child(plain);
	ProcessGroupProbe *sub_a = owner("SubA", Node::PROCESS_THREAD_GROUP_SUB_THREAD, 0);
	ProcessGroupProbe *main_0 = owner("Main0", Node::PROCESS_THREAD_GROUP_MAIN_THREAD, 0);
	ProcessGroupProbe *sub_b = owner("SubB", Node::PROCESS_THREAD_GROUP_SUB_THREAD, 0);
	ProcessGroupProbe *sub_late = owner("SubLate", Node::PROCESS_THREAD_GROUP_SUB_THREAD, 1);
	ProcessGroupProbe *child = ProcessGroupProbe::make("ChildOfSubA", &trace);
	sub_a->add_child(child);

	tree->process(0.1);
	// Five nodes under the root plus ChildOfSubA.
	ASSERT_EQ(trace.entries.size(), 6u);
	const auto *e_sub_a = trace.find("SubA");
	const auto *e_sub_b = trace.find("SubB");
	const auto *e_child = trace.find("ChildOfSubA");
	const auto *e_main_0 = trace.find("Main0");
	const auto *e_plain = trace.find("Plain");
	const auto *e_late = trace.find("SubLate");
	EXPECT_FALSE(e_sub_a->main_thread);
	EXPECT_FALSE(e_sub_b->main_thread);
	EXPECT_FALSE(e_late->main_thread);
	EXPECT_EQ(e_child->group_owner, sub_a) << "a child runs in its owner's group";
	EXPECT_EQ(e_sub_b->group_owner, sub_b);
	EXPECT_TRUE(e_main_0->main_thread);
	EXPECT_TRUE(e_plain->main_thread);
	EXPECT_EQ(e_plain->group_owner, nullptr);
	// Order 0: both sub-thread groups before the main-thread ones; order 1 after all of them.
	for (const auto *sub : { e_sub_a, e_sub_b, e_child }) {
		EXPECT_LT(sub->sequence, e_main_0->sequence);
		EXPECT_LT(sub->sequence, e_plain->sequence);
	}
	// SubLate runs on a worker too, but its order 1 keeps it waiting until the main-thread groups
	// of order 0 are done.
	EXPECT_GT(e_late->sequence, e_main_0->sequence);
	EXPECT_GT(e_late->sequence, e_plain->sequence);
	EXPECT_EQ(Node::running_thread_group_owner, nullptr);

	trace.entries.clear();
	// In this mode every node is processed on the main thread and no group owner is set, whatever
	// group the nodes ask for.
	tree->set_single_threaded_scene(true);
	tree->process(0.1);
	ASSERT_EQ(trace.entries.size(), 6u);
	for (const auto &entry : trace.entries) {
		EXPECT_TRUE(entry.main_thread) << entry.name;
		EXPECT_EQ(entry.group_owner, nullptr) << entry.name;
	}
	(void)main_0;
	(void)sub_late;
}

TEST_F(SceneTreeProcessGroupsTest, ThreadGroupCallsWaitForTheirGroupAndThreadSafeCallsActNowWhenAllowed) {
	ProcessGroupProbe *sub = owner("Sub", Node::PROCESS_THREAD_GROUP_SUB_THREAD, 0);
	ProcessGroupProbe *plain = ProcessGroupProbe::make("Plain", &trace);
	tree->get_root()->add_child(plain);

	// Queued in the group of Sub, so the counter stays at 0 until that group runs.
	sub->call_deferred_thread_groupp("poke", nullptr, 0);
	EXPECT_EQ(sub->pokes, 0);
	plain->call_thread_safep("poke", nullptr, 0);
	EXPECT_EQ(plain->pokes, 1) << "the main thread may touch a node of the default group";
	sub->call_thread_safep("poke", nullptr, 0);
	EXPECT_EQ(sub->pokes, 1) << "the main thread outside any group run may touch every node";
	// Sub has had one direct call by now; the queued one brings the counter to 2.
	tree->process(0.1);
	EXPECT_EQ(sub->pokes, 2) << "delivered by the group's own run";

	// A node outside the tree belongs to no running group, so there is no queue for the call and
	// an error is reported instead.
	Node *outside = memnew(Node);
	ErrorCapture capture;
	outside->call_deferred_thread_groupp("poke", nullptr, 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_inside_tree()\" is true.");
	memdelete(outside);
}

TEST_F(SceneTreeProcessGroupsTest, ADroppedGroupStillDeliversItsQueuedCalls) {
	ProcessGroupProbe *owner_node = owner("Owner", Node::PROCESS_THREAD_GROUP_MAIN_THREAD, 0);
	// With processing off, the counter can only rise through the queued calls.
	owner_node->set_process(false);
	owner_node->call_deferred_thread_groupp("poke", nullptr, 0);
	owner_node->call_deferred_thread_groupp("poke", nullptr, 0);
	// The owner gives its group up before the group ever ran: the record is dropped at the next
	// pass, and its calls are delivered then rather than lost.
	owner_node->set_process_thread_group(Node::PROCESS_THREAD_GROUP_INHERIT);
	EXPECT_EQ(owner_node->pokes, 0);
	tree->process(0.1);
	// Both calls arrive: thread-group calls to the same method are not merged.
	EXPECT_EQ(owner_node->pokes, 2);
}

TEST_F(SceneTreeProcessGroupsTest, EightSubThreadGroupsCallAcrossGroupsSafely) {
	// Each group's node, when processed on its worker, pokes the next group's node through the
	// thread-safe and the deferred thread-group calls; none may touch another group directly.
	struct Caller : public ProcessGroupProbe {
		// Replaces the probe's notification handler and is created without a trace, so these nodes
		// record nothing and only exchange calls.
		ZCLASS(Caller, ProcessGroupProbe);

	public:
		ProcessGroupProbe *next = nullptr;
		std::atomic<int> immediate{ 0 };
		void _notification(int p_what) {
			if (p_what == NOTIFICATION_PROCESS && next) {
				// Counts direct access to the next node, which must not be granted here because
				// that node belongs to another group.
				if (next->is_accessible_from_caller_thread()) {
					immediate++;
				}
				// From a foreign group this call is queued as well, so each caller adds two pokes
				// per frame to its neighbour.
				next->call_thread_safep("poke", nullptr, 0);
				next->call_deferred_thread_groupp("poke", nullptr, 0);
			}
		}
	};
	std::vector<Caller *> callers;
	for (int i = 0; i < 8; i++) {
		Caller *caller = memnew(Caller);
		caller->set_name(String("Group") + itos(i));
		caller->set_process(true);
		caller->set_process_thread_group(Node::PROCESS_THREAD_GROUP_SUB_THREAD);
		tree->get_root()->add_child(caller);
		callers.push_back(caller);
	}
	for (int i = 0; i < 8; i++) {
		// Closes the ring once all nodes exist: 0 calls 1, and 7 calls (7 + 1) % 8 = 0.
		callers[i]->next = callers[(i + 1) % 8];
	}
	const int frames = 20;
	for (int f = 0; f < frames; f++) {
		tree->process(0.01);
	}
	int total = 0;
	for (Caller *caller : callers) {
		// Read after process() has returned, when no worker is running a group any more.
		EXPECT_EQ(caller->immediate, 0) << "another group's node is never accessible from a worker";
		total += caller->pokes;
	}
	// Two calls per caller per frame; those queued in the last frame after the target's run wait.
	EXPECT_GE(total, 8 * 2 * (frames - 1));
	// With 20 frames the bounds are 8 * 2 * 19 = 304 and 8 * 2 * 20 = 320. At most the 16 calls of
	// the last frame may still be waiting, and more than 320 would mean a call was delivered
	// twice.
	EXPECT_LE(total, 8 * 2 * frames);
}

} // namespace

namespace {

TEST_F(SceneTreeProcessGroupsTest, GroupsWithOnlyQueuedCallsRunWhenTheirFlagsAskForIt) {
	ProcessGroupProbe *quiet = owner("Quiet", Node::PROCESS_THREAD_GROUP_MAIN_THREAD, 0);
	quiet->set_process(false);
	tree->process(0.1); // The group list settles.
	// This one call stays queued through the next two frames and is finally delivered by the
	// physics step.
	quiet->call_deferred_thread_groupp("poke", nullptr, 0);
	tree->process(0.1);
	EXPECT_EQ(quiet->pokes, 0) << "no processing nodes and no message flag: the calls wait";
	quiet->set_process_thread_messages(Node::FLAG_PROCESS_THREAD_MESSAGES_PHYSICS);
	tree->process(0.1);
	EXPECT_EQ(quiet->pokes, 0) << "the physics flag does not serve process frames";
	tree->physics_process(0.1);
	EXPECT_EQ(quiet->pokes, 1);
	// Replaces the physics flag, so from here on process frames deliver the queue.
	quiet->set_process_thread_messages(Node::FLAG_PROCESS_THREAD_MESSAGES);
	quiet->call_deferred_thread_groupp("poke", nullptr, 0);
	tree->process(0.1);
	EXPECT_EQ(quiet->pokes, 2);
}

TEST_F(SceneTreeProcessGroupsTest, PriorityAndInternalProcessingOrder) {
	// Logs both kinds of process notification without a lock, which is enough because these nodes
	// are in the default group and run on the main thread.
	struct OrderProbe : public Node {
		ZCLASS(OrderProbe, Node);

	public:
		std::vector<std::string> *seen = nullptr;
		void _notification(int p_what) {
			if (p_what == NOTIFICATION_PROCESS || p_what == NOTIFICATION_INTERNAL_PROCESS) {
				seen->push_back(std::string(String(get_name()).utf8().get_data()) + (p_what == NOTIFICATION_PROCESS ? ":process" : ":internal"));
			}
		}
	};
	std::vector<std::string> seen;
	OrderProbe *first = memnew(OrderProbe);
	OrderProbe *second = memnew(OrderProbe);
	OrderProbe *urgent = memnew(OrderProbe);
	for (OrderProbe *p : { first, second, urgent }) {
		p->seen = &seen;
	}
	first->set_name("First");
	second->set_name("Second");
	urgent->set_name("Urgent");
	tree->get_root()->add_child(first);
	tree->get_root()->add_child(second);
	tree->get_root()->add_child(urgent);
	// Second is switched on before First, so the expected order cannot come from the order of
	// activation.
	second->set_process(true);
	first->set_process(true);
	first->set_process_internal(true);
	urgent->set_process(true);
	// Urgent is last in the tree, but -1 sorts before the default 0 and puts it first.
	urgent->set_process_priority(-1);
	tree->process(0.1);
	EXPECT_EQ(seen, (std::vector<std::string>{ "Urgent:process", "First:internal", "First:process", "Second:process" }));
}

} // namespace

namespace {

TEST_F(SceneTreeProcessGroupsTest, ScriptEntriesCheckTheirMethodArgument) {
	ProcessGroupProbe *node = owner("Target", Node::PROCESS_THREAD_GROUP_MAIN_THREAD, 0);
	Callable::CallError error;
	// With no arguments there is not even a method name, so the error asks for at least 1.
	node->_call_thread_safe_bind(nullptr, 0, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);
	// A number cannot name a method. The error points at argument 0 and gives the type wanted
	// there.
	const Variant not_a_name = 3;
	const Variant *bad[] = { &not_a_name };
	node->_call_deferred_thread_group_bind(bad, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, Variant::STRING_NAME);

	const Variant name = "poke";
	const Variant *good[] = { &name };
	node->_call_thread_safe_bind(good, 1, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(node->pokes, 1);
	node->_call_deferred_thread_group_bind(good, 1, error);
	// Still 1: the deferred form only queues, and the next process pass raises the counter to 2.
	EXPECT_EQ(node->pokes, 1);
	tree->process(0.1);
	EXPECT_EQ(node->pokes, 2);

	ErrorCapture capture;
	const Variant missing = "no_such_method";
	const Variant *unknown[] = { &missing };
	node->_call_thread_safe_bind(unknown, 1, error);
	ASSERT_EQ(capture.errors.size(), 1u);
	// rfind with position 0 can match only at the start, so this tests the prefix and leaves the
	// rest of the message open.
	EXPECT_TRUE(std::string(capture.errors[0].message).rfind("Error calling method from 'call_threadp': ", 0) == 0) << capture.errors[0].message;
}

TEST_F(SceneTreeProcessGroupsTest, ScriptGroupCallsCheckTheirArguments) {
	ProcessGroupProbe *member = ProcessGroupProbe::make("Member", &trace);
	tree->get_root()->add_child(member);
	member->add_to_group("squad");
	const Variant group = "squad";
	const Variant method = StringName("poke");
	const Variant flags = SceneTree::GROUP_CALL_DEFAULT;
	Callable::CallError error;
	const Variant *call_args[] = { &group, &method };
	tree->_call_group(call_args, 2, error);
	EXPECT_EQ(member->pokes, 1);
	// The flags come first here, which shifts group and method one place to the right.
	const Variant *flag_args[] = { &flags, &group, &method };
	tree->_call_group_flags(flag_args, 3, error);
	EXPECT_EQ(member->pokes, 2);

	ErrorCapture capture;
	// The array still holds two entries, but the count of 1 is what gets checked.
	tree->_call_group(call_args, 1, error);
	// A method name stands in the group's place and a number in the method's; the check trips on
	// the number at index 1.
	const Variant *wrong[] = { &method, &flags };
	tree->_call_group(wrong, 2, error);
	tree->_call_group_flags(call_args, 2, error);
	// The group name takes the place of the flags, which must be a number.
	const Variant *bad_flags[] = { &group, &group, &method };
	tree->_call_group_flags(bad_flags, 3, error);
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_argcount < 2\" is true. Returning: Variant()");
	EXPECT_EQ(capture.errors[1].error, "Condition \"!p_args[1]->is_string()\" is true. Returning: Variant()");
	EXPECT_EQ(capture.errors[2].error, "Condition \"p_argcount < 3\" is true. Returning: Variant()");
	EXPECT_EQ(capture.errors[3].error, "Condition \"!p_args[0]->is_num()\" is true. Returning: Variant()");
	// These checks report through the error output and return an empty Variant; the call error
	// still reads CALL_OK.
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// None of the four rejected calls reached the member.
	EXPECT_EQ(member->pokes, 2);
}

} // namespace
