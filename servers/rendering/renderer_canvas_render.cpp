// RendererCanvasRender: the process-wide instance of the canvas renderer, and the behaviour of the
// records it shares with the canvas culler (polygon creation, command storage, item bounds).
#include "servers/rendering/renderer_canvas_render.h"

#include "core/errors/error_macros.h"
#include "core/math/aabb.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/storage/mesh_storage.h"
#include "servers/rendering/storage/particles_storage.h"

// Computes the bounds of canvas items and manages the lifetime of their draw commands and of the
// polygon geometry behind them. A static pointer holds the current renderer: polygons request and
// release their buffers through it, and skip that step when it is null. Item::get_rect walks the
// linked commands, merges their rectangles and caches the result until the item is marked dirty.
// Item::clear ends the commands' lives but keeps their blocks, which the item's destructor then
// frees.
RendererCanvasRender *RendererCanvasRender::singleton = nullptr;

RendererCanvasRender::RendererCanvasRender() {
	CHECK_FAIL_MSG(singleton != nullptr, "A RendererCanvasRender singleton already exists.");
	singleton = this;
}

// The comparison keeps an instance that was never registered from clearing the pointer to the one
// that was.
RendererCanvasRender::~RendererCanvasRender() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

namespace {

RendererMeshStorage *canvas_render_mesh_storage() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	return compositor ? compositor->get_mesh_storage() : nullptr;
}

Rect2 canvas_render_aabb_to_rect(const AABB &p_aabb) {
	return Rect2(p_aabb.position.x, p_aabb.position.y, p_aabb.size.x, p_aabb.size.y);
}

} // namespace

// The edge vectors x and y go through the basis only, while the position also takes the
// translation. For a basis of (0, 1) and (-1, 0), no translation and a rectangle at (0, 0) sized
// (4, 2), the corners span position (-2, 0), size (2, 4).
Rect2 RendererCanvasRender::transform_rect(const Transform2D &p_xform, const Rect2 &p_rect) {
	const Vector2 x = p_xform.columns[0] * p_rect.size.x;
	const Vector2 y = p_xform.columns[1] * p_rect.size.y;
	const Vector2 pos = p_xform.xform(p_rect.position);
	Rect2 result(pos, Vector2());
	result.expand_to(pos + x);
	result.expand_to(pos + y);
	result.expand_to(pos + x + y);
	return result;
}

void RendererCanvasRender::Polygon::create(const Vector<int> &p_indices, const Vector<Point2> &p_points, const Vector<Color> &p_colors, const Vector<Point2> &p_uvs, const Vector<int> &p_bones, const Vector<float> &p_weights, int p_triangle_count) {
	// An id is requested at most once per polygon; a second request would overwrite the first id
	// and leave its buffers without an owner.
	CHECK_FAIL(polygon_id != 0);
	// The triangle count is a script value: widened so that count × 3 cannot wrap past the check.
	const int64_t count = p_triangle_count < 0 ? int64_t(p_indices.size()) : int64_t(p_triangle_count) * 3;
	// With 9 indices, a triangle count of 2 gives 6 and passes, while 4 gives 12 and is rejected
	// before bounds or id change.
	CHECK_FAIL_AS(count > int64_t(p_indices.size()), "count > p_indices.size()");
	CHECK_FAIL(p_points.is_empty());
	{
		const Point2 *points = p_points.ptr();
		// Starts at the first point, which the emptiness check guarantees, so the origin is not
		// pulled into the box. Points that no index uses count too.
		Rect2 box(points[0], Vector2());
		for (int64_t i = 1; i < p_points.size(); i++) {
			box.expand_to(points[i]);
		}
		bounds = box;
	}
	if (RendererCanvasRender::singleton) {
		polygon_id = RendererCanvasRender::singleton->request_polygon(p_indices, p_points, p_colors, p_uvs, p_bones, p_weights, int(count));
	}
}

RendererCanvasRender::Polygon::~Polygon() {
	if (polygon_id != 0 && RendererCanvasRender::singleton) {
		RendererCanvasRender::singleton->free_polygon(polygon_id);
	}
}

RendererCanvasRender::Item::CommandMesh::~CommandMesh() {
	if (mesh_instance.is_valid()) {
		if (RendererMeshStorage *storage = canvas_render_mesh_storage()) {
			storage->mesh_instance_free(mesh_instance);
		}
	}
}

Rect2 RendererCanvasRender::Item::get_rect() const {
	if (custom_rect) {
		return rect;
	}
	// A skeleton or update_when_visible forces a recount on each call, since the bounds can then
	// change without any command being added.
	if (!rect_dirty && !update_when_visible && skeleton.is_null()) {
		return rect;
	}
	if (commands == nullptr) {
		rect = Rect2();
		rect_dirty = false;
		return rect;
	}

	Transform2D xform;
	bool found_xform = false;
	bool first = true;
	for (const Command *c = commands; c; c = c->next) {
		Rect2 r;
		switch (c->type) {
			case Command::TYPE_RECT:
				r = static_cast<const CommandRect *>(c)->rect;
				break;
			case Command::TYPE_NINEPATCH:
				r = static_cast<const CommandNinePatch *>(c)->rect;
				break;
			case Command::TYPE_POLYGON:
				r = static_cast<const CommandPolygon *>(c)->polygon.bounds;
				break;
			case Command::TYPE_PRIMITIVE: {
				const CommandPrimitive *primitive = static_cast<const CommandPrimitive *>(c);
				// Clamped to the four entries of the points array.
				const uint32_t count = primitive->point_count < 4 ? primitive->point_count : 4;
				for (uint32_t j = 0; j < count; j++) {
					if (j == 0) {
						r.position = primitive->points[0];
					} else {
						r.expand_to(primitive->points[j]);
					}
				}
			} break;
			case Command::TYPE_MESH: {
				const CommandMesh *mesh = static_cast<const CommandMesh *>(c);
				RendererMeshStorage *storage = canvas_render_mesh_storage();
				if (storage && mesh->mesh.is_valid()) {
					r = canvas_render_aabb_to_rect(storage->mesh_get_aabb(mesh->mesh, skeleton));
				}
			} break;
			case Command::TYPE_MULTIMESH: {
				const CommandMultiMesh *multimesh = static_cast<const CommandMultiMesh *>(c);
				RendererMeshStorage *storage = canvas_render_mesh_storage();
				if (storage && multimesh->multimesh.is_valid()) {
					r = canvas_render_aabb_to_rect(storage->multimesh_get_aabb(multimesh->multimesh));
				}
			} break;
			case Command::TYPE_PARTICLES: {
				const CommandParticles *particles = static_cast<const CommandParticles *>(c);
				RendererCompositor *compositor = RendererCompositor::get_singleton();
				if (particles->particles.is_valid() && compositor && compositor->get_particles_storage()) {
					r = canvas_render_aabb_to_rect(compositor->get_particles_storage()->particles_get_current_aabb(particles->particles));
				}
			} break;
			case Command::TYPE_TRANSFORM:
				// Replaces the previous transform rather than combining with it, and applies to
				// the commands that follow until the next one.
				xform = static_cast<const CommandTransform *>(c)->transform;
				found_xform = true;
				continue;
			default:
				// Commands without an extent skip the merge, so they add no empty rectangle at the
				// origin.
				continue;
		}
		if (found_xform) {
			r = transform_rect(xform, r);
		}
		if (first) {
			rect = r;
			first = false;
		} else {
			rect = rect.merge(r);
		}
	}
	rect_dirty = false;
	return rect;
}

void RendererCanvasRender::Item::clear() {
	Command *c = commands;
	while (c) {
		// Read before the command is destroyed, because the link lives inside it.
		Command *next = c->next;
		// Only the first command has its own heap allocation; the others were constructed inside
		// blocks, so just their destructor may run.
		if (c == commands) {
			memdelete(c);
		} else {
			c->~Command();
		}
		c = next;
	}
	if (!blocks.is_empty()) {
		CommandBlock *w = blocks.ptrw();
		// Blocks past current_block have had no use since the last clear. The minimum covers a
		// failed block allocation, which leaves current_block equal to the block count.
		const int64_t used = MIN(int64_t(current_block) + 1, blocks.size());
		for (int64_t i = 0; i < used; i++) {
			w[i].usage = 0;
		}
	}
	last_command = nullptr;
	commands = nullptr;
	current_block = 0;
	clip = false;
	rect_dirty = true;
	final_clip_owner = nullptr;
	material_owner = nullptr;
}

RendererCanvasRender::Item::~Item() {
	// Must come before the blocks are freed, as the commands' destructors still read that memory.
	clear();
	for (int64_t i = 0; i < blocks.size(); i++) {
		Memory::free_static(blocks[i].memory);
	}
	if (copy_back_buffer) {
		memdelete(copy_back_buffer);
	}
}
