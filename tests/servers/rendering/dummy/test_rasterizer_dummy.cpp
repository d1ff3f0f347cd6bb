// Tests of the dummy renderer as the rendering server meets it: made through the compositor's
// registered creation function, keeping what headless resources store (textures, meshes,
// materials, environments), counting frames, and tearing down without leaked RIDs.
#include "servers/rendering/dummy/rasterizer_dummy.h"

#include "core/config/project_settings.h"
#include "core/string/print_string.h"
#include "servers/rendering/dummy/rasterizer_scene_dummy.h"
#include "servers/rendering/dummy/storage/light_storage.h"
#include "servers/rendering/dummy/storage/material_storage.h"
#include "servers/rendering/dummy/storage/mesh_storage.h"
#include "servers/rendering/dummy/storage/texture_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/renderer_canvas_render.h"
#include "servers/rendering/storage/camera_attributes_storage.h"
#include "servers/xr/xr_server.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Allocations made while this object lives are left out of the leak sanitizer's report, so it has
// to stand before the code that leaks.
#define DUMMY_TEST_INTENDED_LEAKS __lsan::ScopedDisabler intended_leaks
#else
// An expression without effect, so that the macro can be written with a semicolon in either build.
#define DUMMY_TEST_INTENDED_LEAKS (void)0
#endif

#include <string>
#include <vector>

namespace rasterizer_dummy_test {

namespace RSE = RenderingServerEnums;


// The tests compare images by reference, not by pixels; the width only serves to make separate
// images.
Ref<Image> make_image(int p_width) {
	return Image::create_empty(p_width, 2, false, Image::FORMAT_RGBA8);
}

} // namespace rasterizer_dummy_test

using namespace rasterizer_dummy_test;

// Covers the process-wide state of the compositor: the creation function and the singletons of the
// compositor, the canvas renderer and the texture storage.
TEST(RasterizerDummy, MadeThroughTheRegisteredCreationFunction) {
	// The creation function is process-wide, so one left by an earlier test has to go before
	// create() can be expected to fail.
	RendererCompositor::set_create_function(nullptr);
	ErrorCapture capture;
	EXPECT_EQ(RendererCompositor::create(), nullptr);
	EXPECT_EQ(capture.errors.size(), 1u);

	// Only registers the creation function; the compositor itself is made by the create() call
	// that follows.
	RasterizerDummy::make_current();
	RendererCompositor *compositor = RendererCompositor::create();
	ASSERT_NE(compositor, nullptr);
	EXPECT_EQ(RendererCompositor::get_singleton(), compositor);
	EXPECT_FALSE(compositor->is_opengl());
	EXPECT_FALSE(compositor->can_create_resources_async());
	EXPECT_FALSE(compositor->is_xr_enabled());
	EXPECT_EQ(RendererCanvasRender::singleton, compositor->get_canvas());
	EXPECT_EQ(RendererDummy::TextureStorage::get_singleton(), compositor->get_texture_storage());

	// A second compositor (and its canvas renderer) is refused the process-wide place.
	{
		RasterizerDummy second;
		EXPECT_EQ(RendererCompositor::get_singleton(), compositor);
		EXPECT_EQ(RendererCanvasRender::singleton, compositor->get_canvas());
		bool compositor_refused = false;
		bool canvas_refused = false;
		// The capture has been running since the start and already holds the error from the failed
		// create(). The two refusals are therefore looked up by message, not by position.
		for (const CapturedError &error : capture.errors) {
			compositor_refused = compositor_refused || error.message == "A RendererCompositor singleton already exists.";
			canvas_refused = canvas_refused || error.message == "A RendererCanvasRender singleton already exists.";
		}
		EXPECT_TRUE(compositor_refused);
		EXPECT_TRUE(canvas_refused);
	}
	// The destructor may clear the singleton only when it points at the object being destroyed;
	// otherwise the first compositor would lose its place here.
	EXPECT_EQ(RendererCompositor::get_singleton(), compositor); // The second one's end leaves it.
	memdelete(compositor);
	EXPECT_EQ(RendererCompositor::get_singleton(), nullptr);
	EXPECT_EQ(RendererCanvasRender::singleton, nullptr);
	// Leaves no creation function behind for the tests that run later.
	RendererCompositor::set_create_function(nullptr);
}

// The frame number starts at 1, so three frames lead to 4. The delta is that of the last frame,
// 0.5, and the total is the sum, 3 * 0.5 = 1.5.
TEST(RasterizerDummy, FramesCountAndTimeAdds) {
	RasterizerDummy dummy;
	EXPECT_EQ(dummy.get_frame_number(), 1u);
	for (int i = 0; i < 3; i++) {
		dummy.begin_frame(0.5);
		dummy.end_frame(false);
	}
	EXPECT_EQ(dummy.get_frame_number(), 4u);
	EXPECT_DOUBLE_EQ(dummy.get_frame_delta_time(), 0.5);
	EXPECT_DOUBLE_EQ(dummy.get_total_time(), 1.5);
}

// Stores one of each kind of resource, reads it back and frees it again. The renderer lives in an
// inner block because leaks are printed when it is destroyed, and the check for them has to come
// after that.
TEST(RasterizerDummy, KeepsWhatHeadlessResourcesStoreAndLeavesNoRIDs) {
	PrintedErrorCapture printed;
	{
		RasterizerDummy dummy;
		RendererTextureStorage *textures = dummy.get_texture_storage();
		RendererMeshStorage *meshes = dummy.get_mesh_storage();
		RendererMaterialStorage *materials = dummy.get_material_storage();
		RendererUtilities *utilities = dummy.get_utilities();
		RendererSceneRender *scene = dummy.get_scene();

		const Ref<Image> image = make_image(4);
		const RID texture = textures->texture_allocate();
		textures->texture_2d_initialize(texture, image);
		EXPECT_EQ(textures->texture_2d_get(texture), image);
		// The image is kept, but its format is not answered: FORMAT_MAX comes back although the
		// image is RGBA8.
		EXPECT_EQ(textures->texture_get_format(texture), Image::FORMAT_MAX);

		const RID shader = materials->shader_allocate();
		materials->shader_initialize(shader);
		materials->shader_set_code(shader, "shader_type spatial;\nvoid fragment() {}");
		const RID material = materials->material_allocate();
		materials->material_initialize(material);
		materials->material_set_shader(material, shader);

		const RID mesh = meshes->mesh_allocate();
		meshes->mesh_initialize(mesh);
		RenderingServerTypes::SurfaceData surface;
		surface.vertex_count = 3;
		surface.material = material;
		meshes->mesh_add_surface(mesh, surface);
		EXPECT_EQ(meshes->mesh_get_surface_count(mesh), 1);
		EXPECT_EQ(meshes->mesh_surface_get_material(mesh, 0), material);

		const RID multimesh = meshes->multimesh_allocate();
		meshes->multimesh_initialize(multimesh);

		const RID env = scene->environment_allocate();
		scene->environment_initialize(env);
		scene->environment_set_bg_color(env, Color(1, 0, 0));
		EXPECT_EQ(scene->environment_get_bg_color(env), Color(1, 0, 0));

		EXPECT_EQ(utilities->get_base_type(mesh), RSE::INSTANCE_MESH);
		EXPECT_EQ(utilities->get_base_type(multimesh), RSE::INSTANCE_MULTIMESH);
		// Materials and textures are no instance bases, so they answer INSTANCE_NONE just as an
		// unknown RID would have no type to give.
		EXPECT_EQ(utilities->get_base_type(material), RSE::INSTANCE_NONE);
		EXPECT_EQ(utilities->get_base_type(texture), RSE::INSTANCE_NONE);

		// A geometry instance for a mesh; none for anything else.
		RenderGeometryInstance *instance = scene->geometry_instance_create(mesh);
		ASSERT_NE(instance, nullptr);
		ErrorCapture capture;
		// A material's base type is INSTANCE_NONE, whose bit is not in the geometry mask, so no
		// instance is made.
		EXPECT_EQ(scene->geometry_instance_create(material), nullptr);
		EXPECT_EQ(capture.last_error(), "Condition \"!((1 << type) & RenderingServerEnums::INSTANCE_GEOMETRY_MASK)\" is true. Returning: nullptr");
		// Instances come from the scene renderer's pool and must go back before it is destroyed,
		// or the pool reports pages in use.
		scene->geometry_instance_free(instance);

		// Freeing through the utilities and the scene renderer, as the rendering server does.
		for (const RID &rid : { texture, mesh, multimesh, material, shader }) {
			// Users go before what they use: the mesh before its material, the material before its
			// shader.
			EXPECT_TRUE(utilities->free(rid));
		}
		// Environments belong to the scene renderer. The utilities answer false for them, which
		// tells the caller to ask the scene next.
		EXPECT_FALSE(utilities->free(env));
		EXPECT_TRUE(scene->free(env));
		EXPECT_FALSE(scene->free(env));
		EXPECT_FALSE(utilities->free(RID::from_uint64(123456)));
		// The one error is the refused geometry instance above; none of the failed frees added
		// another.
		EXPECT_EQ(capture.errors.size(), 1u); // Unowned RIDs are answered false, silently.
	}
	EXPECT_TRUE(printed.lines.empty()); // No leak report at teardown.
}

// The counterpart of the test above: a texture and a mesh are never freed, and each storage
// reports its leftovers with a count and the type's name.
TEST(RasterizerDummy, LeakedRecordsAreReportedAtTeardown) {
	PrintedErrorCapture printed;
	{
		RasterizerDummy dummy;
		const RID texture = dummy.get_texture_storage()->texture_allocate();
		dummy.get_texture_storage()->texture_2d_initialize(texture, make_image(1));
		const RID mesh = dummy.get_mesh_storage()->mesh_allocate();
		dummy.get_mesh_storage()->mesh_initialize(mesh);
	}
	ASSERT_EQ(printed.lines.size(), 2u);
	// The mesh line comes first because the mesh storage is torn down before the texture storage;
	// changing that order would swap the two lines.
	EXPECT_EQ(printed.lines[0], "ERROR: 1 RID allocations of type 'RendererDummy::DummyMesh' were leaked at exit.");
	EXPECT_EQ(printed.lines[1], "ERROR: 1 RID allocations of type 'DummyTexture' were leaked at exit.");
}

// Uses the reference count of the second image to show who still holds it after a replace and
// after a free.
TEST(RasterizerDummyTextures, StoreReadReplaceAndFree) {
	RendererDummy::TextureStorage textures;
	const Ref<Image> first = make_image(1);
	const Ref<Image> second = make_image(2);
	const RID a = textures.texture_allocate();
	const RID b = textures.texture_allocate();
	textures.texture_2d_initialize(a, first);
	textures.texture_2d_initialize(b, second);
	textures.texture_replace(a, b); // a takes b's image; b is gone.
	EXPECT_EQ(textures.texture_2d_get(a), second);
	EXPECT_FALSE(textures.owns_texture(b));
	EXPECT_EQ(second->get_reference_count(), 2); // Held here and by a only: b's copy is released.
	// A replace normally frees its source. Without a special case for equal RIDs, the texture
	// would be destroyed by its own replacement.
	textures.texture_replace(a, a); // By itself: nothing happens.
	EXPECT_TRUE(textures.owns_texture(a));

	ErrorCapture capture;
	// The RID b was consumed by the replace, so reading it gives a null image and an error, and
	// freeing it fails as well.
	EXPECT_TRUE(textures.texture_2d_get(b).is_null());
	EXPECT_EQ(capture.last_error(), "Parameter \"t\" is null.");
	textures.texture_free(b);
	EXPECT_EQ(capture.last_error(), "Parameter \"texture\" is null.");
	textures.texture_free(a);
	// Only the local reference is left once a is gone, so the storage kept no hidden copy.
	EXPECT_EQ(second->get_reference_count(), 1);
}

// The scene renderer frees compositors, effects and also camera attributes, which live in a
// separate storage that has to exist at that time. A second free of the same RID answers false.
TEST(RasterizerDummyScene, FreesItsOwnKindsOnly) {
	RendererCameraAttributes camera_attributes;
	RasterizerSceneDummy scene;
	const RID effect = scene.compositor_effect_allocate();
	scene.compositor_effect_initialize(effect);
	const RID compositor = scene.compositor_allocate();
	scene.compositor_initialize(compositor);
	const RID attributes = camera_attributes.camera_attributes_allocate();
	camera_attributes.camera_attributes_initialize(attributes);
	EXPECT_TRUE(scene.free(compositor));
	EXPECT_TRUE(scene.free(effect));
	EXPECT_TRUE(scene.free(attributes));
	EXPECT_FALSE(camera_attributes.owns_camera_attributes(attributes));
	EXPECT_FALSE(scene.free(attributes));
	EXPECT_TRUE(scene.bake_render_uv2(RID(), TypedArray<RID>(), Size2i(4, 4)).is_empty());
}

// Destroys the scene renderer while one of its instances is still in use. The instance can no
// longer be returned to its pool, so the leak is intended and hidden from the sanitizer.
TEST(RasterizerDummyScene, LivePooledInstancesAreReported) {
	DUMMY_TEST_INTENDED_LEAKS;
	ErrorCapture capture;
	RendererDummy::MeshStorage meshes;
	RendererDummy::Utilities utilities;
	const RID mesh = meshes.mesh_allocate();
	meshes.mesh_initialize(mesh);
	RenderGeometryInstance *kept = nullptr;
	{
		// The capture was made before this block, so it receives the error raised as the scene's
		// pool is destroyed at its end.
		RasterizerSceneDummy scene;
		kept = scene.geometry_instance_create(mesh);
		ASSERT_NE(kept, nullptr);
	}
	ASSERT_FALSE(capture.errors.empty());
	EXPECT_EQ(capture.last_error(), "Pages in use exist at exit in PagedAllocator: RasterizerSceneDummy::GeometryInstanceDummy");
	meshes.mesh_free(mesh);
}

// XRMODE_OFF and XRMODE_ON win against the opposite setting; only XRMODE_DEFAULT lets the setting
// decide.
TEST(RasterizerDummyXR, CommandLineModeDecidesBeforeTheSetting) {
	ProjectSettings *settings = memnew(ProjectSettings);
	struct Case {
		XRServer::XRMode mode;
		bool setting;
		bool expected;
	};
	const Case cases[] = {
		{ XRServer::XRMODE_OFF, true, false },
		{ XRServer::XRMODE_ON, false, true },
		{ XRServer::XRMODE_DEFAULT, true, true },
		{ XRServer::XRMODE_DEFAULT, false, false },
	};
	for (const Case &c : cases) {
		XRServer::set_xr_mode(c.mode);
		settings->set_setting("xr/shaders/enabled", c.setting);
		// Made after the mode and the setting are in place, and destroyed at the end of each round
		// so that the next one can take the singleton's place.
		RasterizerDummy dummy;
		EXPECT_EQ(dummy.is_xr_enabled(), c.expected);
	}
	// The mode is static and would otherwise carry over into later tests.
	XRServer::set_xr_mode(XRServer::XRMODE_DEFAULT);
	memdelete(settings);
}
