// Registers the scene-side classes and puts the text resource format's loader and saver at the
// front of the resource loader's and saver's lists, so text files are tried before the rest.
#include "scene/register_scene_types.h"

#include "core/config/project_settings.h"
#include "core/object/class_db.h"
#include "scene/animation/tween.h"
#include "scene/gui/control.h"
#include "scene/main/multiplayer_api.h"
#include "scene/main/instance_placeholder.h"
#include "scene/main/node.h"
#include "scene/main/scene_tree.h"
#include "scene/main/scene_tree_timer.h"
#include "scene/main/viewport.h"
#include "scene/main/window.h"
#include "scene/resources/environment.h"
#include "scene/resources/image_texture.h"
#include "scene/resources/material.h"
#include "scene/resources/packed_scene.h"
#include "scene/resources/resource_format_text.h"
#include "scene/resources/world_3d.h"

namespace {

Ref<ResourceFormatLoaderText> resource_loader_text;
Ref<ResourceFormatSaverText> resource_saver_text;

} // namespace

void register_scene_types() {
	// Generated child names count from here; until now every generated name fails.
	Node::node_hrcr_count.store(1);
	if (ProjectSettings::get_singleton()) {
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_num_separator", PROPERTY_HINT_ENUM, "None,Space,Underscore,Dash"), 0, false, false, false, false);
		ProjectSettings::define_global_with_info(PropertyInfo(Variant::INT, "editor/naming/node_name_casing", PROPERTY_HINT_ENUM, "PascalCase,camelCase,snake_case,kebab-case"), 0, false, false, false, false);
	}
	ClassDB::register_class<Node>();
	ClassDB::register_abstract_class<InstancePlaceholder>();
	// The resource's scene root is a Node, known only now that the scene classes exist.
	ClassDB::bind_method("get_local_scene", &Resource::get_local_scene);
	ClassDB::register_class<Control>();
	ClassDB::register_class<Viewport>(true);
	ClassDB::register_class<Window>();
	ClassDB::register_class<SceneTree>();
	ClassDB::register_class<SceneTreeTimer>();
	ClassDB::register_class<Tween>();
	ClassDB::register_class<Environment>();
	ClassDB::register_class<World3D>();
	ClassDB::register_abstract_class<Material>();
	ClassDB::register_class<BaseMaterial3D>(true);
	ClassDB::register_class<StandardMaterial3D>();
	ClassDB::register_class<ImageTexture>();
	ClassDB::register_class<SceneState>();
	ClassDB::register_class<PackedScene>();
	ClassDB::register_abstract_class<MultiplayerAPI>();
	ClassDB::register_class<MultiplayerAPIExtension>();
	ClassDB::register_class<ResourceFormatLoaderText>();
	ClassDB::register_class<ResourceFormatSaverText>();
	resource_loader_text.instantiate();
	ResourceLoader::add_resource_format_loader(resource_loader_text, true);
	resource_saver_text.instantiate();
	ResourceSaver::add_resource_format_saver(resource_saver_text, true);
}

void unregister_scene_types() {
	ResourceLoader::remove_resource_format_loader(resource_loader_text);
	resource_loader_text.unref();
	ResourceSaver::remove_resource_format_saver(resource_saver_text);
	resource_saver_text.unref();
}
