// Tests of the dummy storages' own behaviour: mesh surfaces and their change notification,
// multimesh buffers, lightmaps, the utilities' answers, and the material storage's shader
// types, parameter lists, next-pass chains and global shader parameters.
#include "servers/rendering/dummy/storage/light_storage.h"
#include "servers/rendering/dummy/storage/material_storage.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/dummy/storage/texture_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/shader_types.h"

#include "core/config/project_settings.h"
#include "core/variant/dictionary.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dummy_storage_test {

namespace RSE = RenderingServerEnums;

// Shared by the two callbacks below, in call order. It outlives a test, so a test that compares it
// must clear it first.
std::vector<std::string> notes;

// Writes the kind as its enumerator's number, so the expected texts depend on the enumeration's
// order: a mesh change reads "changed 2", a material change "changed 1".
void note_changed(Dependency::DependencyChangedNotification p_kind, DependencyTracker *) {
	notes.push_back("changed " + std::to_string(p_kind));
}

void note_deleted(const RID &, DependencyTracker *) {
	notes.push_back("deleted");
}

// The box is fixed and differs from the default AABB, so a test can tell a stored surface from an
// empty one. The other members keep their defaults; no vertex data is supplied.
RenderingServerTypes::SurfaceData surface_with(uint32_t p_vertices, RID p_material) {
	RenderingServerTypes::SurfaceData surface;
	surface.vertex_count = p_vertices;
	surface.material = p_material;
	surface.aabb = AABB(Vector3(1, 2, 3), Vector3(4, 5, 6));
	return surface;
}

} // namespace dummy_storage_test

using namespace dummy_storage_test;

// Follows one mesh from allocation to a second free while a tracker listens. The notifications are
// compared once, at the end, so each call in between adds to or stays out of that one expected
// list.
TEST(DummyMeshStorage, SurfacesMaterialsAndNotifications) {
	RendererDummy::MeshStorage meshes;
	RendererDummy::Utilities utilities;
	const RID mesh = meshes.mesh_allocate();
	meshes.mesh_initialize(mesh);
	DependencyTracker tracker;
	tracker.changed_callback = note_changed;
	tracker.deleted_callback = note_deleted;
	// The mesh is registered with the tracker between the begin and end of an update; from then on
	// its changes reach the callbacks.
	tracker.update_begin();
	utilities.base_update_dependency(mesh, &tracker);
	tracker.update_end();
	// Drops whatever the registration may have noted, so that the final comparison starts with the
	// first surface added.
	notes.clear();

	meshes.mesh_add_surface(mesh, surface_with(3, RID::from_uint64(10)));
	meshes.mesh_add_surface(mesh, surface_with(6, RID::from_uint64(11)));
	EXPECT_EQ(meshes.mesh_get_surface_count(mesh), 2);
	const RenderingServerTypes::SurfaceData second = meshes.mesh_get_surface(mesh, 1);
	EXPECT_EQ(second.vertex_count, 6u);
	EXPECT_EQ(second.material, RID::from_uint64(11));
	EXPECT_EQ(second.aabb, AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)));
	// The storage does not work out a box for the whole mesh: the answer is the empty AABB
	// although both surfaces carry one.
	EXPECT_EQ(meshes.mesh_get_aabb(mesh, RID()), AABB());

	// The second call sets the material that is already there and still notifies: both calls show
	// up as "changed 1" below. An early return for equal materials would break the expected list.
	meshes.mesh_surface_set_material(mesh, 1, RID());
	meshes.mesh_surface_set_material(mesh, 1, RID());
	EXPECT_EQ(meshes.mesh_surface_get_material(mesh, 1), RID());
	EXPECT_EQ(meshes.mesh_get_surface(mesh, 1).vertex_count, 6u); // Only the material changed.

	// With two surfaces, index 2 is one past the end. The getter then answers a default surface,
	// whose vertex count is 0, and reports an error.
	ErrorCapture capture;
	EXPECT_EQ(meshes.mesh_get_surface(mesh, 2).vertex_count, 0u);
	meshes.mesh_surface_set_material(mesh, -1, RID::from_uint64(1));
	// The next line reads the second error, so the test has to stop here if there are fewer.
	ASSERT_EQ(capture.errors.size(), 2u);
	// The index is reported as an unsigned 32-bit number: -1 becomes 4294967296 - 1 = 4294967295.
	// The range check therefore refuses negative indices as too large.
	EXPECT_EQ(capture.errors[1].error.find("4294967295") != std::string::npos, true);
	meshes.mesh_surface_set_material(RID(), 0, RID());
	EXPECT_EQ(capture.last_error(), "Parameter \"m\" is null.");

	meshes.mesh_surface_remove(mesh, 0);
	EXPECT_EQ(meshes.mesh_get_surface_count(mesh), 1);
	meshes.mesh_clear(mesh);
	EXPECT_EQ(meshes.mesh_get_surface_count(mesh), 0);
	meshes.mesh_free(mesh);
	// Two added surfaces give the first two entries and two material changes the next two. The
	// refused calls add nothing, and removing a surface and clearing the mesh add a single
	// "changed 2" between them. Freeing the mesh gives "deleted".
	EXPECT_EQ(notes, (std::vector<std::string>{ "changed 2", "changed 2", "changed 1", "changed 1", "changed 2", "deleted" }));
	// Freeing the mesh also takes it out of the tracker, so no link to a dead mesh remains.
	EXPECT_EQ(tracker.get_dependency_count(), 0u);
	meshes.mesh_free(mesh);
	EXPECT_EQ(capture.last_error(), "Parameter \"mesh\" is null.");
}

// The buffer is the only multimesh state that comes back: the instance count, transforms and
// colours stay neutral whatever was allocated or set.
TEST(DummyMeshStorage, MultimeshKeepsItsBufferOnly) {
	RendererDummy::MeshStorage meshes;
	const RID multimesh = meshes.multimesh_allocate();
	meshes.multimesh_initialize(multimesh);
	meshes.multimesh_allocate_data(multimesh, 2, RSE::MULTIMESH_TRANSFORM_3D);
	meshes.multimesh_set_physics_interpolated(multimesh, true); // Never interpolated here.
	Vector<float> buffer;
	// Two instances with a 3D transform of 12 floats each (three rows of four) make 24 values.
	// They run from 0 to 11.5 in steps of a half, which floats hold exactly, so comparing the
	// buffers for equality is sound.
	for (int i = 0; i < 24; i++) {
		buffer.push_back(float(i) * 0.5f);
	}
	meshes.multimesh_set_buffer(multimesh, buffer);
	EXPECT_EQ(meshes.multimesh_get_buffer(multimesh), buffer);
	// Two instances were allocated above, yet the count answered is 0.
	EXPECT_EQ(meshes.multimesh_get_instance_count(multimesh), 0);
	EXPECT_EQ(meshes.multimesh_instance_get_transform(multimesh, 0), Transform3D());
	EXPECT_EQ(meshes.multimesh_instance_get_color(multimesh, 0), Color(0, 0, 0, 1));
	EXPECT_TRUE(meshes.get_interpolation_frame_list().is_empty());
	meshes.multimesh_free(multimesh);
	ErrorCapture capture;
	EXPECT_TRUE(meshes.multimesh_get_buffer(multimesh).is_empty());
	EXPECT_EQ(capture.last_error(), "Parameter \"multimesh\" is null.");
	// Skeletons have no records here: allocation hands out the null RID, and reading a bone of it
	// gives the identity transform.
	EXPECT_EQ(meshes.skeleton_allocate(), RID());
	EXPECT_EQ(meshes.skeleton_bone_get_transform_2d(RID(), 0), Transform2D());
}

// Lights answer fixed values even for a null RID, while lightmaps and their instances are real
// records that must be freed.
TEST(DummyLightStorage, LightmapsAndNeutralLights) {
	RendererDummy::LightStorage lights;
	RendererDummy::MeshStorage meshes;
	RendererDummy::Utilities utilities;
	EXPECT_EQ(lights.omni_light_allocate(), RID());
	EXPECT_EQ(lights.light_get_type(RID()), RSE::LIGHT_OMNI);
	// All 32 bits set: no caster layer is masked out.
	EXPECT_EQ(lights.light_get_shadow_caster_mask(RID()), 0xFFFFFFFFu);
	EXPECT_EQ(lights.light_get_color(RID()), Color(0, 0, 0, 1));
	EXPECT_TRUE(lights.light_area_get_normalize_energy(RID()));
	EXPECT_TRUE(lights.reflection_probe_instance_postprocess_step(RID()));

	const RID lightmap = lights.lightmap_allocate();
	lights.lightmap_initialize(lightmap);
	const RID instance = lights.lightmap_instance_create(lightmap);
	EXPECT_EQ(lights.lightmap_instance_get_lightmap(instance), lightmap);
	// The utilities were never handed the light storage, yet they know the lightmap's type and can
	// free it. They reach the storage through process-wide state, so it has to be alive when they
	// are asked.
	EXPECT_EQ(utilities.get_base_type(lightmap), RSE::INSTANCE_LIGHTMAP);
	EXPECT_TRUE(utilities.free(lightmap));
	EXPECT_TRUE(lights.owns_lightmap_instance(instance)); // The lightmap's instances stay.
	// The first free finds the instance and answers true; the second no longer owns it and answers
	// false instead of failing.
	EXPECT_TRUE(lights.free(instance));
	EXPECT_FALSE(lights.free(instance));
	EXPECT_TRUE(utilities.has_os_feature("etc2"));
	EXPECT_FALSE(utilities.has_os_feature("astc"));
	EXPECT_EQ(utilities.get_maximum_shader_varyings(), 31u);
	EXPECT_EQ(utilities.get_maximum_uniform_buffer_size(), 65536u);
}

// The first half reads the type from the text alone, through a static function. The second half
// sets code on a real shader, which also compiles it and so needs the shader types.
TEST(DummyMaterialStorage, ShaderTypesAreReadFromTheCode) {
	const char *cases[][2] = {
		{ "shader_type spatial;", "spatial" },
		{ "// shader_type fog;\nshader_type  sky ;", "sky" },
		{ "/* shader_type x */ shader_type\ncanvas_item;", "canvas_item" },
		{ "void fragment() {}", "" },
	};
	// Comments are skipped before the search: the second case names fog in a line comment but
	// yields sky. Spaces and line breaks around the type name do not count either.
	for (const auto &c : cases) {
		EXPECT_EQ(RendererDummy::MaterialStorage::get_shader_type(c[0]), String(c[1]));
	}
	ShaderTypes types; // Registered with the server types in a running engine; the code is compiled.
	RendererDummy::MaterialStorage materials;
	const RID shader = materials.shader_allocate();
	materials.shader_initialize(shader);
	ErrorCapture capture;
	materials.shader_set_code(shader, "shader_type sky;");
	EXPECT_TRUE(capture.errors.empty());
	materials.shader_set_code(shader, "shader_type volume;");
	// The declared name is quoted in the message, so an unknown type can be found from the log.
	EXPECT_EQ(capture.errors.back().message, "Shader type volume not supported in Dummy renderer.");
	materials.shader_free(shader);
}

// Writes uniforms straight into the shader's map instead of compiling code, which lets the test
// choose order, group and scope freely.
TEST(DummyMaterialStorage, ParameterListsFollowOrderGroupsAndScopes) {
	using Uniform = RendererDummy::MaterialStorage::ShaderUniform;
	RendererDummy::MaterialStorage materials;
	const RID shader = materials.shader_allocate();
	materials.shader_initialize(shader);
	// This points at the shader's own map, not a copy: what is added here is what the parameter
	// list reads. It must not be used once the shader is freed.
	HashMap<StringName, Uniform> *uniforms = materials.shader_get_uniforms(shader);
	ASSERT_NE(uniforms, nullptr);
	// The order also serves as the instance index, and ten times the order as the default value:
	// alpha, with order 1, gets default 10. The property's name stays empty, so the names listed
	// later can only come from the map's keys.
	const auto add = [&](const char *p_name, int p_order, const char *p_group, Uniform::Scope p_scope, Variant::Type p_type) {
		Uniform uniform;
		uniform.prop_order = p_order;
		uniform.group = p_group;
		uniform.scope = p_scope;
		uniform.property = PropertyInfo(p_type, "");
		uniform.instance_index = p_order;
		uniform.default_value = p_order * 10;
		(*uniforms)[StringName(p_name)] = uniform;
	};
	// Added against their order on purpose: zeta (2) comes before alpha (1), and the list must
	// turn them round.
	add("zeta", 2, "G1", Uniform::SCOPE_LOCAL, Variant::FLOAT);
	add("alpha", 1, "G1", Uniform::SCOPE_LOCAL, Variant::COLOR);
	add("loose", 3, "", Uniform::SCOPE_LOCAL, Variant::INT);
	add("per_instance", 0, "", Uniform::SCOPE_INSTANCE, Variant::FLOAT);

	List<PropertyInfo> list;
	materials.get_shader_parameter_list(shader, &list);
	std::vector<std::string> names;
	for (const PropertyInfo &p : list) {
		names.push_back(std::string(p.name.utf8().get_data()) + (p.usage == PROPERTY_USAGE_GROUP ? "/group" : ""));
	}
	// G1 opens with a group entry, then alpha (1) and zeta (2) follow. The step to loose, which
	// has no group, adds an entry with an empty name to close G1. The uniform per_instance has the
	// lowest order but is left out because of its scope.
	EXPECT_EQ(names, (std::vector<std::string>{ "G1/group", "alpha", "zeta", "/group", "loose" }));

	// Instance uniforms come from the material and its next passes; a loop is listed once.
	const RID other_shader = materials.shader_allocate();
	materials.shader_initialize(other_shader);
	Uniform other;
	other.scope = Uniform::SCOPE_INSTANCE;
	other.instance_index = 5;
	other.default_value = 1.5;
	other.property = PropertyInfo(Variant::FLOAT, "");
	(*materials.shader_get_uniforms(other_shader))[StringName("tint")] = other;
	const RID first = materials.material_allocate();
	materials.material_initialize(first);
	const RID second = materials.material_allocate();
	materials.material_initialize(second);
	materials.material_set_shader(first, shader);
	materials.material_set_shader(second, other_shader);
	materials.material_set_next_pass(first, second);
	List<RendererMaterialStorage::InstanceShaderParam> parameters;
	// The walk starts at the given material and follows the next passes, so the first shader's
	// uniform precedes the second's.
	materials.material_get_instance_shader_parameters(first, &parameters);
	ASSERT_EQ(parameters.size(), 2);
	EXPECT_EQ(parameters.front()->get().info.name, "per_instance");
	EXPECT_EQ(parameters.back()->get().info.name, "tint");
	EXPECT_EQ(parameters.back()->get().index, 5);
	EXPECT_EQ(double(parameters.back()->get().default_value), 1.5);

	// The chain is now first, second, first again. The walk must notice this or it would never
	// end; it keeps the two entries it has and reports one error.
	materials.material_set_next_pass(second, first); // A loop.
	ErrorCapture capture;
	parameters.clear();
	materials.material_get_instance_shader_parameters(first, &parameters);
	EXPECT_EQ(parameters.size(), 2);
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_TRUE(materials.material_get_param(first, "x").get_type() == Variant::NIL);

	for (const RID &rid : { first, second }) {
		materials.material_free(rid);
	}
	materials.shader_free(shader);
	materials.shader_free(other_shader);
	materials.material_free(first);
	EXPECT_EQ(capture.last_error(), "Parameter \"material\" is null.");
}

// Declares, lists and removes global parameters by name, and checks the lookup from type names to
// type values.
TEST(DummyMaterialStorage, GlobalShaderParameters) {
	RendererDummy::MaterialStorage materials;
	ErrorCapture capture;
	materials.global_shader_parameter_add("wind", RSE::GLOBAL_VAR_TYPE_VEC2, Variant());
	// A second declaration of a name is refused and the first stays: wind remains a VEC2.
	materials.global_shader_parameter_add("wind", RSE::GLOBAL_VAR_TYPE_FLOAT, Variant());
	EXPECT_EQ(capture.last_error(), "Condition \"global_shader_variables.has(p_name)\" is true.");
	EXPECT_EQ(materials.global_shader_parameter_get_type("wind"), RSE::GLOBAL_VAR_TYPE_VEC2);
	// GLOBAL_VAR_TYPE_MAX is the answer for an unknown name, so callers must not take it for a
	// real type.
	EXPECT_EQ(materials.global_shader_parameter_get_type("none"), RSE::GLOBAL_VAR_TYPE_MAX);
	materials.global_shader_parameter_add("Zed", RSE::GLOBAL_VAR_TYPE_INT, Variant());
	materials.global_shader_parameter_add("alpha", RSE::GLOBAL_VAR_TYPE_INT, Variant());
	const Vector<StringName> list = materials.global_shader_parameter_get_list();
	ASSERT_EQ(list.size(), 3);
	EXPECT_EQ(String(list[0]), "Zed"); // Code-point order: capitals first.
	EXPECT_EQ(String(list[1]), "alpha");
	EXPECT_EQ(String(list[2]), "wind");
	materials.global_shader_parameter_remove("wind");
	// Removing a name that is already gone leaves the others alone: three names become two, not
	// one.
	materials.global_shader_parameter_remove("wind");
	EXPECT_EQ(materials.global_shader_parameter_get_list().size(), 2);
	EXPECT_EQ(RendererDummy::MaterialStorage::global_shader_parameter_type_from_name("color"), RSE::GLOBAL_VAR_TYPE_COLOR);
	EXPECT_EQ(int(RendererDummy::MaterialStorage::global_shader_parameter_type_from_name("samplerExternalOES")), 28);
	// Names must match exactly. A misspelt one gives MAX, which the loading of settings below
	// treats as a bad type.
	EXPECT_EQ(RendererDummy::MaterialStorage::global_shader_parameter_type_from_name("colour"), RSE::GLOBAL_VAR_TYPE_MAX);
}

// Loads global parameters from a mix of good and bad settings. One bad entry is reported and
// skipped, and must not keep the others from loading.
TEST(DummyMaterialStorage, GlobalShaderParametersFromProjectSettings) {
	ProjectSettings *settings = memnew(ProjectSettings);
	// The type is a Variant so that an entry can also carry a number where a type name belongs.
	const auto entry = [](const Variant &p_type, bool p_with_value) {
		Dictionary d;
		d["type"] = p_type;
		if (p_with_value) {
			d["value"] = 1;
		}
		return d;
	};
	settings->set_setting("shader_globals/tint", entry("color", true));
	settings->set_setting("shader_globals/bad_type", entry("colour", true));
	settings->set_setting("shader_globals/no_value", entry("float", false));
	// The number 5 converts to an empty dictionary, so this entry is reported for its missing
	// type.
	settings->set_setting("shader_globals/not_a_dictionary", 5);
	settings->set_setting("shader_globals/number_type", entry(3, true));
	// Well formed but outside the shader_globals/ prefix, so it must not turn up in the list.
	settings->set_setting("other/tint2", entry("color", true));
	{
		RendererDummy::MaterialStorage materials;
		materials.global_shader_parameter_add("kept", RSE::GLOBAL_VAR_TYPE_INT, Variant());
		// The setting says float while the parameter was declared as int; loading must not
		// overwrite the declaration.
		settings->set_setting("shader_globals/kept", entry("float", true));
		ErrorCapture capture;
		materials.global_shader_parameters_load_settings(true);
		EXPECT_EQ(materials.global_shader_parameter_get_type("tint"), RSE::GLOBAL_VAR_TYPE_COLOR);
		EXPECT_EQ(materials.global_shader_parameter_get_type("kept"), RSE::GLOBAL_VAR_TYPE_INT); // Declared before: kept.
		const Vector<StringName> names = materials.global_shader_parameter_get_list();
		// Of the six entries under the prefix only tint is added; with kept, declared before, that
		// makes two names.
		ASSERT_EQ(names.size(), 2);
		std::vector<std::string> reports;
		for (const CapturedError &error : capture.errors) {
			reports.push_back(error.error);
		}
		// The reports are searched instead of compared by position, so the order in which the
		// settings are read does not matter.
		EXPECT_NE(std::find(reports.begin(), reports.end(), "Condition \"gvtype == RenderingServerEnums::GLOBAL_VAR_TYPE_MAX\" is true. Continuing."), reports.end());
		EXPECT_NE(std::find(reports.begin(), reports.end(), "Condition \"!d.has(\"value\")\" is true. Continuing."), reports.end());
		EXPECT_NE(std::find(reports.begin(), reports.end(), "Condition \"!d.has(\"type\")\" is true. Continuing."), reports.end());
	}
	// The storage reads these settings while loading, so they are deleted only after the block
	// above has ended.
	memdelete(settings);
}
