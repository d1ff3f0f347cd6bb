// MultiplayerPeer and MultiplayerPeerExtension: a transport's defaults and script surface, the peer
// id generator (its mix against a Python MurmurHash3, its range), and the extension's forwarding
// to a script: required virtuals report once, packets cross as byte arrays, and the address forms
// are never asked of a script.

#include "core/object/class_db.h"
#include "scene/main/multiplayer_peer.h"
#include "tests/scene/main/multiplayer_case_lines.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/script_language_test_support.h"

#include <set>
#include <sstream>

namespace {

// The least transport: answers every abstract operation with a fixed value.
class FixedMultiplayerTransport : public MultiplayerPeer {
	// Gives the class its own name and parent for ClassDB, which the registration in the first
	// test relies on.
	ZCLASS(FixedMultiplayerTransport, MultiplayerPeer);

public:
	// Both fields start at values the test doesn't expect, so finding 5 and false later proves
	// that the call arrived and wrote them.
	int disconnected_peer = -1;
	bool disconnected_force = true;

	int get_available_packet_count() const override { return 0; }
	Error get_packet(const uint8_t **, int &) override { return ERR_UNAVAILABLE; }
	Error put_packet(const uint8_t *, int) override { return OK; }
	int get_max_packet_size() const override { return 1024; }
	void set_target_peer(int) override {}
	int get_packet_peer() const override { return 1; }
	TransferMode get_packet_mode() const override { return TRANSFER_MODE_RELIABLE; }
	int get_packet_channel() const override { return 0; }
	// The one operation that keeps its arguments, so that a call by name can be checked for what
	// it passed, defaults included.
	void disconnect_peer(int p_peer, bool p_force) override {
		disconnected_peer = p_peer;
		disconnected_force = p_force;
	}
	bool is_server() const override { return true; }
	void poll() override {}
	void close() override {}
	int get_unique_id() const override { return 1; }
	ConnectionStatus get_connection_status() const override { return CONNECTION_CONNECTED; }
};

// Calls through the bound method table, as a script would, so missing bindings and default
// arguments are tested too. A failed call fails the test, but the result is still returned.
Variant call_by_name(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args = {}) {
	// The arguments are copied in full before any address is taken. Growing this vector while
	// collecting pointers would move its elements and leave the pointers dangling.
	std::vector<Variant> values(p_args);
	std::vector<const Variant *> pointers;
	for (const Variant &value : values) {
		pointers.push_back(&value);
	}
	Callable::CallError error;
	const Variant result = p_object->callp(p_method, pointers.empty() ? nullptr : pointers.data(), int(pointers.size()), error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return result;
}

TEST(MultiplayerPeer, TransportDefaultsAndStoredSettings) {
	ClassDB::register_class<FixedMultiplayerTransport>();
	Ref<FixedMultiplayerTransport> peer;
	peer.instantiate();
	EXPECT_EQ(peer->get_transfer_mode(), MultiplayerPeer::TRANSFER_MODE_RELIABLE);
	EXPECT_EQ(peer->get_transfer_channel(), 0);
	EXPECT_FALSE(peer->is_refusing_new_connections());
	EXPECT_FALSE(peer->is_server_relay_supported());

	// 300 doesn't fit in a byte, so a field or binding narrowed to 8 bits would give back 44.
	peer->set("transfer_channel", 300);
	EXPECT_EQ(int(peer->get("transfer_channel")), 300) << "stored unchanged";
	// 7 is none of the three transfer modes, yet it is stored as given: the property does no range
	// check.
	peer->set("transfer_mode", 7);
	EXPECT_EQ(int(peer->get_transfer_mode()), 7);
	peer->set("refuse_new_connections", true);
	EXPECT_TRUE(peer->is_refusing_new_connections());

	// Passes the peer alone, so the binding must supply force. The recorder starts at true, which
	// makes the false below meaningful.
	call_by_name(peer.ptr(), "disconnect_peer", { 5 });
	EXPECT_EQ(peer->disconnected_peer, 5);
	EXPECT_FALSE(peer->disconnected_force) << "force defaults to false";
	EXPECT_FALSE(ClassDB::has_method("MultiplayerPeer", "is_server")) << "scripts see no is_server";
}

TEST(MultiplayerPeer, ScriptSurfaceConstantsAndEnumerations) {
	bool valid = false;
	const struct {
		const char *name;
		int64_t value;
	} constants[] = {
		{ "CONNECTION_DISCONNECTED", 0 }, { "CONNECTION_CONNECTING", 1 }, { "CONNECTION_CONNECTED", 2 },
		{ "TARGET_PEER_BROADCAST", 0 }, { "TARGET_PEER_SERVER", 1 },
		{ "TRANSFER_MODE_UNRELIABLE", 0 }, { "TRANSFER_MODE_UNRELIABLE_ORDERED", 1 }, { "TRANSFER_MODE_RELIABLE", 2 },
	};
	for (const auto &constant : constants) {
		// Several constants are 0, so the value alone wouldn't tell a real constant from a failed
		// lookup; the valid flag does.
		EXPECT_EQ(ClassDB::get_integer_constant("MultiplayerPeer", constant.name, &valid), constant.value) << constant.name;
		EXPECT_TRUE(valid) << constant.name;
	}
	MethodInfo status;
	ASSERT_TRUE(ClassDB::get_method_info("MultiplayerPeer", "get_connection_status", &status));
	EXPECT_EQ(status.return_val.type, Variant::INT);
	EXPECT_EQ(status.return_val.usage, 65542u);
	// The enumeration travels as a plain INT, and the class name is what tells scripts which
	// enumeration it belongs to.
	EXPECT_EQ(status.return_val.class_name, StringName("MultiplayerPeer.ConnectionStatus"));
	EXPECT_TRUE(ClassDB::has_signal("MultiplayerPeer", "peer_connected"));
	EXPECT_TRUE(ClassDB::has_signal("MultiplayerPeer", "peer_disconnected"));
	// The base leaves its operations abstract, while the extension implements them by forwarding
	// to a script and can therefore be created.
	EXPECT_FALSE(ClassDB::can_instantiate("MultiplayerPeer"));
	EXPECT_TRUE(ClassDB::can_instantiate("MultiplayerPeerExtension"));
}

TEST(MultiplayerPeer, UniqueIdMixMatchesThePublishedMurmurHash3) {
	const std::vector<std::string> lines = multiplayer_case_lines("scene/multiplayer_unique_id_cases.txt");
	// A short or missing case file would make the loop prove little, so the number of lines is
	// fixed.
	ASSERT_EQ(lines.size(), 23u);
	for (const std::string &line : lines) {
		std::istringstream fields(line);
		// The fields are read as 64-bit numbers and narrowed to 32 bits at the call. The line
		// holds the five inputs in order, then the expected result.
		uint64_t k[5];
		uint64_t expected;
		fields >> k[0] >> k[1] >> k[2] >> k[3] >> k[4] >> expected;
		// The mix takes its inputs as arguments and needs no instance, so it can be checked
		// against fixed results apart from whatever generate_unique_id feeds it.
		EXPECT_EQ(MultiplayerPeer::mix_unique_id(uint32_t(k[0]), uint32_t(k[1]), uint32_t(k[2]), uint32_t(k[3]), uint32_t(k[4])), uint32_t(expected)) << line;
	}
}

TEST(MultiplayerPeer, GeneratedIdsAvoidBroadcastServerAndTheSignBit) {
	Ref<FixedMultiplayerTransport> peer;
	peer.instantiate();
	std::set<uint32_t> seen;
	for (int i = 0; i < 2000; i++) {
		const uint32_t id = peer->generate_unique_id();
		// 0 means broadcast and 1 is the server, so neither may be given to a client. Staying
		// below 0x80000000 keeps the id positive when held in a signed int, as the peer interface
		// does.
		EXPECT_GE(id, 2u);
		EXPECT_LT(id, 0x80000000u);
		seen.insert(id);
	}
	// The set drops duplicates. Asking for half of the 2000 leaves ample room for chance
	// collisions but still catches a generator that repeats itself.
	EXPECT_GT(seen.size(), 1000u) << "ids differ from call to call";
	const Variant from_script = call_by_name(peer.ptr(), "generate_unique_id");
	EXPECT_GE(int64_t(from_script), 2);
}

// ---- MultiplayerPeerExtension over a script.

class MultiplayerPeerExtensionTest : public testing::Test {
protected:
	Ref<MultiplayerPeerExtension> peer;
	ScriptedInstance *script = nullptr;

	void SetUp() override {
		peer.instantiate();
		script = memnew(ScriptedInstance);
		// The peer takes over the script instance, so nothing here deletes it. Tests use the raw
		// pointer to define answers, which is valid only while the peer lives.
		peer->set_script_instance(script);
	}
	void TearDown() override { peer.unref(); }
};

TEST_F(MultiplayerPeerExtensionTest, RequiredVirtualsReportOnceAndAnswerZero) {
	// A second object, as a script-less peer: the reports are process-wide, once per virtual.
	Ref<MultiplayerPeerExtension> bare;
	bare.instantiate();
	// This test has to be the first in its process to reach these three missing overrides. An
	// earlier call to one of them would use up its single report, and fewer than three would be
	// captured.
	ErrorCapture capture;
	EXPECT_EQ(bare->get_connection_status(), MultiplayerPeer::CONNECTION_DISCONNECTED);
	EXPECT_EQ(bare->get_unique_id(), 0);
	EXPECT_FALSE(bare->is_server());
	EXPECT_FALSE(bare->is_server_relay_supported());
	EXPECT_FALSE(bare->is_refusing_new_connections());
	ASSERT_EQ(capture.errors.size(), 3u) << "three required virtuals missed; the two optional ones are silent";
	// Reports arrive in call order, so index 1 belongs to get_unique_id and index 2 to is_server.
	EXPECT_EQ(capture.errors[1].error, "Required virtual method MultiplayerPeerExtension::_get_unique_id must be overridden before calling.");
	EXPECT_EQ(capture.errors[2].function, "MultiplayerPeerExtension::_qzvirtual__is_server_call");

	// This peer has a script instance, but one without these methods. It gets the same zero
	// answers as the peer with no script at all.
	EXPECT_EQ(peer->get_unique_id(), 0);
	EXPECT_FALSE(peer->is_server());
	EXPECT_EQ(capture.errors.size(), 3u) << "a second object of the kind reports nothing more";
}

TEST_F(MultiplayerPeerExtensionTest, ScriptOverridesAnswer) {
	script->answer("_get_unique_id", 1234);
	script->answer("_get_connection_status", 2);
	script->answer("_is_server", 7);
	std::vector<int64_t> targets;
	// The lambda refers to the local vector, so the script must not be called after the vector
	// goes out of scope.
	script->define("_set_target_peer", 1, [&targets](const Variant **p_args) {
		targets.push_back(int64_t(*p_args[0]));
		return Variant();
	});
	EXPECT_EQ(peer->get_unique_id(), 1234);
	EXPECT_EQ(peer->get_connection_status(), MultiplayerPeer::CONNECTION_CONNECTED);
	EXPECT_TRUE(peer->is_server()) << "an integer answer is taken by its truth value";
	// A second answer for the same name replaces the first, so the false below comes from the
	// script and not from a remembered result.
	script->answer("_is_server", 0);
	EXPECT_FALSE(peer->is_server());
	// Negative targets are passed to the script unchanged; the extension gives them no meaning of
	// its own.
	peer->set_target_peer(-1);
	EXPECT_EQ(targets, (std::vector<int64_t>{ -1 }));
}

TEST_F(MultiplayerPeerExtensionTest, RefuseFlagUsesTheBaseUnlessOverridden) {
	peer->set_refuse_new_connections(true);
	EXPECT_TRUE(peer->is_refusing_new_connections()) << "neither overridden: the base flag is reported";

	Ref<MultiplayerPeerExtension> other;
	other.instantiate();
	ScriptedInstance *other_script = memnew(ScriptedInstance);
	// Overrides the setter alone. The getter still falls back to the base flag, which nobody has
	// set, so a script that takes over one of the pair should take over both.
	other_script->define("_set_refuse_new_connections", 1, [](const Variant **) { return Variant(); });
	other->set_script_instance(other_script);
	other->set_refuse_new_connections(true);
	EXPECT_FALSE(other->is_refusing_new_connections()) << "the override took the call; the base flag is untouched";
}

TEST_F(MultiplayerPeerExtensionTest, ScriptPacketsCrossAsByteArrays) {
	PackedByteArray three;
	three.push_back(7);
	three.push_back(8);
	three.push_back(9);
	script->answer("_get_packet_script", three);
	const uint8_t *buffer = nullptr;
	int size = -1;
	// The caller receives a pointer, not a copy, so the peer has to keep the script's array alive
	// after the call returns.
	ASSERT_EQ(peer->get_packet(&buffer, size), OK);
	ASSERT_EQ(size, 3);
	EXPECT_EQ(buffer[0], 7);
	EXPECT_EQ(buffer[2], 9);
	peer->get_unique_id(); // Other calls keep the bytes alive.
	EXPECT_EQ(buffer[1], 8);

	script->answer("_get_packet_script", PackedByteArray());
	// The address of size is just a recognizable non-null value and is never read through. It
	// shows that a failed call leaves the output pointer alone.
	const uint8_t *untouched = reinterpret_cast<const uint8_t *>(&size);
	int untouched_size = 42;
	// An empty array from the script means that no packet is waiting. It becomes ERR_UNAVAILABLE
	// and not a successful packet of length 0.
	EXPECT_EQ(peer->get_packet(&untouched, untouched_size), ERR_UNAVAILABLE);
	EXPECT_EQ(untouched, reinterpret_cast<const uint8_t *>(&size));
	EXPECT_EQ(untouched_size, 42);

	std::vector<int64_t> sizes;
	script->define("_put_packet_script", 1, [&sizes](const Variant **p_args) {
		sizes.push_back(PackedByteArray(*p_args[0]).size());
		return Variant(int64_t(OK));
	});
	const uint8_t bytes[4] = { 1, 2, 3, 4 };
	EXPECT_EQ(peer->put_packet(bytes, 4), OK);
	// Sending is different: a length of 0 is valid and reaches the script as an empty array, which
	// is why sizes ends with 0.
	EXPECT_EQ(peer->put_packet(bytes, 0), OK);
	EXPECT_EQ(sizes, (std::vector<int64_t>{ 4, 0 }));

	ErrorCapture capture;
	// A negative size is refused before any array is built or any script is asked. Unlike a
	// missing override, this is the caller's mistake and is reported on each call.
	EXPECT_EQ(peer->put_packet(bytes, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(peer->put_packet(bytes, -1), ERR_INVALID_PARAMETER);
	ASSERT_EQ(capture.errors.size(), 2u) << "reported every time";
	EXPECT_EQ(capture.errors[0].error, "Condition \"p_buffer_size < 0\" is true. Returning: ERR_INVALID_PARAMETER");
	EXPECT_EQ(sizes.size(), 2u) << "no override is called";
}

TEST_F(MultiplayerPeerExtensionTest, AddressFormsAreNeverAskedOfAScript) {
	// A script cannot write through the addresses it would be handed: its _get_packet would leave
	// the caller's outputs unset, so only the byte-array forms reach it.
	script->answer("_get_packet", int64_t(OK));
	// Like the "_get_packet" answer above, this would succeed if it were called, so the counts of
	// zero at the end show that the extension passes it over.
	script->define("_put_packet", 2, [](const Variant **) { return Variant(int64_t(OK)); });
	std::vector<int64_t> sizes;
	script->define("_put_packet_script", 1, [&sizes](const Variant **p_args) {
		sizes.push_back(PackedByteArray(*p_args[0]).size());
		return Variant(int64_t(OK));
	});

	ErrorCapture capture;
	const uint8_t *buffer = nullptr;
	int size = 0;
	// No byte-array getter is defined, so nothing can supply a packet and the result is FAILED.
	// That differs from ERR_UNAVAILABLE, which a script causes by returning an empty array.
	EXPECT_EQ(peer->get_packet(&buffer, size), FAILED);
	EXPECT_EQ(buffer, nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "MultiplayerPeerExtension::_get_packet_native is unimplemented!");
	EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
	// The failure is repeated but the warning is not, so polling a peer like this doesn't flood
	// the log.
	EXPECT_EQ(peer->get_packet(&buffer, size), FAILED);
	EXPECT_EQ(capture.errors.size(), 1u) << "warned once";

	const uint8_t bytes[2] = { 5, 6 };
	// Sending works because its byte-array form is defined; the two directions are looked up
	// separately.
	EXPECT_EQ(peer->put_packet(bytes, 2), OK);
	EXPECT_EQ(sizes, (std::vector<int64_t>{ 2 }));
	EXPECT_EQ(script->count("_get_packet"), 0);
	EXPECT_EQ(script->count("_put_packet"), 0);
}

TEST_F(MultiplayerPeerExtensionTest, NewPeerRecordsItsTwoDefaults) {
	// The recorded default is the plain integer 2, the value of TRANSFER_MODE_RELIABLE.
	EXPECT_EQ(ClassDB::get_property_default_value("MultiplayerPeerExtension", "transfer_mode"), Variant(2));
	EXPECT_EQ(ClassDB::get_property_default_value("MultiplayerPeerExtension", "transfer_channel"), Variant(0));
	script->answer("_get_transfer_channel", 3);
	EXPECT_EQ(peer->get_transfer_channel(), 3);
	// The qualified call skips virtual dispatch and reads the base field. An overriding script
	// supplies the answer without changing what the base stores.
	EXPECT_EQ(peer->MultiplayerPeer::get_transfer_channel(), 0) << "the base field stays at its default";
}

} // namespace
