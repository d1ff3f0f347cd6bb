// A scene tree driven frame by frame, as the run loop drives it: script instances receive ready,
// process and physics callbacks, group calls reach the members in tree order, timers fire, queued
// deletions happen at the end of the step, pausing follows the process modes, and quit(3) ends
// the loop with exit code 3.

#include "core/object/callable_method_pointer.h"
#include "core/os/os.h"
#include "scene/animation/tween.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

namespace {

using Names = std::vector<std::string>;

// Drives a scene tree by hand and compares the callbacks it makes with the expected order. Nodes
// come from scripted(), whose closures write to the fixture's log, or from LoggedNode, which is
// handed the same log. frame() then advances the tree, and log.only() or log.events is checked.
// Adding nodes already logs entries, so tests that compare the whole list clear log.events just
// before the step they examine.
class SceneTreeFramesTest : public SceneTreeTestBase {
protected:
	// Closures and logged nodes hold the address of this member, so no callback may run after the
	// fixture is destroyed.
	SceneEventLog log;

	// One iteration as the run loop makes it: the physics steps, then the frame. True to quit.
	bool frame(double p_delta, int p_physics_steps = 1) {
		bool quit = false;
		for (int i = 0; i < p_physics_steps; i++) {
			tree->iteration_prepare();
			// The call stands left of || so that it is not short-circuited: later physics steps
			// still run after an earlier one has asked to quit. The same holds for the process
			// call in the return.
			quit = tree->physics_process(p_delta) || quit;
			tree->iteration_end();
		}
		return tree->process(p_delta) || quit;
	}

	// A node with a script that records its callbacks (and the deltas it is given) in the log.
	Node *scripted(const char *p_name, std::vector<double> *r_deltas = nullptr) {
		Node *node = memnew(Node);
		node->set_name(p_name);
		ScriptedInstance *script = memnew(ScriptedInstance);
		// Captured as a plain pointer, so the closures do not depend on the fixture's this.
		SceneEventLog *events = &log;
		script->define("_ready", 0, [events, node](const Variant **) {
			events->add(node, "_ready");
			return Variant();
		});
		script->define("_process", 1, [events, node, r_deltas](const Variant **p_args) {
			events->add(node, "_process");
			// Deltas are collected only for callers that passed a vector, which must then outlive
			// the node's last frame.
			if (r_deltas) {
				r_deltas->push_back(double(*p_args[0]));
			}
			return Variant();
		});
		script->define("_physics_process", 1, [events, node](const Variant **) {
			events->add(node, "_physics_process");
			return Variant();
		});
		script->define("hit", 1, [events, node](const Variant **p_args) {
			// The argument becomes part of the entry, so hit(1) on node A logs "A:hit1" and the
			// tests can tell which group call arrived.
			events->add(node, (std::string("hit") + String(*p_args[0]).utf8().get_data()).c_str());
			return Variant();
		});
		// The script goes on before the node is added to the tree, because tests expect _ready to
		// be logged by the time add_child returns.
		node->set_script_instance(script);
		return node;
	}
};

TEST_F(SceneTreeFramesTest, ScriptsGetReadyOnceAndProcessEveryFrame) {
	std::vector<double> deltas;
	Node *player = scripted("Player", &deltas);
	tree->get_root()->add_child(player);
	// No frame has run yet: _ready comes from add_child itself, as the root is already in the
	// tree.
	EXPECT_EQ(log.only("_ready"), (Names{ "Player" }));
	EXPECT_EQ(tree->get_frame(), 0u);

	frame(0.25);
	// Two physics steps and one process call. With the frame before, that makes 1 + 2 = 3 physics
	// callbacks but only 2 process callbacks.
	frame(0.5, 2);
	EXPECT_EQ(log.only("_process").size(), 2u);
	EXPECT_EQ(log.only("_physics_process").size(), 3u);
	EXPECT_EQ(deltas, (std::vector<double>{ 0.25, 0.5 }));
	EXPECT_EQ(tree->get_frame(), 3u) << "the frame counter counts physics steps";
	EXPECT_EQ(log.only("_ready").size(), 1u);
	EXPECT_DOUBLE_EQ(player->get_process_delta_time(), 0.5);
}

TEST_F(SceneTreeFramesTest, PhysicsStepsRunBeforeTheFrameAndPriorityOrdersProcessing) {
	Node *late = scripted("Late");
	Node *early = scripted("Early");
	tree->get_root()->add_child(late);
	tree->get_root()->add_child(early);
	// This priority covers process callbacks only. The expected log keeps physics in tree order,
	// Late then Early, while the process part puts Early (-1) ahead of Late (0).
	early->set_process_priority(-1);
	log.events.clear();
	frame(0.1);
	EXPECT_EQ(log.events, (Names{ "Late:_physics_process", "Early:_physics_process", "Early:_process", "Late:_process" }));
}

TEST_F(SceneTreeFramesTest, GroupCallsFollowTreeOrderAndUniqueCallsMerge) {
	Node *a = scripted("A");
	Node *b = scripted("B");
	Node *c = scripted("C");
	tree->get_root()->add_child(a);
	tree->get_root()->add_child(b);
	// C sits below A, so tree order is A, C, B. The nodes join the group as B, C, A, which keeps
	// the two orders distinguishable.
	a->add_child(c);
	b->add_to_group("enemies");
	c->add_to_group("enemies");
	a->add_to_group("enemies");
	log.events.clear();

	tree->call_group("enemies", "hit", 1);
	EXPECT_EQ(log.events, (Names{ "A:hit1", "C:hit1", "B:hit1" })) << "members in tree order, not joining order";
	log.events.clear();

	tree->call_group_flags(SceneTree::GROUP_CALL_REVERSE, "enemies", "hit", 2);
	EXPECT_EQ(log.events, (Names{ "B:hit2", "C:hit2", "A:hit2" }));
	log.events.clear();

	// With both kinds of processing off, the coming frame logs nothing but the deferred group
	// calls.
	a->set_process(false);
	b->set_process(false);
	c->set_process(false);
	a->set_physics_process(false);
	b->set_physics_process(false);
	c->set_physics_process(false);
	tree->call_group_flags(SceneTree::GROUP_CALL_DEFERRED | SceneTree::GROUP_CALL_UNIQUE, "enemies", "hit", 3);
	// The call with 3 is still pending for the same group and method, so this one is dropped and
	// its argument 4 never reaches a member.
	tree->call_group_flags(SceneTree::GROUP_CALL_DEFERRED | SceneTree::GROUP_CALL_UNIQUE, "enemies", "hit", 4);
	EXPECT_TRUE(log.events.empty()) << "deferred";
	frame(0.1);
	EXPECT_EQ(log.events, (Names{ "A:hit3", "C:hit3", "B:hit3" })) << "one call per member, with the first arguments";

	EXPECT_EQ(tree->get_node_count_in_group("enemies"), 3);
	// C leaves the tree along with its parent A, so only B is still counted. A is detached, not
	// freed, and keeps its own group membership for when it returns.
	tree->get_root()->remove_child(a);
	EXPECT_EQ(tree->get_node_count_in_group("enemies"), 1) << "members outside the tree are not listed";
	EXPECT_TRUE(a->is_in_group("enemies"));
	// add_child appends, so the root's children are now B, A.
	tree->get_root()->add_child(a);
	EXPECT_EQ(tree->get_first_node_in_group("enemies"), b) << "a re-added node comes last in tree order";
}

TEST_F(SceneTreeFramesTest, TimersFireOnceInTheirKindOfStep) {
	int process_fired = 0;
	int physics_fired = 0;
	Ref<SceneTreeTimer> timer = tree->create_timer(0.25);
	// The second argument lets the timer run while the tree is paused, the third moves it to the
	// physics step.
	Ref<SceneTreeTimer> physics_timer = tree->create_timer(0.0, true, true);
	// A connection needs an Object as its target, so this one forwards each timeout to a local
	// integer through a pointer.
	struct Counter : public Object {
		ZCLASS(Counter, Object);

	public:
		int *count = nullptr;
		void bump() { (*count)++; }
	};
	Counter *process_counter = memnew(Counter);
	process_counter->count = &process_fired;
	Counter *physics_counter = memnew(Counter);
	physics_counter->count = &physics_fired;
	timer->connect("timeout", callable_mp(process_counter, &Counter::bump));
	physics_timer->connect("timeout", callable_mp(physics_counter, &Counter::bump));

	// 0.25 - 0.1 - 0.1 = 0.05 left after two frames; the third brings it to zero or below.
	frame(0.1);
	EXPECT_EQ(physics_fired, 1) << "a zero-time physics timer fires at the next physics step";
	EXPECT_EQ(process_fired, 0);
	frame(0.1);
	EXPECT_EQ(process_fired, 0);
	// Compared with a tolerance because 0.1 has no exact binary form and two subtractions leave a
	// rounding error.
	EXPECT_NEAR(timer->get_time_left(), 0.05, 1e-9);
	frame(0.1);
	EXPECT_EQ(process_fired, 1);
	// 0.05 - 0.1 would be negative, yet a fired timer reads exactly zero.
	EXPECT_EQ(timer->get_time_left(), 0.0);
	frame(0.1);
	EXPECT_EQ(process_fired, 1) << "fires once";
	EXPECT_EQ(physics_fired, 1);

	// False for the second argument makes this timer stand still during a pause.
	Ref<SceneTreeTimer> held = tree->create_timer(0.1, false);
	tree->set_pause(true);
	frame(0.1);
	EXPECT_NEAR(held->get_time_left(), 0.1, 1e-12) << "a timer that does not run while paused keeps its time";
	tree->set_pause(false);
	// Negative times are clamped, so -5 reads back as 0.
	held->set_time_left(-5);
	EXPECT_EQ(held->get_time_left(), 0.0);

	// The callables point at these objects, so they are freed only after the last frame of the
	// test.
	memdelete(process_counter);
	memdelete(physics_counter);
}

TEST_F(SceneTreeFramesTest, QueuedNodesAreFreedAtTheEndOfTheStep) {
	Node *doomed = scripted("Doomed");
	tree->get_root()->add_child(doomed);
	// The pointer dangles once the node is freed, so the later checks look the node up by its ID.
	const ObjectID id = doomed->get_instance_id();
	doomed->queue_free();
	// Queuing the same node twice is allowed and must still free it only once.
	doomed->queue_free();
	EXPECT_TRUE(doomed->is_queued_for_deletion());
	EXPECT_NE(ObjectDB::get_instance(id), nullptr) << "still alive until the flush";
	log.events.clear();
	// The steps are spelled out instead of calling frame(), so that the checks fall between the
	// physics step and the process call.
	tree->iteration_prepare();
	tree->physics_process(0.1);
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr) << "freed at the end of the physics step";
	EXPECT_EQ(log.only("_physics_process"), (Names{ "Doomed" })) << "it still ran in that step";
	tree->iteration_end();
	tree->process(0.1);
	EXPECT_EQ(tree->get_root()->get_child_count(), 0);
	// Only the root window is left.
	EXPECT_EQ(tree->get_node_count(), 1);

	ErrorCapture capture;
	tree->queue_delete(nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Required object \"rp_object\" is null.");
}

TEST_F(SceneTreeFramesTest, QuitWithCodeEndsTheLoopAfterTheIteration) {
	Node *quitter = memnew(Node);
	ScriptedInstance *script = memnew(ScriptedInstance);
	int frames = 0;
	// A lambda cannot capture a member by name, so the tree pointer is copied to a local first.
	SceneTree *the_tree = tree;
	script->define("_process", 1, [&frames, the_tree](const Variant **) {
		if (++frames == 3) {
			the_tree->quit(3);
		}
		return Variant();
	});
	quitter->set_script_instance(script);
	tree->get_root()->add_child(quitter);

	int iterations = 0;
	// frame() returns false, false, then true, so the body runs twice. The limit of 100 keeps the
	// test from hanging if quitting is never reported.
	while (!frame(1.0 / 60.0) && iterations < 100) {
		iterations++;
	}
	EXPECT_EQ(iterations, 2) << "the third iteration reports quitting";
	EXPECT_EQ(OS::get_singleton()->get_exit_code(), 3);
	EXPECT_TRUE(tree->physics_process(0.1)) << "once requested, quitting stays requested";
	// The exit code lives in the process-wide OS singleton, so it is put back to 0 rather than
	// left at 3 for whatever runs next.
	OS::get_singleton()->set_exit_code(0);
}

TEST_F(SceneTreeFramesTest, PauseNotifiesByProcessModeAndStopsPausableNodes) {
	LoggedNode *pausable = LoggedNode::make("Pausable", &log);
	LoggedNode *always = LoggedNode::make("Always", &log);
	LoggedNode *when_paused = LoggedNode::make("WhenPaused", &log);
	LoggedNode *disabled = LoggedNode::make("Disabled", &log);
	LoggedNode *inherits = LoggedNode::make("Inherits", &log);
	always->set_process_mode(Node::PROCESS_MODE_ALWAYS);
	when_paused->set_process_mode(Node::PROCESS_MODE_WHEN_PAUSED);
	disabled->set_process_mode(Node::PROCESS_MODE_DISABLED);
	// Inherits keeps the default mode and so takes over ALWAYS from this parent.
	always->add_child(inherits);
	for (Node *n : { (Node *)pausable, (Node *)always, (Node *)when_paused, (Node *)disabled }) {
		tree->get_root()->add_child(n);
	}
	for (Node *n : { (Node *)pausable, (Node *)always, (Node *)when_paused, (Node *)disabled, (Node *)inherits }) {
		n->set_process(true);
	}
	log.events.clear();
	tree->set_pause(true);
	// Setting the same value again must not send a second round of notifications.
	tree->set_pause(true);
	// Only nodes whose ability to process changes are told: Pausable loses it and WhenPaused gains
	// it, while Always, Inherits and Disabled stay as they were.
	EXPECT_EQ(log.only("PAUSED"), (Names{ "Pausable" }));
	EXPECT_EQ(log.only("UNPAUSED"), (Names{ "WhenPaused" }));
	log.events.clear();
	frame(0.1);
	EXPECT_EQ(log.only("PROCESS"), (Names{ "Always", "Inherits", "WhenPaused" }));
	tree->set_pause(false);
	log.events.clear();
	frame(0.1);
	EXPECT_EQ(log.only("PROCESS"), (Names{ "Pausable", "Always", "Inherits" }));

	log.events.clear();
	// The change reaches Inherits too, since it takes its mode from this node.
	always->set_process_mode(Node::PROCESS_MODE_DISABLED);
	// It could process (not paused) and now cannot: paused, then disabled, parents first.
	EXPECT_EQ(log.events, (Names{ "Always:PAUSED", "Always:DISABLED", "Inherits:PAUSED", "Inherits:DISABLED" }));
	log.events.clear();
	always->set_process_mode(Node::PROCESS_MODE_PAUSABLE);
	EXPECT_EQ(log.events, (Names{ "Always:UNPAUSED", "Always:ENABLED", "Inherits:UNPAUSED", "Inherits:ENABLED" }));
}

} // namespace

namespace {

TEST_F(SceneTreeFramesTest, TweensRunInTheirStepAndFollowTheirNode) {
	Node *owner = memnew(Node);
	tree->get_root()->add_child(owner);
	// Created through the node, this tween is bound to it. The two made by the tree have no node
	// and depend only on the pause state.
	Ref<Tween> bound = owner->create_tween();
	Ref<Tween> physics = tree->create_tween();
	physics->set_process_mode(Tween::TWEEN_PROCESS_PHYSICS);
	Ref<Tween> paused_out = tree->create_tween();
	ASSERT_TRUE(bound.is_valid());
	// The dot form asks whether the reference holds an object, the arrow form asks whether the
	// tween itself is still active.
	EXPECT_TRUE(bound->is_valid());

	owner->set_process_mode(Node::PROCESS_MODE_DISABLED);
	tree->iteration_prepare();
	tree->physics_process(0.25);
	tree->iteration_end();
	EXPECT_EQ(physics->get_step_count(), 1) << "a physics tween steps in the physics step";
	EXPECT_FALSE(physics->is_valid()) << "with nothing to animate it finishes and is discarded";
	EXPECT_EQ(paused_out->get_step_count(), 0) << "an idle tween waits for the frame";

	tree->set_pause(true);
	// No physics step runs here, so only the idle tweens could advance, and each is held back for
	// its own reason.
	tree->process(0.25);
	EXPECT_EQ(paused_out->get_step_count(), 0) << "a plain tween does not run while the tree is paused";
	EXPECT_EQ(bound->get_step_count(), 0) << "a bound tween follows its node, which cannot process";
	tree->set_pause(false);
	owner->set_process_mode(Node::PROCESS_MODE_INHERIT);
	tree->process(0.25);
	EXPECT_EQ(paused_out->get_step_count(), 1);
	EXPECT_EQ(bound->get_step_count(), 1);
	// The earlier 0.25 passed while the owner was disabled and is not counted, so the total is
	// 0.25 and not 0.5.
	EXPECT_DOUBLE_EQ(bound->get_total_elapsed_time(), 0.25);
}

TEST_F(SceneTreeFramesTest, FinalizeDropsTimersWithoutFiring) {
	struct TimerCounter : public Object {
		ZCLASS(TimerCounter, Object);

	public:
		int count = 0;
		void bump() { count++; }
	};
	TimerCounter *counter = memnew(TimerCounter);
	Ref<SceneTreeTimer> timer = tree->create_timer(10.0);
	timer->connect("timeout", callable_mp(counter, &TimerCounter::bump));
	// A second tree lets finalize be tested without touching the fixture's own tree.
	SceneTree *other = memnew(SceneTree);
	other->initialize();
	// A time of 0.0 would fire on this tree's first frame, but none is run before finalize.
	Ref<SceneTreeTimer> other_timer = other->create_timer(0.0);
	other_timer->connect("timeout", callable_mp(counter, &TimerCounter::bump));
	other->finalize();
	// The test's own reference keeps the timer alive after the tree lets go of it, so its
	// connection can still be queried.
	EXPECT_FALSE(other_timer->is_connected("timeout", callable_mp(counter, &TimerCounter::bump))) << "finalize disconnects the timers";
	EXPECT_EQ(counter->count, 0);
	memdelete(other);
	memdelete(counter);
}

} // namespace
