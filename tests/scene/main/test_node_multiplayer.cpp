// Multiplayer on the tree and its nodes: the APIs installed for the tree and for subtrees by path,
// polling every frame, the fallback when the default interface gives nothing, node authority,
// remote-call configurations and remote calls handed to the responsible API.

#include "core/variant/dictionary.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/window.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

namespace {

// A MultiplayerAPIExtension whose script records what the tree and the nodes ask of it.
struct RecordingMultiplayer {
	// The object handed to the tree. Its behaviour comes from the script below, which answers the
	// extension's virtual methods by name.
	Ref<MultiplayerAPIExtension> api;
	ScriptedInstance *script = nullptr;
	// One entry per recorded call, oldest first. _get_unique_id answers without adding an entry,
	// so the counts in the tests leave it out.
	std::vector<std::string> calls;

	// The id is captured by value and becomes the answer of _get_unique_id, which decides whether
	// a node with a given authority counts as local.
	explicit RecordingMultiplayer(int p_unique_id = 1) {
		api.instantiate();
		script = memnew(ScriptedInstance);
		// The handlers share one log through this pointer, so calls to different virtual methods
		// stay in the order in which they arrive.
		std::vector<std::string> *log = &calls;
		// Only the second argument is logged. For an API installed on the tree it is the path,
		// which gives entries such as "add /root".
		script->define("_object_configuration_add", 2, [log](const Variant **p_args) {
			log->push_back("add " + std::string(String(*p_args[1]).utf8().get_data()));
			return Variant(int64_t(OK));
		});
		script->define("_object_configuration_remove", 2, [log](const Variant **p_args) {
			log->push_back("remove " + std::string(String(*p_args[1]).utf8().get_data()));
			return Variant(int64_t(OK));
		});
		script->define("_poll", 0, [log](const Variant **) {
			log->push_back("poll");
			return Variant(int64_t(OK));
		});
		script->define("_get_unique_id", 0, [p_unique_id](const Variant **) { return Variant(int64_t(p_unique_id)); });
		// The entry holds the peer, the method and the number of arguments; the object in slot 1
		// is not logged. A call of "jump" to peer 0 with one argument becomes "rpc 0 jump 1".
		script->define("_rpc", 4, [log](const Variant **p_args) {
			const Array args = *p_args[3];
			log->push_back("rpc " + std::string(String(*p_args[0]).utf8().get_data()) + " " + std::string(String(*p_args[2]).utf8().get_data()) + " " + std::string(itos(args.size()).utf8().get_data()));
			return Variant(int64_t(OK));
		});
		// Attached after the handlers are defined, so the API never runs with part of them
		// missing.
		api->set_script_instance(script);
	}
};

class NodeMultiplayerTest : public SceneTreeTestBase {};

TEST_F(NodeMultiplayerTest, TheTreeInstallsPollsAndReplacesItsOwnApi) {
	Ref<MultiplayerAPI> initial = tree->get_multiplayer();
	ASSERT_TRUE(initial.is_valid());
	EXPECT_TRUE(initial->is_class("MultiplayerAPIExtension"));
	RecordingMultiplayer recording;
	tree->set_multiplayer(recording.api);
	EXPECT_EQ(recording.calls, (std::vector<std::string>{ "add /root" }));
	// Each frame polls once: one "add" and two polls make three entries, the last at index 2.
	tree->process(0.1);
	tree->process(0.1);
	EXPECT_EQ(recording.calls.size(), 3u);
	EXPECT_EQ(recording.calls[2], "poll");
	// The frame below still runs, but with polling off the log stays at three entries.
	tree->set_multiplayer_poll_enabled(false);
	tree->process(0.1);
	EXPECT_EQ(recording.calls.size(), 3u);
	ErrorCapture capture;
	// Without a path, an empty reference is refused. With a path it means removal, as the next
	// test shows.
	tree->set_multiplayer(Ref<MultiplayerAPI>());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_multiplayer.is_null()\" is true.");
}

TEST_F(NodeMultiplayerTest, SubtreeApisAreFoundByPathAndRefusedBelowAnother) {
	RecordingMultiplayer outer;
	RecordingMultiplayer inner;
	// Deeper first, then its ancestor: accepted; lookups below both find the first inserted.
	tree->set_multiplayer(inner.api, NodePath("/root/Level/Arena"));
	tree->set_multiplayer(outer.api, NodePath("/root/Level"));
	EXPECT_EQ(tree->get_multiplayer(NodePath("/root/Level/Arena/Player")), Ref<MultiplayerAPI>(inner.api));
	EXPECT_EQ(tree->get_multiplayer(NodePath("/root/Level/Other")), Ref<MultiplayerAPI>(outer.api));
	// The menu lies under neither configured path, so the lookup ends at the tree's own API.
	EXPECT_EQ(tree->get_multiplayer(NodePath("/root/Menu")), tree->get_multiplayer());

	RecordingMultiplayer refused;
	{
		ErrorCapture capture;
		// Order matters: an ancestor may be added after a deeper path, but a path below a
		// configured one is refused. Here /root/Level/Arena is already taken.
		tree->set_multiplayer(refused.api, NodePath("/root/Level/Arena/Deep"));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Multiplayer is already configured for a parent of this path: '/root/Level/Arena/Deep' in '/root/Level/Arena'.");
	}
	// The refusal comes before the API is told anything, so not even an "add" is logged.
	EXPECT_TRUE(refused.calls.empty());

	// An empty reference removes the entry for exactly this path. The inner API gets a matching
	// "remove", and Player then falls through to the outer API at /root/Level.
	tree->set_multiplayer(Ref<MultiplayerAPI>(), NodePath("/root/Level/Arena"));
	EXPECT_EQ(inner.calls, (std::vector<std::string>{ "add /root/Level/Arena", "remove /root/Level/Arena" }));
	EXPECT_EQ(tree->get_multiplayer(NodePath("/root/Level/Arena/Player")), Ref<MultiplayerAPI>(outer.api));
}

TEST_F(NodeMultiplayerTest, AuthorityConfigurationAndRemoteCalls) {
	// The id 7 matches the authority set below, which is what makes the parent the authority once
	// it is in the tree.
	RecordingMultiplayer api(7);
	tree->set_multiplayer(api.api);
	Node *parent = memnew(Node);
	parent->set_name("Parent");
	Node *child = memnew(Node);
	parent->add_child(child);
	EXPECT_EQ(parent->get_multiplayer_authority(), 1);
	// The false argument limits the change to the parent, so the child keeps 1. The later call
	// without it also reaches the child.
	parent->set_multiplayer_authority(7, false);
	EXPECT_EQ(child->get_multiplayer_authority(), 1);
	parent->set_multiplayer_authority(7);
	EXPECT_EQ(child->get_multiplayer_authority(), 7);

	{
		ErrorCapture capture;
		EXPECT_FALSE(parent->is_multiplayer_authority());
		// Read before rpcp runs, so the last error belongs to the authority query. Both calls need
		// the tree to find an API, and the parent is still outside it.
		EXPECT_EQ(capture.last_error(), "Condition \"!is_inside_tree()\" is true. Returning: false");
		EXPECT_EQ(parent->rpcp(0, "jump", nullptr, 0), ERR_UNCONFIGURED);
	}
	tree->get_root()->add_child(parent);
	EXPECT_TRUE(parent->is_multiplayer_authority());

	parent->rpc_config("jump", Variant());
	EXPECT_EQ(parent->get_node_rpc_config().get_type(), Variant::DICTIONARY) << "configured once, even by an erase";
	{
		ErrorCapture capture;
		// The empty Variant above was accepted as an erase. A 5 is neither empty nor a dictionary,
		// so it is refused.
		parent->rpc_config("jump", 5);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_config.get_type() != Variant::DICTIONARY\" is true.");
	}
	Dictionary config;
	config["rpc_mode"] = 1;
	parent->rpc_config("jump", config);
	// Assigning a Dictionary shares its contents, so clearing this one would empty the node's
	// configuration if the getter handed out the stored one. One entry, "jump", must remain.
	Dictionary copy = parent->get_node_rpc_config();
	copy.clear();
	EXPECT_EQ(Dictionary(parent->_get_rpc_config()).size(), 1) << "scripts get a copy";

	const Variant method = StringName("jump");
	const Variant argument = 3;
	// The first slot is the method name and the rest are passed on, so a count of 2 leaves one
	// argument. This form sends to peer 0.
	const Variant *args[] = { &method, &argument };
	Callable::CallError error;
	EXPECT_EQ(parent->_rpc_bind(args, 2, error), OK);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(api.calls.back(), "rpc 0 jump 1");

	// A count of 0 leaves no method name. The failure shows both in the returned code and in the
	// call error.
	EXPECT_EQ(parent->_rpc_bind(args, 0, error), ERR_INVALID_PARAMETER);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// A float is not taken as a peer id even when it is whole. The reported argument 0 points at
	// the bad slot.
	const Variant float_peer = 2.0;
	const Variant *bad_id[] = { &float_peer, &method };
	EXPECT_EQ(parent->_rpc_id_bind(bad_id, 2, error), ERR_INVALID_PARAMETER);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	const Variant peer = 4;
	// The peer and the method use up both slots, so the logged argument count is 0.
	const Variant *good_id[] = { &peer, &method };
	EXPECT_EQ(parent->_rpc_id_bind(good_id, 2, error), OK);
	EXPECT_EQ(api.calls.back(), "rpc 4 jump 0");
}

// Needs no fixture: the default interface has to be changed before the tree is constructed,
// because the constructor creates the API from it.
TEST(NodeMultiplayerDefault, ATreeWhoseDefaultInterfaceGivesNothingFallsBackWithAWarning) {
	MultiplayerAPI::set_default_interface("MultiplayerAPI");
	ErrorCapture capture;
	SceneTree *tree = memnew(SceneTree);
	// The class database reports the abstract class first; then the tree warns.
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_WARNING);
	EXPECT_EQ(capture.errors.back().error, "The default multiplayer interface could not be created; using a plain MultiplayerAPIExtension instead.");
	EXPECT_TRUE(tree->get_multiplayer().is_valid());
	tree->initialize();
	// A false result means the main loop is not asked to quit.
	EXPECT_FALSE(tree->process(0.1)) << "polling the fallback works";
	tree->finalize();
	memdelete(tree);
	// The default interface is static and outlives this test, so it is put back for trees created
	// later.
	MultiplayerAPI::set_default_interface("MultiplayerAPIExtension");
}

} // namespace
