// ShaderGlobalsOverride over a recording rendering server: its properties made from the server's
// global parameters, one active override per tree, the hand-over when it leaves, and what each
// edit sends to the server.

#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "scene/main/shader_globals_override.h"
#include "scene/main/window.h"
#include "scene/resources/image_texture.h"
#include "tests/scene/main/scene_main_test_environment.h"
#include "tests/servers/rendering/recording_rendering_server.h"

namespace {

// A server with three global parameters of chosen types.
class GlobalsRecordingServer : public RecordingRenderingServer {
public:
	// The three names stand for the three cases the node must tell apart: a plain value (tint), a
	// texture (noise) and a parameter without a usable type (unknown). The property test counts
	// exactly these three, so a fourth name here changes its expected size.
	Vector<StringName> global_shader_parameter_get_list() const override {
		Vector<StringName> names;
		names.push_back("tint");
		names.push_back("noise");
		names.push_back("unknown");
		return names;
	}
	// Any name other than tint and noise gets GLOBAL_VAR_TYPE_MAX. The node still lists such a
	// parameter, but as a property of type NIL.
	RSE::GlobalShaderParameterType global_shader_parameter_get_type(const StringName &p_name) const override {
		if (p_name == StringName("tint")) {
			return RSE::GLOBAL_VAR_TYPE_COLOR;
		}
		if (p_name == StringName("noise")) {
			return RSE::GLOBAL_VAR_TYPE_SAMPLER2D;
		}
		return RSE::GLOBAL_VAR_TYPE_MAX;
	}
	// The overrides sent, as "name=value" texts.
	std::vector<std::string> sent() const {
		// Reads the base class's call log in call order and leaves it unchanged, so a test clears
		// `calls` itself when it wants only the later ones.
		std::vector<std::string> out;
		for (const Call &call : calls) {
			if (call.name == StringName("global_shader_parameter_set_override")) {
				// The value is reduced to its type name: Color(1, 0, 0) becomes "tint=Color" and a
				// withdrawn override "tint=Nil". Two different colors give the same text, so a
				// test that cares about the value reads the arguments of last_call_of() instead.
				out.push_back(std::string(String(call.args[0]).utf8().get_data()) + "=" + Variant::get_type_name(Variant(call.args[1]).get_type()).utf8().get_data());
			}
		}
		return out;
	}
};

class ShaderGlobalsOverrideTest : public SceneTreeTestBase {
protected:
	GlobalsRecordingServer *server = nullptr;

	void SetUp() override {
		// The server is made before the base fixture's set-up and deleted after its tear-down, so
		// it is there for every call that the tree and its nodes make while they are built or torn
		// down.
		server = memnew(GlobalsRecordingServer);
		SceneTreeTestBase::SetUp();
	}
	void TearDown() override {
		SceneTreeTestBase::TearDown();
		memdelete(server);
	}
	// Asking for the list is not a pure read: it makes the node create entries for the server's
	// parameters, so a get() that failed before succeeds afterwards. Only names below "params/"
	// are kept, which drops the properties inherited from the base classes.
	std::map<std::string, PropertyInfo> listed(Object *p_object) {
		List<PropertyInfo> list;
		p_object->get_property_list(&list);
		std::map<std::string, PropertyInfo> found;
		for (const PropertyInfo &info : list) {
			if (String(info.name).begins_with("params/")) {
				found[String(info.name).utf8().get_data()] = info;
			}
		}
		return found;
	}
};

TEST_F(ShaderGlobalsOverrideTest, PropertiesComeFromTheServersParameters) {
	ShaderGlobalsOverride *node = memnew(ShaderGlobalsOverride);
	bool valid = true;
	// This has to come before the first listing, since listing would add the entry and make the
	// name valid.
	node->get("params/tint", &valid);
	EXPECT_FALSE(valid) << "never listed nor set: not handled";
	auto properties = listed(node);
	ASSERT_EQ(properties.size(), 3u);
	EXPECT_EQ(properties["params/tint"].type, Variant::COLOR);
	// The usage bits carry the check mark. An unset parameter has 20; once set it has 54, which is
	// the same 20 plus 34 for being checked and saved.
	EXPECT_EQ(properties["params/tint"].usage, 20u) << "unchecked";
	EXPECT_EQ(properties["params/noise"].type, Variant::OBJECT);
	EXPECT_EQ(properties["params/noise"].hint, PROPERTY_HINT_RESOURCE_TYPE);
	EXPECT_EQ(properties["params/noise"].hint_string, "Texture2D");
	// A type the node has no property for does not drop the parameter from the list; it only loses
	// its type.
	EXPECT_EQ(properties["params/unknown"].type, Variant::NIL);
	EXPECT_EQ(node->get("params/tint"), Variant(Color())) << "listing added the default";

	// Setting a value is what checks the property. The second listing must not put the default
	// color back over it, which the get() below confirms.
	node->set("params/tint", Color(1, 0, 0));
	properties = listed(node);
	EXPECT_EQ(properties["params/tint"].usage, 54u) << "checked and saved";
	EXPECT_EQ(node->get("params/tint"), Variant(Color(1, 0, 0))) << "listing again keeps the value";
	EXPECT_TRUE(server->sent().empty()) << "outside a tree nothing is sent";
	memdelete(node);
}

TEST_F(ShaderGlobalsOverrideTest, OneActiveOverrideAndTheHandOver) {
	ShaderGlobalsOverride *first = memnew(ShaderGlobalsOverride);
	// Both nodes get their values before they enter the tree, so the calls recorded later come
	// from entering and not from the edits.
	first->set("params/tint", Color(1, 0, 0));
	ShaderGlobalsOverride *second = memnew(ShaderGlobalsOverride);
	second->set("params/tint", Color(0, 1, 0));
	tree->get_root()->add_child(first);
	// The order of adding decides: the first node to enter becomes active and the second finds the
	// place taken.
	tree->get_root()->add_child(second);
	EXPECT_TRUE(first->is_active());
	EXPECT_FALSE(second->is_active());
	// One entry although two nodes hold a tint: the inactive node sends nothing. Noise and unknown
	// are absent because no value was set for them.
	EXPECT_EQ(server->sent(), (std::vector<std::string>{ "tint=Color" }));
	EXPECT_TRUE(first->collect_configuration_warnings().is_empty());
	const PackedStringArray warnings = second->collect_configuration_warnings();
	ASSERT_EQ(warnings.size(), 1);
	EXPECT_EQ(warnings[0], "ShaderGlobalsOverride is not active because another node of the same type is in the scene.");

	// The active one leaves: its overrides are withdrawn, and after the deferred calls the
	// waiting one takes over.
	server->calls.clear();
	// Leaving sends a nil for the one parameter that had been set. The second node stays inactive
	// at this point because the take-over is a deferred call that runs only when the message queue
	// is flushed.
	tree->get_root()->remove_child(first);
	EXPECT_EQ(server->sent(), (std::vector<std::string>{ "tint=Nil" }));
	EXPECT_FALSE(second->is_active());
	MessageQueue::get_main_singleton()->flush();
	EXPECT_TRUE(second->is_active());
	EXPECT_EQ(server->sent(), (std::vector<std::string>{ "tint=Nil", "tint=Color" }));
	// sent() shows just the type, so the value itself is compared here: green belongs to the
	// second node, red would be the first one's.
	EXPECT_EQ(Color(server->last_call_of("global_shader_parameter_set_override")->args[1]), Color(0, 1, 0));

	// An inactive node leaving makes no server call but still asks the others to try.
	first->set("params/tint", Color(0, 0, 1));
	// The second node is active by now, so the returning node has to wait although it was the
	// active one before.
	tree->get_root()->add_child(first);
	EXPECT_FALSE(first->is_active());
	server->calls.clear();
	tree->get_root()->remove_child(first);
	EXPECT_TRUE(server->sent().empty());
	// A removed node no longer belongs to the tree and is freed by hand; the second one stays
	// below the root.
	memdelete(first);
}

TEST_F(ShaderGlobalsOverrideTest, EditsWhileActive) {
	ShaderGlobalsOverride *node = memnew(ShaderGlobalsOverride);
	tree->get_root()->add_child(node);
	ASSERT_TRUE(node->is_active());
	// Drops whatever entering the tree has recorded, so the lists below hold only the edits.
	server->calls.clear();

	node->set("params/tint", Color(1, 1, 0));
	// A nil value withdraws the override: the server gets a nil for the name, and the property
	// goes back to unchecked.
	node->set("params/tint", Variant());
	EXPECT_EQ(server->sent(), (std::vector<std::string>{ "tint=Color", "tint=Nil" }));
	EXPECT_EQ(listed(node)["params/tint"].usage, 20u) << "a nil value unchecks";

	// A null texture is sent as an empty RID and stays checked: the value is still an object.
	node->set("params/noise", Variant(static_cast<Object *>(nullptr)));
	// The cast to Object pointer matters: it builds a Variant of type OBJECT that holds null,
	// whereas a plain Variant() would be NIL and would uncheck the property as it did for tint.
	EXPECT_EQ(Variant(server->last_call_of("global_shader_parameter_set_override")->args[1]).get_type(), Variant::RID);
	EXPECT_EQ(listed(node)["params/noise"].usage, 54u);

	// The name is not in the server's list, yet the prefix alone makes the node accept and forward
	// it, with "params/" cut off.
	node->set("params/not_a_parameter", 1);
	EXPECT_EQ(String(server->last_call_of("global_shader_parameter_set_override")->args[0]), "not_a_parameter") << "forwarded; the server ignores it";
	// Starts as true so that the expected false can only come from the set() call.
	bool handled = true;
	node->set("other", 1, &handled);
	EXPECT_FALSE(handled) << "names outside params/ are not this class's";
}

} // namespace
