// Registers the scene-side classes in one ordered table (the class database keeps them in this
// order, each with its kind), enters the scene name table, the text resource format, the scene
// settings and the old class names; and releases what it installed at shut-down.
#include "scene/register_scene_types.h"

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/class_db.h"
#include "scene/2d/audio_listener_2d.h"
#include "scene/2d/camera_2d.h"
#include "scene/2d/node_2d.h"
#include "scene/animation/tween.h"
#include "scene/audio/audio_stream_player.h"
#include "scene/gui/control.h"
#include "scene/main/canvas_item.h"
#include "scene/main/canvas_layer.h"
#include "scene/main/canvas_texture.h"
#include "scene/main/http_request.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/missing_node.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/multiplayer_peer.h"
#include "scene/main/node.h"
#include "scene/main/resource_preloader.h"
#include "scene/main/scene_tree.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/main/shader_globals_override.h"
#include "scene/main/status_indicator.h"
#include "scene/main/timer.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"
#include "scene/resources/atlas_texture.h"
#include "scene/resources/audio_stream_polyphonic.h"
#include "scene/resources/audio_stream_wav.h"
#include "scene/resources/dpi_texture.h"
#include "scene/resources/environment.h"
#include "scene/resources/font.h"
#include "scene/resources/image_texture.h"
#include "scene/resources/material.h"
#include "scene/resources/mesh.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "scene/resources/sprite_frames.h"
#include "scene/resources/style_box.h"
#include "scene/resources/texture.h"
#include "scene/resources/world_2d.h"
#include "scene/resources/world_3d.h"
#include "scene/scene_string_names.h"

#include <iterator>

namespace {

Ref<ResourceFormatLoaderText> resource_loader_text;
Ref<ResourceFormatSaverText> resource_saver_text;

template <typename T, SceneClassKind K>
void register_scene_class() {
	if constexpr (K == SceneClassKind::ABSTRACT) {
		ClassDB::register_abstract_class<T>();
	} else {
		ClassDB::register_class<T>(K == SceneClassKind::VIRTUAL);
	}
}

// The resource's scene root is a Node, known only now that Node is registered.
void bind_resource_scene_root() {
	if (!ClassDB::has_method(Resource::get_class_static(), "get_local_scene", true)) {
		ClassDB::bind_method("get_local_scene", &Resource::get_local_scene);
	}
}

// The dialogs' button order. Until the dialog class exists the value is only defined; the dialog
// reads it (and asks the display server when it is 0) once it is registered here.
void define_interface_settings() {
	ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "gui/common/swap_cancel_ok", PROPERTY_HINT_ENUM, "Auto,Cancel First,OK First"), 0, false, false, false, false);
}

#define ZN_SCENE_CLASS(m_class, m_kind) \
	{ #m_class, SceneClassKind::m_kind, false, &register_scene_class<m_class, SceneClassKind::m_kind> }
#define ZN_SCENE_STEP(m_what, m_function) \
	{ m_what, SceneClassKind::CLASS, true, &m_function }

// The scene classes in their fixed order, with the steps that run between them. A class joins at
// its place in the order once it exists; every class follows its registered ancestors.
const SceneRegistrationEntry scene_registration_table[] = {
	// Tree, viewport and multiplayer bases, utility nodes.
	ZN_SCENE_CLASS(Node, CLASS),
	ZN_SCENE_CLASS(MissingNode, CLASS),
	ZN_SCENE_CLASS(InstancePlaceholder, ABSTRACT),
	ZN_SCENE_STEP("resource scene root", bind_resource_scene_root),
	ZN_SCENE_CLASS(CanvasItem, ABSTRACT),
	ZN_SCENE_CLASS(Texture, VIRTUAL),
	ZN_SCENE_CLASS(Texture2D, VIRTUAL),
	ZN_SCENE_CLASS(Material, VIRTUAL),
	ZN_SCENE_CLASS(Viewport, ABSTRACT),
	ZN_SCENE_CLASS(SubViewport, CLASS),
	ZN_SCENE_CLASS(ViewportTexture, CLASS),
	ZN_SCENE_CLASS(MultiplayerPeer, ABSTRACT),
	ZN_SCENE_CLASS(MultiplayerPeerExtension, CLASS),
	ZN_SCENE_CLASS(MultiplayerAPI, ABSTRACT),
	ZN_SCENE_CLASS(MultiplayerAPIExtension, CLASS),
	ZN_SCENE_CLASS(HTTPRequest, CLASS),
	ZN_SCENE_CLASS(Timer, CLASS),
	ZN_SCENE_CLASS(CanvasLayer, CLASS),
	ZN_SCENE_CLASS(ResourcePreloader, CLASS),
	ZN_SCENE_CLASS(Window, CLASS),
	ZN_SCENE_CLASS(StatusIndicator, CLASS),
	// Controls.
	ZN_SCENE_CLASS(Control, CLASS),
	ZN_SCENE_STEP("interface settings", define_interface_settings),
	// Animation and tweens.
	ZN_SCENE_CLASS(Tween, CLASS),
	ZN_SCENE_CLASS(ShaderGlobalsOverride, CLASS),
	// 3D nodes, physics and navigation nodes, shaders, 2D nodes, meshes and 3D materials.
	ZN_SCENE_CLASS(CanvasTexture, CLASS),
	ZN_SCENE_CLASS(Node2D, CLASS),
	ZN_SCENE_CLASS(SpriteFrames, CLASS),
	ZN_SCENE_CLASS(Camera2D, CLASS),
	ZN_SCENE_CLASS(AudioListener2D, CLASS),
	ZN_SCENE_CLASS(Mesh, VIRTUAL),
	ZN_SCENE_CLASS(MultiMesh, CLASS),
	ZN_SCENE_CLASS(BaseMaterial3D, ABSTRACT),
	ZN_SCENE_CLASS(StandardMaterial3D, CLASS),
	// Shapes, worlds, environments, textures, fonts, style boxes and themes.
	ZN_SCENE_CLASS(World3D, CLASS),
	ZN_SCENE_CLASS(Environment, CLASS),
	ZN_SCENE_CLASS(World2D, CLASS),
	ZN_SCENE_CLASS(ImageTexture, CLASS),
	ZN_SCENE_CLASS(AtlasTexture, CLASS),
	ZN_SCENE_CLASS(DPITexture, CLASS),
	ZN_SCENE_CLASS(Font, ABSTRACT),
	ZN_SCENE_CLASS(StyleBox, VIRTUAL),
	// Audio, 2D shapes and navigation resources, then the scene tree itself.
	ZN_SCENE_CLASS(AudioStreamPlayer, CLASS),
	ZN_SCENE_CLASS(AudioStreamWAV, CLASS),
	ZN_SCENE_CLASS(AudioStreamPolyphonic, CLASS),
	ZN_SCENE_CLASS(AudioStreamPlaybackPolyphonic, ABSTRACT),
	ZN_SCENE_CLASS(SceneState, ABSTRACT),
	ZN_SCENE_CLASS(PackedScene, CLASS),
	ZN_SCENE_CLASS(SceneTree, CLASS),
	ZN_SCENE_CLASS(SceneTreeTimer, ABSTRACT),
};

#undef ZN_SCENE_CLASS
#undef ZN_SCENE_STEP

// Old class names of saved scenes and scripts, and the classes they mean now. The current class
// need not exist yet: the name resolves once its owner registers it.
const char *const scene_class_aliases[][2] = {
#include "scene/scene_class_aliases.inc"
};

// The layer-name settings, group by group: 20 render layers for each dimension, 32 physics and
// navigation layers, 32 avoidance layers; within a group the families alternate layer by layer.
struct LayerNameGroup {
	int layers;
	const char *families[4];
};
const LayerNameGroup layer_name_groups[] = {
	{ 20, { "layer_names/2d_render", "layer_names/3d_render" } },
	{ 32, { "layer_names/2d_physics", "layer_names/2d_navigation", "layer_names/3d_physics", "layer_names/3d_navigation" } },
	{ 32, { "layer_names/avoidance" } },
};

void define_layer_names() {
	for (const LayerNameGroup &group : layer_name_groups) {
		for (int layer = 1; layer <= group.layers; layer++) {
			for (const char *family : group.families) {
				if (family) {
					ProjectSettings::define_global(vformat("%s/layer_%d", family, layer), String(), false, false, true, false);
				}
			}
		}
	}
}

} // namespace

const SceneRegistrationEntry *get_scene_registration_table(int &r_count) {
	r_count = int(std::size(scene_registration_table));
	return scene_registration_table;
}

const char *const (*get_scene_class_aliases(int &r_count))[2] {
	r_count = int(std::size(scene_class_aliases));
	return scene_class_aliases;
}

void register_scene_types() {
	SceneStringNames::create();
	// Generated child names count from here; until now every generated name fails.
	Node::node_hrcr_count.store(1);
	if (ProjectSettings::get_singleton()) {
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_num_separator", PROPERTY_HINT_ENUM, "None,Space,Underscore,Dash"), 0, false, false, false, false);
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_casing", PROPERTY_HINT_ENUM, "PascalCase,camelCase,snake_case,kebab-case"), 0, false, false, false, false);
	}

	// The text format goes to the front of both lists, so text files are tried before the rest.
	resource_saver_text.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
	resource_loader_text.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	ClassDB::register_class<ResourceFormatLoaderText>();
	ClassDB::register_class<ResourceFormatSaverText>();

	for (const SceneRegistrationEntry &entry : scene_registration_table) {
		entry.run();
	}

	for (const auto &alias : scene_class_aliases) {
		ClassDB::add_class_alias(StringName(alias[0]), StringName(alias[1]));
	}

	if (ProjectSettings::get_singleton()) {
		define_layer_names();
	}
}

void register_scene_singletons() {
	// The theme database joins here (registered, then published as the singleton "ThemeDB") once
	// it exists.
}

void unregister_scene_types() {
	ResourceSaver::remove_resource_format_saver(resource_saver_text);
	resource_saver_text.unref();
	ResourceLoader::remove_resource_format_loader(resource_loader_text);
	resource_loader_text.unref();
	SceneStringNames::destroy();
}
