// Calls of RenderingServer's script methods by name on a recording server: missing trailing
// arguments take the registered defaults, arguments are converted to the parameter types, calls
// with too few arguments are refused before anything runs, the script-facing forms convert their
// containers, and the older signatures fill in the newer arguments.

#include "core/math/plane.h"
#include "core/object/class_db.h"
#include "platform/linux/os_linux.h"
#include "servers/rendering/rendering_server.h"
#include "tests/servers/rendering/recording_server_test.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives RenderingServer's methods by name against a recording server and compares what reached
// it, as text made by calls_text or as single values. The usual path is to put an answer in
// server->replies, issue a call through the fixture's call() or directly through a MethodBind,
// then read the entry logged in server->calls. Answers are stored under the name of the operation,
// which can differ from the script name that was called. The log grows within a test, so it has to
// be cleared before entries are counted or read by index. The last test walks the full method list
// instead of chosen examples.
std::string calls_text(const Variant &p_value) {
	return std::string(p_value.stringify().utf8().get_data());
}

// Adds a text view of the log to the recording fixture, so that a whole argument list can be
// compared with one string.
class RenderingServerCalls : public RecordingServerTest {
protected:
	// The arguments the last call of p_operation received, as text.
	std::string recorded(const char *p_operation) {
		const RecordingRenderingServer::Call *call = server->last_call_of(p_operation);
		// A missing call gives a marker text instead of a null dereference, so the comparison in
		// the test fails with a readable message.
		return call ? calls_text(call->args) : std::string("<not called>");
	}
};

// The singleton pointer follows the lifetime of the server object: destroying the server resets it
// to null and constructing another one installs that one.
TEST_F(RenderingServerCalls, TheServerIsTheSingletonWhileItExists) {
	EXPECT_EQ(RenderingServer::get_singleton(), server);
	memdelete(server);
	EXPECT_EQ(RenderingServer::get_singleton(), nullptr);
	// The member must be reassigned here. After memdelete it points at freed memory, and the
	// fixture goes on using it.
	server = memnew(RecordingRenderingServer);
	EXPECT_EQ(RenderingServer::get_singleton(), server);
}

// The calls go by name with fewer arguments than the method has parameters, and the logged text
// shows what was filled in. With viewport_set_size and 640, 480 given, the record ends in an added
// 1.
TEST_F(RenderingServerCalls, MissingTrailingArgumentsTakeTheDefaults) {
	const RID rid = RID::from_uint64(7);
	const Color red(1.0, 0.0, 0.0, 1.0);
	struct Case {
		const char *method;
		std::vector<Variant> args;
		// Kept apart from the method name because some script names end in another operation:
		// force_draw is logged as draw, and set_boot_image as set_boot_image_with_stretch.
		const char *operation;
		const char *expected;
	};
	// The two set_boot_image rows also show a value being translated on the way: the bool false
	// arrives as stretch mode 0 and true as 1, while the filter flag after it is passed on, or is
	// true when left out.
	const std::vector<Case> cases = {
		{ "texture_drawable_create", { 16, 8, 0 }, "texture_drawable_create", "[16, 8, 0, (1.0, 1.0, 1.0, 1.0), false]" },
		{ "texture_create_from_native_handle", { 0, 5, 99, 4, 4, 1 }, "texture_create_from_native_handle", "[0, 5, 99, 4, 4, 1, 1, 0]" },
		{ "texture_create_from_native_handle", { 0, 5, 99, 4, 4, 1, 6 }, "texture_create_from_native_handle", "[0, 5, 99, 4, 4, 1, 6, 0]" },
		{ "texture_rd_create", { rid }, "texture_rd_create", "[RID(7), 0]" },
		{ "shader_get_default_texture_parameter", { rid, "tex" }, "shader_get_default_texture_parameter", "[RID(7), &\"tex\", 0]" },
		{ "multimesh_allocate_data", { rid, 4, 1 }, "multimesh_allocate_data", "[RID(7), 4, 1, false, false, false]" },
		{ "skeleton_allocate_data", { rid, 2 }, "skeleton_allocate_data", "[RID(7), 2, false]" },
		{ "particles_request_process_time", { rid, 0.5 }, "particles_request_process_time", "[RID(7), 0.5, 0.0]" },
		{ "particles_request_process_time", { rid, 0.5, 0.25 }, "particles_request_process_time", "[RID(7), 0.5, 0.25]" },
		{ "viewport_set_size", { rid, 640, 480 }, "viewport_set_size", "[RID(7), 640, 480, 1]" },
		{ "viewport_attach_to_screen", { rid }, "viewport_attach_to_screen", "[RID(7), [P: (0.0, 0.0), S: (0.0, 0.0)], 0]" },
		{ "viewport_attach_to_screen", { rid, Rect2(1, 2, 3, 4) }, "viewport_attach_to_screen", "[RID(7), [P: (1.0, 2.0), S: (3.0, 4.0)], 0]" },
		{ "viewport_set_positional_shadow_atlas_size", { rid, 1024 }, "viewport_set_positional_shadow_atlas_size", "[RID(7), 1024, false]" },
		{ "environment_set_ambient_light", { rid, red }, "environment_set_ambient_light", "[RID(7), (1.0, 0.0, 0.0, 1.0), 0, 1.0, 0.0, 0]" },
		{ "environment_set_fog", { rid, true, red, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 }, "environment_set_fog", "[RID(7), true, (1.0, 0.0, 0.0, 1.0), 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 0]" },
		{ "canvas_item_add_line", { rid, Vector2(1, 2), Vector2(3, 4), red }, "canvas_item_add_line", "[RID(7), (1.0, 2.0), (3.0, 4.0), (1.0, 0.0, 0.0, 1.0), -1.0, false]" },
		{ "canvas_item_add_triangle_array", { rid, PackedInt32Array(), PackedVector2Array(), PackedColorArray() }, "canvas_item_add_triangle_array", "[RID(7), [], [], [], [], [], [], RID(0), -1]" },
		{ "canvas_item_add_nine_patch", { rid, Rect2(), Rect2(), rid, Vector2(), Vector2() }, "canvas_item_add_nine_patch", "[RID(7), [P: (0.0, 0.0), S: (0.0, 0.0)], [P: (0.0, 0.0), S: (0.0, 0.0)], RID(7), (0.0, 0.0), (0.0, 0.0), 0, 0, true, (1.0, 1.0, 1.0, 1.0)]" },
		{ "canvas_item_add_mesh", { rid, rid }, "canvas_item_add_mesh", "[RID(7), RID(7), [X: (1.0, 0.0), Y: (0.0, 1.0), O: (0.0, 0.0)], (1.0, 1.0, 1.0, 1.0), RID(0)]" },
		{ "canvas_item_set_canvas_group_mode", { rid, 2 }, "canvas_item_set_canvas_group_mode", "[RID(7), 2, 5.0, false, 0.0, false]" },
		{ "force_draw", {}, "draw", "[true, 0.0]" },
		{ "force_sync", {}, "sync", "[]" },
		{ "set_boot_image_with_stretch", { Variant(), red, 3 }, "set_boot_image_with_stretch", "[<Object#null>, (1.0, 0.0, 0.0, 1.0), 3, true]" },
		{ "set_boot_image", { Variant(), red, false }, "set_boot_image_with_stretch", "[<Object#null>, (1.0, 0.0, 0.0, 1.0), 0, true]" },
		{ "set_boot_image", { Variant(), red, true, false }, "set_boot_image_with_stretch", "[<Object#null>, (1.0, 0.0, 0.0, 1.0), 1, false]" },
		// Arguments beyond the parameters are ignored.
		{ "light_set_shadow", { rid, true, 99, "surplus" }, "light_set_shadow", "[RID(7), true]" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		// Several rows share one operation. Without clearing, a call that failed to arrive could
		// be hidden by the record of the row before it.
		server->calls.clear();
		call(c.method, c.args);
		EXPECT_EQ(recorded(c.operation), c.expected);
		// Exactly one entry means that the script-facing form forwards once and triggers no
		// further operation.
		EXPECT_EQ(server->calls.size(), 1u);
	}
}

// Hands over values of the wrong or a wider type and checks what the operation receives after
// conversion. The loop covers results that read well as text; the single calls after it compare
// exact numbers.
TEST_F(RenderingServerCalls, ArgumentsAreConvertedToTheParameterTypes) {
	const RID rid = RID::from_uint64(3);
	struct Case {
		const char *method;
		std::vector<Variant> args;
		// Null marks the row that is checked by value instead of by text.
		const char *expected;
	};
	// The wide enumeration value is 4294967296 + 7, so dropping everything above bit 31 leaves 7.
	// The cull mask 0xFFFFFFFF must arrive as 4294967295; read as a signed 32-bit number it would
	// be -1.
	const std::vector<Case> cases = {
		// An int parameter: the text 12 gives 12, the float 2.9 gives 2.
		{ "particles_set_amount", { rid, "12" }, "[RID(3), 12]" },
		{ "particles_set_amount", { rid, 2.9 }, "[RID(3), 2]" },
		// An RID parameter given an int receives the empty RID.
		{ "light_set_projector", { 5, rid }, "[RID(0), RID(3)]" },
		// An enumeration keeps the low 32 bits of a wider value.
		{ "light_set_param", { rid, (int64_t(1) << 32) + 7, 1.5 }, "[RID(3), 7, 1.5]" },
		// The unsigned masks keep all 32 bits.
		{ "light_set_cull_mask", { rid, int64_t(0xFFFFFFFF) }, "[RID(3), 4294967295]" },
		{ "particles_emit", { rid, Transform3D(), Vector3(), Color(), Color(), int64_t(0x80000010) }, nullptr },
		// A float parameter is single precision; a double one keeps its value.
		{ "particles_set_lifetime", { rid, 0.1 }, "[RID(3), 0.1]" },
		// A bool from an int.
		{ "light_set_negative", { rid, 2 }, "[RID(3), true]" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		server->calls.clear();
		call(c.method, c.args);
		// An assertion that leaves the test, since the checks below read entry 0 of the log and
		// need it to exist.
		ASSERT_EQ(server->calls.size(), 1u);
		if (c.expected) {
			EXPECT_EQ(calls_text(server->calls[0].args), c.expected);
		} else {
			// The flags word of an emission is unsigned: bit 31 stays a value bit.
			EXPECT_EQ(server->calls[0].args[5].operator int64_t(), int64_t(0x80000010));
		}
	}

	// A single-precision parameter receives the float nearest to the given double.
	server->calls.clear();
	call("light_set_param", { rid, 0, 0.1 });
	// The float nearest to 0.1 is about 0.10000000149 when widened to double, so comparing with
	// plain 0.1 would fail. The text form is too coarse to show this difference.
	EXPECT_EQ(server->calls[0].args[2].operator double(), double(0.1f));
	// The object id of an instance is a 64-bit value.
	server->calls.clear();
	call("instance_attach_object_instance_id", { rid, int64_t(0x123456789ABLL) });
	// The id needs 41 bits. Passing through a 32-bit type would leave only 0x456789AB.
	EXPECT_EQ(server->calls[0].args[1].operator int64_t(), int64_t(0x123456789ABLL));
}

// A call that is short of arguments must report the error and leave the log empty, so no operation
// sees a half-filled argument list.
TEST_F(RenderingServerCalls, TooFewArgumentsAreRefusedBeforeAnythingRuns) {
	const RID rid = RID::from_uint64(1);
	struct Case {
		const char *method;
		int given;
		int expected; // The least number of arguments the method takes.
	};
	// The 14-, 13- and 11-parameter signatures, and methods whose defaults do not cover the gap.
	const Case cases[] = {
		{ "environment_set_volumetric_fog", 13, 14 },
		{ "environment_set_volumetric_fog", 0, 14 },
		{ "environment_set_glow", 12, 13 },
		{ "environment_set_sdfgi", 10, 11 },
		{ "environment_set_fog", 9, 10 },
		{ "canvas_item_add_triangle_array", 3, 4 },
		{ "canvas_item_add_nine_patch", 5, 6 },
		{ "texture_create_from_native_handle", 5, 6 },
		{ "light_set_param", 2, 3 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		server->calls.clear();
		// The same RID fills every position although few parameters take one. This does not
		// matter, because the count is refused before types play a part.
		std::vector<Variant> args(c.given, Variant(rid));
		Callable::CallError error;
		error.argument = -5;
		call(c.method, args, &error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
		// The reported number is the count of parameters without a default, not the full count:
		// texture_create_from_native_handle logs eight arguments but reports 6, as its last two
		// have defaults.
		EXPECT_EQ(error.expected, c.expected);
		EXPECT_TRUE(server->calls.is_empty()) << "the operation must not run";
	}

	// With every argument given the 14-parameter method runs and receives them all.
	server->calls.clear();
	std::vector<Variant> args = { rid, true, 0.5, Color(1, 0, 0), Color(0, 1, 0), 1.0, 2.0, 3.0, 4.0, 5.0, false, 6.0, 7.0, 8.0 };
	call("environment_set_volumetric_fog", args);
	ASSERT_EQ(server->calls.size(), 1u);
	EXPECT_EQ(server->calls[0].args.size(), 14);
	// Index 13 is the last of the fourteen arguments, so its value shows that the end of the list
	// was not cut off or shifted.
	EXPECT_EQ(server->calls[0].args[13].operator double(), 8.0);
}

// Checks the Variant type of a result as well as its value, since a script sees both. Where no
// reply is set, the recording server answers with an empty value of the result type.
TEST_F(RenderingServerCalls, ResultsBecomeVariantsOfTheirScriptTypes) {
	const RID rid = RID::from_uint64(2);
	// The native handle is an unsigned 64-bit value: all of its bits reach the script.
	server->replies["texture_get_native_handle"] = int64_t(-2);
	const Variant handle = call("texture_get_native_handle", { rid });
	EXPECT_EQ(handle.get_type(), Variant::INT);
	// Variant integers are signed, so the unsigned handle 0xFFFFFFFFFFFFFFFE reads as -2 here. The
	// bits are the same.
	EXPECT_EQ(handle.operator int64_t(), -2);
	// An empty image reference is an object value holding no object, not nil.
	const Variant image = call("texture_2d_get", { rid });
	EXPECT_EQ(image.get_type(), Variant::OBJECT);
	EXPECT_EQ(image.operator Object *(), nullptr);
	// An enumeration result is its value.
	server->replies["viewport_get_update_mode"] = 3;
	EXPECT_EQ(call("viewport_get_update_mode", { rid }).operator int64_t(), 3);
	// A method without result gives nil; creators answer an RID.
	EXPECT_EQ(call("light_set_shadow", { rid, true }).get_type(), Variant::NIL);
	EXPECT_EQ(call("directional_light_create", {}).get_type(), Variant::RID);
	// A double result keeps its precision.
	server->replies["get_frame_setup_time_cpu"] = 0.1;
	// Exact comparison is intended: a detour through single precision would give about
	// 0.10000000149 and fail.
	EXPECT_EQ(call("get_frame_setup_time_cpu", {}).operator double(), 0.1);
}

// Covers both directions: script arrays turned into lists of image references for the operation,
// and lists of images turned into typed arrays for the script. Null entries keep their place in
// both.
TEST_F(RenderingServerCalls, ImageArraysBecomeListsOfReferences) {
	Ref<Image> first = Image::create_empty(2, 2, false, Image::FORMAT_RGB8);
	Ref<Image> second = Image::create_empty(2, 2, false, Image::FORMAT_RGB8);
	// A plain untyped array, as a script would build it, so the binding has to deal with elements
	// that are not images.
	Array layers;
	layers.push_back(first);
	layers.push_back(Variant()); // Not an image: a null entry in its place.
	layers.push_back(second);
	call("texture_2d_layered_create", { layers, 1 });
	const RecordingRenderingServer::Call *c = server->last_call_of("texture_2d_layered_create");
	ASSERT_NE(c, nullptr);
	const Array list = c->args[0];
	ASSERT_EQ(list.size(), 3);
	// Pointer identity is compared, not pixel content, which shows that the images are passed by
	// reference and not copied.
	EXPECT_EQ(list[0].operator Object *(), first.ptr());
	EXPECT_EQ(list[1].operator Object *(), nullptr);
	EXPECT_EQ(list[2].operator Object *(), second.ptr());
	EXPECT_EQ(c->args[1].operator int64_t(), 1);

	call("texture_3d_create", { Image::FORMAT_RGB8, 2, 2, 2, false, layers });
	// All three entries arrive although the depth given is 2. Nothing on this path trims the list
	// or drops the null entry to fit the size.
	EXPECT_EQ(Array(server->last_call_of("texture_3d_create")->args[5]).size(), 3);
	call("texture_3d_update", { RID::from_uint64(4), layers });
	EXPECT_EQ(Array(server->last_call_of("texture_3d_update")->args[1]).size(), 3);

	// The 3D texture's images come back as an array typed to Image, also when there are none.
	Variant none = call("texture_3d_get", { RID::from_uint64(4) });
	Array empty = none;
	EXPECT_TRUE(empty.is_empty());
	EXPECT_EQ(empty.get_typed_builtin(), Variant::OBJECT);
	// The class name matters besides the builtin type: OBJECT alone would describe an array open
	// to other classes of object.
	EXPECT_EQ(empty.get_typed_class_name(), StringName("Image"));
	Array replied;
	replied.push_back(first);
	// A nil in the reply stands for an empty image reference and must come back as a null object
	// at index 1, not be skipped.
	replied.push_back(Variant());
	server->replies["texture_3d_get"] = replied;
	Array images = call("texture_3d_get", { RID::from_uint64(4) });
	ASSERT_EQ(images.size(), 2);
	EXPECT_EQ(images[0].operator Object *(), first.ptr());
	EXPECT_EQ(images[1].operator Object *(), nullptr);
	server->calls.clear();
}

// Property lists leave the server as arrays typed to Dictionary, and each property becomes one
// dictionary. The typing must hold for an empty list too, so each pass first asks without a reply
// and then with one.
TEST_F(RenderingServerCalls, PropertyListsBecomeTypedArraysOfDictionaries) {
	// Each pair holds the name to call and the name to reply under. In the first pair they differ,
	// so a reply stored under the script name would not be found.
	const char *methods[][2] = {
		{ "get_shader_parameter_list", "shader_get_parameter_list" },
		{ "instance_geometry_get_shader_parameter_list", "instance_geometry_get_shader_parameter_list" },
		{ "canvas_item_get_instance_shader_parameter_list", "canvas_item_get_instance_shader_parameter_list" },
	};
	for (const auto &m : methods) {
		SCOPED_TRACE(m[0]);
		server->replies.clear();
		Array none = call(m[0], { RID::from_uint64(1) });
		EXPECT_TRUE(none.is_empty());
		EXPECT_EQ(none.get_typed_builtin(), Variant::DICTIONARY);

		Array infos;
		// The reply carries properties in dictionary form, the same form the script gets back. The
		// first one sets a hint and hint text, the second leaves both at their defaults.
		infos.push_back(Dictionary(PropertyInfo(Variant::FLOAT, "roughness", PROPERTY_HINT_RANGE, "0,1")));
		infos.push_back(Dictionary(PropertyInfo(Variant::COLOR, "albedo")));
		server->replies[m[1]] = infos;
		Array list = call(m[0], { RID::from_uint64(1) });
		ASSERT_EQ(list.size(), 2);
		EXPECT_EQ(list.get_typed_builtin(), Variant::DICTIONARY);
		const Dictionary first = list[0];
		// Comparing the keys as one text fixes their order as well as their names, so reordering
		// the fields of the conversion fails here.
		EXPECT_EQ(calls_text(first.keys()), "[\"name\", \"class_name\", \"type\", \"hint\", \"hint_string\", \"usage\"]");
		EXPECT_EQ(calls_text(first["name"]), "roughness");
		EXPECT_EQ(first["type"].operator int64_t(), Variant::FLOAT);
		EXPECT_EQ(calls_text(first["hint_string"]), "0,1");
		EXPECT_EQ(calls_text(Dictionary(list[1])["name"]), "albedo");
	}
	server->calls.clear();
}

// The three culling queries return object ids as a packed array of 64-bit integers. Values and
// order must be those the server answered.
TEST_F(RenderingServerCalls, CullingQueriesCopyTheObjectIdsInOrder) {
	PackedInt64Array ids;
	// This id has its top bit set and reads as -16 in the signed array. The sequence -16, 3, 2
	// neither rises nor falls, so a signed sort on the way would be noticed, and so would a cut to
	// 32 bits.
	ids.push_back(int64_t(0xFFFFFFFFFFFFFFF0ULL));
	ids.push_back(3);
	ids.push_back(2);
	server->replies["instances_cull_aabb"] = ids;
	server->replies["instances_cull_ray"] = ids;
	server->replies["instances_cull_convex"] = ids;

	// The scenario defaults to the empty RID.
	const PackedInt64Array aabb_result = call("instances_cull_aabb", { AABB(Vector3(), Vector3(1, 1, 1)) });
	EXPECT_EQ(aabb_result, ids);
	EXPECT_EQ(recorded("instances_cull_aabb"), "[[P: (0.0, 0.0, 0.0), S: (1.0, 1.0, 1.0)], RID(0)]");
	EXPECT_EQ(PackedInt64Array(call("instances_cull_ray", { Vector3(), Vector3(0, 0, 1), RID::from_uint64(9) })), ids);
	EXPECT_EQ(recorded("instances_cull_ray"), "[(0.0, 0.0, 0.0), (0.0, 0.0, 1.0), RID(9)]");

	Array planes;
	planes.push_back(Plane(Vector3(0, 1, 0), 2));
	planes.push_back(Plane(Vector3(1, 0, 0), -1));
	// An untyped array is given on purpose. Its elements are all planes, so the conversion to a
	// typed array succeeds and keeps both.
	EXPECT_EQ(PackedInt64Array(call("instances_cull_convex", { planes })), ids);
	EXPECT_EQ(recorded("instances_cull_convex"), "[[[N: (0.0, 1.0, 0.0), D: 2], [N: (1.0, 0.0, 0.0), D: -1]], RID(0)]");

	// An empty array queries with no planes.
	server->calls.clear();
	// The operation still has to run: an empty plane list is a valid query and not a reason to
	// return early.
	call("instances_cull_convex", { Array() });
	EXPECT_EQ(recorded("instances_cull_convex"), "[[], RID(0)]");
}

// Shows two separate guards against a bad element. Calls by name meet the argument conversion
// first, and only a direct call of the bound routine gets as far as its own check.
TEST_F(RenderingServerCalls, ConvexCullingWithAnElementThatIsNotAPlane) {
	// By name, the array is first converted to an array of planes: the element that cannot be
	// converted is reported, and the query runs with what the conversion produced.
	Array mixed;
	mixed.push_back(Plane(Vector3(0, 1, 0), 2));
	mixed.push_back(4);
	{
		ErrorCapture capture;
		const PackedInt64Array result = call("instances_cull_convex", { mixed });
		// An empty result alone cannot tell a refused query from one that found nothing. The
		// record read after this block shows that the query did run, with an empty list: the valid
		// first plane was not kept either.
		EXPECT_TRUE(result.is_empty());
		EXPECT_FALSE(capture.errors.empty());
	}
	EXPECT_EQ(recorded("instances_cull_convex"), "[[], RID(0)]");

	// The routine itself checks every element before it queries: an array whose typing was
	// bypassed (a plain array handed to the native call) is refused at its first non-plane.
	server->calls.clear();
	TypedArray<Plane> planes;
	planes.push_back(Plane(Vector3(0, 1, 0), 2));
	// The reference has the base type, so the assignment below uses Array's operator and not the
	// one of TypedArray.
	Array &raw = planes;
	Array untyped;
	untyped.push_back(Plane(Vector3(0, 1, 0), 2));
	untyped.push_back(4);
	raw = untyped; // Shares the untyped storage: the typing no longer holds.
	ErrorCapture capture;
	// Called directly as a C++ method, because a call by name would convert the array first and
	// never reach the check.
	const PackedInt64Array result = server->_instances_cull_convex_bind(planes, RID());
	EXPECT_TRUE(result.is_empty());
	// Element 0 is a valid plane and element 1 is not. The count of zero shows that the routine
	// does not query with the part it had already accepted.
	EXPECT_EQ(server->count_calls("instances_cull_convex"), 0);
	ASSERT_EQ(capture.errors.size(), 1u);
	// This is the text of the condition as written in the routine, so renaming its variable or
	// rewording the check changes the message and breaks this comparison.
	EXPECT_EQ(capture.errors[0].error, "Condition \"v.get_type() != Variant::PLANE\" is true. Returning: PackedInt64Array()");
}

// A method can be invoked with Variants and error reporting, with Variants already known to fit,
// or with raw pointers to native values. Typed array parameters must look the same to the
// operation in all three forms.
TEST_F(RenderingServerCalls, TypedArrayArgumentsArriveTypedInEveryCallForm) {
	MethodBind *blit = ClassDB::get_method("RenderingServer", "texture_drawable_blit_rect");
	ASSERT_NE(blit, nullptr);
	TypedArray<RID> typed;
	typed.push_back(RID::from_uint64(3));
	Array untyped;
	untyped.push_back(RID::from_uint64(4));
	// The Variants need names of their own because the argument list holds their addresses, which
	// must stay valid over both Variant calls.
	const Variant v_typed = typed, v_rect = Rect2i(0, 0, 2, 2), v_material = RID(), v_color = Color(1, 0, 0), v_untyped = untyped, v_layer = 1;
	const Variant *args[] = { &v_typed, &v_rect, &v_material, &v_color, &v_untyped, &v_layer };

	// A failed assertion in here leaves only the lambda, so the remaining call forms are still
	// tried.
	auto check = [&](const char *p_form) {
		SCOPED_TRACE(p_form);
		const RecordingRenderingServer::Call *c = server->last_call_of("texture_drawable_blit_rect");
		ASSERT_NE(c, nullptr);
		const Array first = c->args[0];
		const Array second = c->args[4];
		// An untyped argument arrives as a new array typed to RID.
		EXPECT_EQ(first.get_typed_builtin(), Variant::RID);
		// The caller's untyped array must stay as it was. If storage were shared, typing the
		// argument would also change the array the caller holds.
		EXPECT_FALSE(second.shares_storage_with(untyped));
		EXPECT_EQ(second.get_typed_builtin(), Variant::RID);
		EXPECT_EQ(calls_text(c->args), "[[RID(3)], [P: (0, 0), S: (2, 2)], RID(0), (1.0, 0.0, 0.0, 1.0), [RID(4)], 1]");
		// Clearing here keeps the next form from passing on the record this one left behind.
		server->calls.clear();
	};
	Callable::CallError error;
	blit->call(server, args, 6, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	check("call");
	blit->validated_call(server, args, nullptr);
	check("validated_call");
	const Rect2i rect(0, 0, 2, 2);
	const RID material;
	const Color color(1, 0, 0);
	// The pointer form carries integers as 64-bit values whatever the width of the parameter, so a
	// plain int here would be read past its end.
	const int64_t layer = 1;
	// Each entry is the address of the native value itself, not of a Variant. The fifth is a plain
	// Array although the parameter is a typed one.
	const void *raw[] = { &typed, &rect, &material, &color, &untyped, &layer };
	blit->ptrcall(server, raw, nullptr);
	check("ptrcall");

	// The convex query's result in the pointer form: the identifiers in order.
	PackedInt64Array ids;
	ids.push_back(9);
	ids.push_back(8);
	server->replies["instances_cull_convex"] = ids;
	MethodBind *convex = ClassDB::get_method("RenderingServer", "instances_cull_convex");
	TypedArray<Plane> planes;
	planes.push_back(Plane(Vector3(0, 1, 0), 1));
	const RID scenario = RID::from_uint64(2);
	const void *convex_args[] = { &planes, &scenario };
	PackedInt64Array result;
	convex->ptrcall(server, convex_args, &result);
	EXPECT_EQ(result, ids);
	// The Variant is given the result's type beforehand, which the validated form expects of its
	// caller.
	Variant validated_result = PackedInt64Array();
	const Variant v_planes = planes, v_scenario = scenario;
	const Variant *convex_variants[] = { &v_planes, &v_scenario };
	convex->validated_call(server, convex_variants, &validated_result);
	EXPECT_EQ(PackedInt64Array(validated_result), ids);
}

// Each pose moves along a different axis by a different amount, so mixed-up elements would show at
// indexes 1 and 2.
TEST_F(RenderingServerCalls, TrailBindPosesBecomeAListOfTransforms) {
	Array poses;
	poses.push_back(Transform3D(Basis(), Vector3(1, 0, 0)));
	poses.push_back(Transform3D(Basis(), Vector3(0, 2, 0)));
	poses.push_back(Transform3D(Basis(), Vector3(0, 0, 3)));
	call("particles_set_trail_bind_poses", { RID::from_uint64(5), poses });
	const Array list = server->last_call_of("particles_set_trail_bind_poses")->args[1];
	ASSERT_EQ(list.size(), 3);
	EXPECT_EQ(list[1].operator Transform3D().origin, Vector3(0, 2, 0));
	EXPECT_EQ(list[2].operator Transform3D().origin, Vector3(0, 0, 3));
	// An empty array still reaches the operation, as an empty list.
	call("particles_set_trail_bind_poses", { RID::from_uint64(5), Array() });
	EXPECT_TRUE(Array(server->last_call_of("particles_set_trail_bind_poses")->args[1]).is_empty());
}

// Some methods have a body in the base class. The test checks which operations such a body runs,
// or that it runs none.
TEST_F(RenderingServerCalls, BaseClassBodiesCallTheOperations) {
	// instance_create2: create, set the base, set the scenario, in that order.
	server->replies["instance_create"] = RID::from_uint64(77);
	// The reply 77 must come back to the caller and also be the first argument of the two calls
	// that follow, since both act on the instance just created.
	const RID instance = call("instance_create2", { RID::from_uint64(1), RID::from_uint64(2) });
	EXPECT_EQ(instance, RID::from_uint64(77));
	ASSERT_EQ(server->calls.size(), 3u);
	EXPECT_EQ(server->calls[0].name, StringName("instance_create"));
	EXPECT_EQ(calls_text(server->calls[1].args), "[RID(77), RID(1)]");
	EXPECT_EQ(server->calls[1].name, StringName("instance_set_base"));
	EXPECT_EQ(calls_text(server->calls[2].args), "[RID(77), RID(2)]");
	EXPECT_EQ(server->calls[2].name, StringName("instance_set_scenario"));

	// The global parameter names as an array typed to StringName, empty or not.
	Array none = call("global_shader_parameter_get_list", {});
	EXPECT_TRUE(none.is_empty());
	EXPECT_EQ(none.get_typed_builtin(), Variant::STRING_NAME);
	Array names;
	names.push_back(StringName("wind"));
	names.push_back(StringName("time_of_day"));
	server->replies["global_shader_parameter_get_list"] = names;
	Array listed = call("global_shader_parameter_get_list", {});
	// The & before each quoted name marks a StringName, so the text also shows that the elements
	// did not turn into plain strings.
	EXPECT_EQ(calls_text(listed), "[&\"wind\", &\"time_of_day\"]");

	// Members bound by address do not ask the server.
	server->calls.clear();
	// No rectangle is known for this RID, so the answer is an empty one and not an error.
	EXPECT_EQ(call("debug_canvas_item_get_rect", { RID::from_uint64(123) }).operator Rect2(), Rect2());
	EXPECT_EQ(call("get_rendering_device", {}).operator Object *(), nullptr);
	EXPECT_EQ(call("create_local_rendering_device", {}).operator Object *(), nullptr);
	EXPECT_TRUE(server->calls.is_empty());
}

// The OS object is not handed to the server, so the names travel through global state. Both must
// be set before the calls that read them.
TEST_F(RenderingServerCalls, TheDriverNamesAreTheOnesStartUpRecorded) {
	OS_Linux os;
	os.set_current_rendering_driver_name("vulkan");
	os.set_current_rendering_method("forward_plus");
	EXPECT_EQ(calls_text(call("get_current_rendering_driver_name", {})), "vulkan");
	EXPECT_EQ(calls_text(call("get_current_rendering_method", {})), "forward_plus");
}

// The switch is one state reached by three routes: the C++ getter, the property and the two bound
// methods. It starts enabled, and a change made by one route must be seen through the others.
TEST_F(RenderingServerCalls, TheRenderLoopSwitchIsAPropertyAndTwoMethods) {
	EXPECT_TRUE(server->is_render_loop_enabled());
	EXPECT_TRUE(server->get("render_loop_enabled").operator bool());
	server->set("render_loop_enabled", false);
	EXPECT_FALSE(server->is_render_loop_enabled());
	EXPECT_FALSE(call("is_render_loop_enabled", {}).operator bool());
	call("set_render_loop_enabled", { true });
	EXPECT_TRUE(server->get("render_loop_enabled").operator bool());
	// The switch is kept by the base class, so turning it must not appear as an operation of the
	// server.
	EXPECT_TRUE(server->calls.is_empty());
}

// The first request creates the texture and later ones return the same RID. The creation is logged
// with its image, which lets the test look at the pixels.
TEST_F(RenderingServerCalls, BuiltInTexturesAreMadeOnceFromTheirPixels) {
	const RID white = call("get_white_texture", {});
	EXPECT_EQ(call("get_white_texture", {}).operator ::RID(), white);
	// Two requests were made, so a count of 1 shows that the second was answered without creating
	// another texture.
	ASSERT_EQ(server->count_calls("texture_2d_create"), 1);
	Ref<Image> image = server->last_call_of("texture_2d_create")->args[0];
	ASSERT_TRUE(image.is_valid());
	EXPECT_EQ(image->get_width(), 4);
	EXPECT_EQ(image->get_height(), 4);
	EXPECT_EQ(image->get_format(), Image::FORMAT_RGB8);
	// At 4 by 4 pixels and 3 bytes each this covers 48 bytes, all of which must be 255 for pure
	// white.
	for (uint8_t byte : image->get_data()) {
		EXPECT_EQ(byte, 255);
	}

	server->calls.clear();
	const RID test = call("get_test_texture", {});
	EXPECT_NE(test, white);
	EXPECT_EQ(call("get_test_texture", {}).operator ::RID(), test);
	ASSERT_EQ(server->count_calls("texture_2d_create"), 1);
	image = server->last_call_of("texture_2d_create")->args[0];
	ASSERT_TRUE(image.is_valid());
	EXPECT_EQ(image->get_width(), 256);
	EXPECT_EQ(image->get_format(), Image::FORMAT_RGB8);
	// A grid line at (0, 0), the gradient at (5, 7), a grid column at (32, 5).
	EXPECT_EQ(image->get_pixel(0, 0).to_rgba32(), (0u << 24) | (255u << 16) | (0u << 8) | 255u);
	// Off the grid the numbers fit red = 255 - (x + y) / 2, green = x and blue = y: 255 - 12 / 2
	// is 249, then 5 and 7.
	EXPECT_EQ(image->get_pixel(5, 7).to_rgba32(), (249u << 24) | (5u << 16) | (7u << 8) | 255u);
	// On a grid line the channels trade places: red is y = 5, green is 255 - 37 / 2 = 237 with the
	// division rounded down, and blue is x = 32. Swapped coordinates would show here.
	EXPECT_EQ(image->get_pixel(32, 5).to_rgba32(), (5u << 24) | (237u << 16) | (32u << 8) | 255u);
	server->calls.clear();
}

// Older signatures stay registered beside the current method, in a table of their own. Calling one
// must end in the current operation with the added arguments set so that the behaviour stays as
// before.
TEST_F(RenderingServerCalls, OlderSignaturesFillTheNewerArguments) {
	const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr("RenderingServer")->compatibility_methods;
	const RID rid = RID::from_uint64(8);
	struct Case {
		const char *method;
		// The parameter count of the older signature, not the number of values in the row. The
		// first row gives 3 values to a 5-parameter method, which fills two from its own defaults
		// and then supplies the sixth of the operation.
		int argument_count;
		std::vector<Variant> args;
		const char *operation;
		const char *expected;
	};
	const std::vector<Case> cases = {
		{ "multimesh_allocate_data", 5, { rid, 3, 1 }, "multimesh_allocate_data", "[RID(8), 3, 1, false, false, false]" },
		{ "multimesh_allocate_data", 5, { rid, 3, 1, true, true }, "multimesh_allocate_data", "[RID(8), 3, 1, true, true, false]" },
		{ "environment_set_fog", 10, { rid, true, Color(1, 0, 0), 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 }, "environment_set_fog", "[RID(8), true, (1.0, 0.0, 0.0, 1.0), 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 0]" },
		{ "canvas_item_add_multiline", 4, { rid, PackedVector2Array(), PackedColorArray() }, "canvas_item_add_multiline", "[RID(8), [], [], -1.0, false]" },
		{ "canvas_item_add_rect", 3, { rid, Rect2(1, 2, 3, 4), Color(0, 0, 1) }, "canvas_item_add_rect", "[RID(8), [P: (1.0, 2.0), S: (3.0, 4.0)], (0.0, 0.0, 1.0, 1.0), false]" },
		{ "canvas_item_add_circle", 4, { rid, Vector2(1, 1), 2.0, Color(0, 0, 1) }, "canvas_item_add_circle", "[RID(8), (1.0, 1.0), 2.0, (0.0, 0.0, 1.0, 1.0), false]" },
		{ "viewport_set_size", 3, { rid, 320, 200 }, "viewport_set_size", "[RID(8), 320, 200, 1]" },
		{ "particles_request_process_time", 2, { rid, 0.5 }, "particles_request_process_time", "[RID(8), 0.5, 0.0]" },
	};
	int variants = 0;
	for (const KeyValue<StringName, LocalVector<MethodBind *>> &entry : compat) {
		variants += int(entry.value.size());
	}
	// Seven methods from the table above plus the two interpolation methods that the next test
	// covers. Registering or dropping an older signature changes this number.
	EXPECT_EQ(variants, 9);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		const LocalVector<MethodBind *> *binds = compat.getptr(c.method);
		ASSERT_NE(binds, nullptr);
		ASSERT_EQ(binds->size(), 1u);
		MethodBind *bind = (*binds)[0];
		EXPECT_EQ(bind->get_argument_count(), c.argument_count);
		EXPECT_FALSE(bind->has_return());
		EXPECT_FALSE(bind->is_const());
		// The current method stays the one found by name.
		EXPECT_NE(ClassDB::get_method("RenderingServer", c.method), bind);
		// The current method must take more parameters than the older one. With equal counts there
		// would be nothing for the older form to fill in.
		EXPECT_GT(ClassDB::get_method("RenderingServer", c.method)->get_argument_count(), c.argument_count);

		// A bind takes an array of pointers to Variants. These point into the row's own vector,
		// which is not changed while they are in use.
		std::vector<const Variant *> pointers;
		for (const Variant &arg : c.args) {
			pointers.push_back(&arg);
		}
		server->calls.clear();
		Callable::CallError error;
		bind->call(server, pointers.data(), int(pointers.size()), error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(recorded(c.operation), c.expected);
		EXPECT_EQ(server->calls.size(), 1u);
	}
}

// These two names survive only as older signatures. A call must succeed, warn the first time and
// reach no operation.
TEST_F(RenderingServerCalls, RemovedInterpolationMethodsWarnOnceAndDoNothing) {
	const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr("RenderingServer")->compatibility_methods;
	const struct {
		const char *method;
		const char *warning;
		int arguments;
	} cases[] = {
		{ "instance_set_interpolated", "instance_set_interpolated() is deprecated.", 2 },
		{ "instance_reset_physics_interpolation", "instance_reset_physics_interpolation() is deprecated.", 1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.method);
		// Looking the name up in the ordinary way must find nothing; only the compatibility table
		// knows it.
		EXPECT_EQ(ClassDB::get_method("RenderingServer", c.method), nullptr) << "no current method of that name";
		const LocalVector<MethodBind *> *binds = compat.getptr(c.method);
		ASSERT_NE(binds, nullptr);
		MethodBind *bind = (*binds)[0];
		ASSERT_EQ(bind->get_argument_count(), c.arguments);
		const Variant rid = RID::from_uint64(4);
		const Variant flag = true;
		// Holds enough for the longer method. The argument count passed with each call decides how
		// many are read, so the one-parameter method never sees the flag.
		const Variant *args[] = { &rid, &flag };
		Callable::CallError error;
		{
			// This block must come before the silent one, because the first call uses up the
			// warning. Each method has its own: the second still warns after the first has gone
			// quiet.
			ErrorCapture capture;
			bind->call(server, args, c.arguments, error);
			ASSERT_EQ(capture.errors.size(), 1u);
			EXPECT_EQ(capture.errors[0].error, c.warning);
			EXPECT_EQ(capture.errors[0].type, ERROR_TYPE_WARNING);
		}
		{
			ErrorCapture capture;
			bind->call(server, args, c.arguments, error);
			bind->call(server, args, c.arguments, error);
			EXPECT_TRUE(capture.errors.empty());
		}
	}
	EXPECT_TRUE(server->calls.is_empty());
}

// Every bound method, expanded from the operation list: its script name, what it is bound to and
// its parameter count.
struct BoundMethodRow {
	const char *script_name;
	const char *member;
	// PURE, BODY or PLAIN as text, taken from the first argument of the list entry. It decides
	// which checks the test below applies.
	const char *kind;
	int parameters;
};

// The included list is a series of ZN_RS_METHOD entries, and the macro turns each into one row.
// The parameter list brings its own parentheses, so writing it after ZN_RS_COUNT forms a macro
// call that yields the count. Default values fall into the variadic part and are dropped.
const BoundMethodRow bound_methods[] = {
#define ZN_RS_METHOD(m_kind, m_script_name, m_result, m_member, m_constness, m_params, ...) \
	{ #m_script_name, #m_member, #m_kind, ZN_RS_COUNT m_params },
#include "servers/rendering/rendering_server_api.inc"
};

// Calls every listed method once by its script name. A name missing from the registration, or
// bound to the wrong member, shows up for the PURE kind as an absent or differently named record.
TEST_F(RenderingServerCalls, EveryVirtualMethodReachesTheInstalledServer) {
	int pure = 0, body = 0, plain = 0;
	ErrorCapture quiet; // Nil arguments make some conversions report; only the dispatch matters.
	for (const BoundMethodRow &row : bound_methods) {
		SCOPED_TRACE(row.script_name);
		const std::string kind = row.kind;
		pure += kind == "PURE";
		body += kind == "BODY";
		plain += kind == "PLAIN";
		server->calls.clear();
		// Nil values of the full count: each converts to its parameter's neutral value.
		const std::vector<Variant> args(row.parameters);
		call(row.script_name, args);
		// The other kinds are called but not checked here, since a body may log several
		// operations, as instance_create2 does with three, or none at all.
		if (kind == "PURE") {
			// The operation of the live server object runs, once, under its own name.
			ASSERT_EQ(server->calls.size(), 1u);
			EXPECT_EQ(server->calls[0].name, StringName(row.member));
			// The recorded count ties the parameter list in the table to what the operation really
			// received.
			EXPECT_EQ(server->calls[0].args.size(), row.parameters);
		}
	}
	// The totals guard against entries lost from the list and need updating when a method is
	// added. PURE and BODY are summed, so moving a method between those two does not change the
	// number.
	EXPECT_EQ(pure + body, 511);
	EXPECT_EQ(plain, 24);
	server->calls.clear();
}

} // namespace
