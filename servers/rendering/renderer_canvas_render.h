// RendererCanvasRender: the abstract 2D canvas renderer, one per process (its constructor
// registers the process-wide instance), with the records it shares with the canvas culler: canvas
// items and their draw commands, 2D lights and light occluders. The culler fills the records; the
// renderer reads them when it draws a canvas's draw list and the lights' shadows.
#pragma once

#include "core/math/color.h"
#include "core/math/rect2.h"
#include "core/math/transform_2d.h"
#include "core/math/vector2.h"
#include "core/os/memory.h"
#include "core/templates/rid.h"
#include "core/templates/vector.h"
#include "servers/rendering/rendering_server_enums.h"

class RendererCanvasRender {
public:
	typedef uint64_t PolygonID;

	static RendererCanvasRender *singleton;

	// The smallest rectangle holding the four corners of p_rect under p_xform.
	static Rect2 transform_rect(const Transform2D &p_xform, const Rect2 &p_rect);

	// Per-viewport draw statistics, indexed by ViewportRenderInfoType then ViewportRenderInfo.
	struct RenderInfo {
		int32_t info[3][3] = {};
	};

	// Geometry held by the renderer behind an id; the owner releases the id when destroyed.
	struct Polygon {
		PolygonID polygon_id = 0;
		Rect2 bounds;

		// Stores the points' bounds and asks the renderer for the buffers of the first
		// p_triangle_count × 3 indices (all indices when negative).
		void create(const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs = Vector<Point2>(), const Vector<int> &p_bones = Vector<int>(), const Vector<float> &p_weights = Vector<float>(), int p_triangle_count = -1);

		Polygon() = default;
		Polygon(const Polygon &) = delete;
		Polygon &operator=(const Polygon &) = delete;
		~Polygon();
	};

	// A 2D light as the culler keeps it and the renderer draws it. The first group of fields is
	// the light's settings; the second is per-frame state written by the viewport drawing.
	struct Light {
		bool enabled : 1;
		bool on_interpolate_transform_list : 1;
		bool interpolated : 1;
		Color color = Color(1, 1, 1, 1);
		Transform2D xform_curr;
		Transform2D xform_prev;
		float height = 0.0f;
		float energy = 1.0f;
		float texture_scale = 1.0f;
		int z_min = -1024;
		int z_max = 1024;
		int layer_min = 0;
		int layer_max = 0;
		int item_cull_mask = 1;
		int item_shadow_cull_mask = 1;
		float directional_distance = 10000.0f;
		RenderingServerEnums::CanvasLightMode mode = RenderingServerEnums::CANVAS_LIGHT_MODE_POINT;
		RenderingServerEnums::CanvasLightBlendMode blend_mode = RenderingServerEnums::CANVAS_LIGHT_BLEND_MODE_ADD;
		RID texture;
		Vector2 texture_offset;
		RID canvas;
		bool shadow_enabled = false;
		int shadow_buffer_size = 2048;
		RenderingServerEnums::CanvasLightShadowFilter shadow_filter = RenderingServerEnums::CANVAS_LIGHT_FILTER_NONE;
		Color shadow_color = Color(0, 0, 0, 0);
		float shadow_smooth = 0.0f;

		Rect2 cached_rect;
		Transform2D cached_transform;
		float cached_radius = 0.0f;
		Transform2D shader_transform;
		Light *shadow_next = nullptr;
		Light *visible_next = nullptr;
		Light *layer_next = nullptr;
		Light *spare_next = nullptr;
		RID renderer_light;
		uint64_t version = 0;
		int32_t render_index = -1;

		Light() :
				enabled(true), on_interpolate_transform_list(false), interpolated(true) {}
	};

	// One placed use of an occluder polygon on a canvas.
	struct LightOccluderInstance {
		bool enabled : 1;
		bool on_interpolate_transform_list : 1;
		bool interpolated : 1;
		RID canvas;
		RID polygon;
		RID renderer_occluder;
		Rect2 bounds;
		Transform2D xform_curr;
		Transform2D xform_prev;
		Transform2D cached_transform;
		int light_mask = 1;
		bool sdf_collision = false;
		RenderingServerEnums::CanvasOccluderPolygonCullMode cull_mode = RenderingServerEnums::CANVAS_OCCLUDER_POLYGON_CULL_DISABLED;
		LightOccluderInstance *next = nullptr;

		LightOccluderInstance() :
				enabled(true), on_interpolate_transform_list(false), interpolated(false) {}
	};

	// The renderer-facing part of a canvas item: its local state, its recorded draw commands and
	// the per-frame results of the cull.
	struct Item {
		// Rectangle flag bits of CommandRect.
		enum {
			RECT_FLAG_REGION = 1,
			RECT_FLAG_TILE = 2,
			RECT_FLAG_FLIP_H = 4,
			RECT_FLAG_FLIP_V = 8,
			RECT_FLAG_TRANSPOSE = 16,
			RECT_FLAG_CLIP_UV = 32,
			RECT_FLAG_CANVAS_GROUP_FIT = 64,
			RECT_FLAG_MSDF = 128,
			RECT_FLAG_LCD = 256,
		};

		struct Command {
			enum Type {
				TYPE_RECT,
				TYPE_NINEPATCH,
				TYPE_POLYGON,
				TYPE_PRIMITIVE,
				TYPE_MESH,
				TYPE_MULTIMESH,
				TYPE_PARTICLES,
				TYPE_TRANSFORM,
				TYPE_CLIP_IGNORE,
				TYPE_ANIMATION_SLICE,
			};
			Command *next = nullptr;
			uint32_t type = 0;
			virtual ~Command() = default;
		};

		struct CommandRect : public Command {
			Rect2 rect;
			Color modulate = Color(0, 0, 0, 1);
			Rect2 source;
			uint16_t flags = 0;
			float outline = 0.0f;
			float pixel_range = 1.0f;
			RID texture;
			CommandRect() { type = TYPE_RECT; }
		};

		struct CommandNinePatch : public Command {
			Rect2 rect;
			Rect2 source;
			float margins[4] = {};
			bool draw_center = true;
			Color color = Color(0, 0, 0, 1);
			RenderingServerEnums::NinePatchAxisMode axis_x = RenderingServerEnums::NINE_PATCH_STRETCH;
			RenderingServerEnums::NinePatchAxisMode axis_y = RenderingServerEnums::NINE_PATCH_STRETCH;
			RID texture;
			CommandNinePatch() { type = TYPE_NINEPATCH; }
		};

		struct CommandPolygon : public Command {
			uint32_t primitive = 0;
			Polygon polygon;
			RID texture;
			CommandPolygon() { type = TYPE_POLYGON; }
		};

		struct CommandPrimitive : public Command {
			uint32_t point_count = 0;
			Vector2 points[4];
			Vector2 uvs[4];
			Color colors[4] = { Color(0, 0, 0, 1), Color(0, 0, 0, 1), Color(0, 0, 0, 1), Color(0, 0, 0, 1) };
			RID texture;
			CommandPrimitive() { type = TYPE_PRIMITIVE; }
		};

		struct CommandMesh : public Command {
			RID mesh;
			Transform2D transform;
			Color modulate = Color(0, 0, 0, 1);
			RID mesh_instance;
			RID texture;
			CommandMesh() { type = TYPE_MESH; }
			~CommandMesh() override;
		};

		struct CommandMultiMesh : public Command {
			RID multimesh;
			RID texture;
			CommandMultiMesh() { type = TYPE_MULTIMESH; }
		};

		struct CommandParticles : public Command {
			RID particles;
			RID texture;
			CommandParticles() { type = TYPE_PARTICLES; }
		};

		struct CommandTransform : public Command {
			Transform2D transform;
			CommandTransform() { type = TYPE_TRANSFORM; }
		};

		struct CommandClipIgnore : public Command {
			bool ignore = false;
			CommandClipIgnore() { type = TYPE_CLIP_IGNORE; }
		};

		struct CommandAnimationSlice : public Command {
			double animation_length = 0;
			double slice_begin = 0;
			double slice_end = 0;
			double offset = 0;
			CommandAnimationSlice() { type = TYPE_ANIMATION_SLICE; }
		};

		struct CanvasGroup {
			RenderingServerEnums::CanvasGroupMode mode = RenderingServerEnums::CANVAS_GROUP_MODE_DISABLED;
			bool fit_empty = false;
			float fit_margin = 0.0f;
			bool blur_mipmaps = false;
			float clear_margin = 0.0f;
		};

		struct CopyBackBuffer {
			Rect2 rect;
			Rect2 screen_rect;
			bool full = false;
		};

		// Storage of every command but the first: 4096-byte blocks, records back to back at
		// 8-byte aligned offsets.
		struct CommandBlock {
			enum {
				MAX_SIZE = 4096,
			};
			uint32_t usage = 0;
			uint8_t *memory = nullptr;
		};

		Transform2D xform_curr;
		Transform2D xform_prev;
		bool clip : 1;
		bool visible : 1;
		bool behind : 1;
		bool update_when_visible : 1;
		bool on_interpolate_transform_list : 1;
		bool interpolated : 1;
		bool use_identity_transform : 1;

		CanvasGroup *canvas_group = nullptr;
		bool draws_canvas_group = false;
		int light_mask = 1;
		int z_final = 0;

		mutable bool custom_rect = false;
		mutable bool rect_dirty = true;
		mutable Rect2 rect;
		RID material;
		RID skeleton;
		int32_t instance_uniforms_location = -1;

		Item *next = nullptr;
		CopyBackBuffer *copy_back_buffer = nullptr;

		Color final_modulate = Color(1, 1, 1, 1);
		Transform2D final_transform;
		Rect2 final_clip_rect;
		Item *final_clip_owner = nullptr;
		Item *material_owner = nullptr;
		Item *canvas_group_owner = nullptr;
		bool distance_field = false;

		bool repeat_source = false;
		Point2 repeat_size;
		int repeat_times = 1;
		Item *repeat_source_item = nullptr;

		Rect2 global_rect_cache;

		Command *commands = nullptr;
		Command *last_command = nullptr;
		Vector<CommandBlock> blocks;
		uint32_t current_block = 0;

		RenderingServerEnums::CanvasItemTextureFilter texture_filter = RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_DEFAULT;
		RenderingServerEnums::CanvasItemTextureRepeat texture_repeat = RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DEFAULT;

		// Appends a default-constructed command of type T and returns it.
		template <typename T>
		T *alloc_command() {
			static_assert(sizeof(T) <= CommandBlock::MAX_SIZE, "A command record must fit in one block.");
			T *command = nullptr;
			if (commands == nullptr) {
				command = memnew(T);
				commands = command;
				last_command = command;
			} else {
				const uint32_t size = (uint32_t(sizeof(T)) + 7u) & ~7u;
				while (true) {
					if (current_block == uint32_t(blocks.size())) {
						CommandBlock block;
						block.memory = static_cast<uint8_t *>(Memory::alloc_static(CommandBlock::MAX_SIZE));
						if (!block.memory) {
							return nullptr;
						}
						blocks.push_back(block);
					}
					CommandBlock *block = &blocks.write[current_block];
					if (CommandBlock::MAX_SIZE - block->usage >= size) {
						command = new (block->memory + block->usage) T;
						block->usage += size;
						break;
					}
					current_block++;
				}
				last_command->next = command;
				last_command = command;
			}
			rect_dirty = true;
			return command;
		}

		// The bounding rectangle of the commands in item space, recomputed when needed.
		Rect2 get_rect() const;
		// Destroys every command; block memory stays for reuse.
		void clear();

		Item() :
				clip(false), visible(true), behind(false), update_when_visible(false), on_interpolate_transform_list(false), interpolated(true), use_identity_transform(false) {}
		Item(const Item &) = delete;
		Item &operator=(const Item &) = delete;
		virtual ~Item();
	};

	virtual PolygonID request_polygon(const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs = Vector<Point2>(), const Vector<int> &p_bones = Vector<int>(), const Vector<float> &p_weights = Vector<float>(), int p_count = -1) = 0;
	virtual void free_polygon(PolygonID p_polygon) = 0;

	// Draws the list along `next` into the render target; sets r_sdf_used when drawing needed the
	// 2D signed distance field.
	virtual void canvas_render_items(RID p_to_render_target, Item *p_item_list, const Color &p_modulate, Light *p_light_list, Light *p_directional_list, const Transform2D &p_canvas_transform, RenderingServerEnums::CanvasItemTextureFilter p_default_filter, RenderingServerEnums::CanvasItemTextureRepeat p_default_repeat, bool p_snap_2d_vertices_to_pixel, bool &r_sdf_used, RenderInfo *r_render_info = nullptr) = 0;

	virtual RID light_create() = 0;
	virtual void light_set_texture(RID p_rid, RID p_texture) = 0;
	virtual void light_set_use_shadow(RID p_rid, bool p_enable) = 0;
	// Renders a point light's shadow map from the occluder list; may narrow r_light_rect.
	virtual void light_update_shadow(RID p_rid, int p_shadow_index, const Transform2D &p_light_xform, int p_light_mask, float p_near, float p_far, LightOccluderInstance *p_occluders, Rect2 &r_light_rect) = 0;
	virtual void light_update_directional_shadow(RID p_rid, int p_shadow_index, const Transform2D &p_light_xform, int p_light_mask, float p_cull_distance, const Rect2 &p_clip_rect, LightOccluderInstance *p_occluders) = 0;
	virtual void render_sdf(RID p_render_target, LightOccluderInstance *p_occluders) = 0;

	virtual RID occluder_polygon_create() = 0;
	virtual void occluder_polygon_set_shape(RID p_occluder, const Vector<Vector2> &p_points, bool p_closed) = 0;
	virtual void occluder_polygon_set_cull_mode(RID p_occluder, RenderingServerEnums::CanvasOccluderPolygonCullMode p_mode) = 0;
	virtual void set_shadow_texture_size(int p_size) = 0;

	virtual bool free(RID p_rid) = 0;
	virtual void update() = 0;
	virtual void set_debug_redraw(bool p_enabled, double p_time, const Color &p_color) = 0;
	virtual uint32_t get_pipeline_compilations(RenderingServerEnums::PipelineSource p_source) = 0;

	RendererCanvasRender();
	virtual ~RendererCanvasRender();
};
