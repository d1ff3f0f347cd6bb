// The generated module list: exactly the modules of the source tree that have a registration unit,
// in the fixed order of the list of 48 optional modules.

#include "main/main_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(ModuleList, HoldsTheBuiltModulesInTheFixedOrder) {
	const std::vector<std::string> order = {
		"astcenc", "basis_universal", "bcdec", "bmp", "camera", "csg", "dds", "enet", "etcpak", "fbx", "qzscript", "glslang",
		"gltf", "zunar_physics_2d", "zunar_physics_3d", "gridmap", "hdr", "interactive_music", "jolt_physics", "jpg", "jsonrpc", "ktx",
		"mbedtls", "meshoptimizer", "mobile_vr", "mp3", "multiplayer", "navigation_2d", "navigation_3d", "noise", "ogg", "openxr",
		"raycast", "regex", "svg", "text_server_adv", "tga", "theora", "tinyexr", "upnp", "vhacd", "visual_shader", "vorbis", "webp",
		"webrtc", "websocket", "webxr", "zip"
	};
	// ASSERT, because the rest depends on this list. A missing comma would join two neighbouring
	// literals without a compile error, giving 47 names here.
	ASSERT_EQ(order.size(), 48u);
	std::vector<std::string> built;
	for (const std::string &name : order) {
		// The header on disk decides, not the folder: a module folder without it must be absent
		// from the generated list. Walking `order` keeps `built` in the fixed order.
		if (std::filesystem::exists(std::string(ZUNAR_SOURCE_DIR) + "/modules/" + name + "/register_types.h")) {
			built.push_back(name);
		}
	}
	std::vector<std::string> listed;
	for (int i = 0; i < main_state::module_count; i++) {
		listed.push_back(main_state::module_list[i].name);
		EXPECT_NE(main_state::module_list[i].initialize, nullptr);
		EXPECT_NE(main_state::module_list[i].uninitialize, nullptr);
	}
	// Comparing whole vectors catches a wrong order, a duplicate and an extra module as well as a
	// lost one.
	EXPECT_EQ(listed, built);
	// Two empty lists would pass the comparison above.
	EXPECT_FALSE(listed.empty());
}
