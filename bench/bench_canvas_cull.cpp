// Cost of the canvas culler's two hot paths. (1) Recording 10^5 shapes into one canvas item:
// filled rectangles, 2-pixel lines and antialiased 32-point polylines, against cairo's recording
// surface (libcairo2-dev) recording the same shapes. (2) One cull of a canvas into its draw list,
// with 10^4 and 10^5 items (flat with random z, deep chains, y-sorted), against the floor of that
// work: sorting the same items by (z, order). Results: bench_canvas_cull.results.md.

#include "bench/bench_support.h"
#include "servers/rendering/renderer_canvas_cull.h"
#include "servers/rendering/dummy/rasterizer_canvas_dummy.h"

#include <cairo.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int SHAPE_COUNT = 100000;
constexpr int POLYLINE_POINTS = 32;
constexpr int CHAIN_LENGTH = 1000;

// The dummy canvas renderer, handing out polygon ids and counting the items it is given.
class CountingCanvasRender : public RasterizerCanvasDummy {
public:
	uint64_t next_polygon = 1;
	uint64_t drawn = 0;

	PolygonID request_polygon(const Vector<int> &, const Vector<Point2> &, const Vector<Color> &, const Vector<Point2> &, const Vector<int> &, const Vector<float> &, int) override { return next_polygon++; }
	void canvas_render_items(RID, Item *p_item_list, const Color &, Light *, Light *, const Transform2D &, RenderingServerEnums::CanvasItemTextureFilter, RenderingServerEnums::CanvasItemTextureRepeat, bool, bool &r_sdf_used, RenderInfo *) override {
		for (Item *item = p_item_list; item; item = item->next) {
			drawn++;
		}
		r_sdf_used = false;
	}
};

// The same shapes for both recorders: a rectangle, a line and a zigzag polyline per index.
struct Shapes {
	std::vector<Rect2> rects;
	std::vector<Vector2> line_ends;
	std::vector<Color> colors;
	Vector<Point2> polyline;

	Shapes() {
		std::mt19937 rng(7);
		std::uniform_real_distribution<float> coord(0.0f, 1000.0f);
		std::uniform_real_distribution<float> extent(1.0f, 50.0f);
		std::uniform_real_distribution<float> channel(0.0f, 1.0f);
		for (int i = 0; i < SHAPE_COUNT; i++) {
			rects.push_back(Rect2(coord(rng), coord(rng), extent(rng), extent(rng)));
			line_ends.push_back(Vector2(coord(rng), coord(rng)));
			line_ends.push_back(Vector2(coord(rng), coord(rng)));
			colors.push_back(Color(channel(rng), channel(rng), channel(rng), 1.0f));
		}
		for (int i = 0; i < POLYLINE_POINTS; i++) {
			polyline.push_back(Point2(float(i) * 12.0f, (i % 2) ? 20.0f : 0.0f));
		}
	}
};

Shapes *shapes = nullptr;
CountingCanvasRender *canvas_render = nullptr;
RendererCanvasCull *culler = nullptr;

enum ShapeKind {
	SHAPE_RECT,
	SHAPE_LINE,
	SHAPE_POLYLINE,
};

// Recording into one item: made, filled and freed each pass, as the cairo side makes and destroys
// its surface.
void BM_RecordZunar(benchmark::State &state) {
	const ShapeKind kind = ShapeKind(state.range(0));
	const Vector<Color> one_color = { Color(0.2f, 0.6f, 1.0f, 1.0f) };
	for (auto _ : state) {
		const RID item = culler->canvas_item_allocate();
		culler->canvas_item_initialize(item);
		for (int i = 0; i < SHAPE_COUNT; i++) {
			switch (kind) {
				case SHAPE_RECT:
					culler->canvas_item_add_rect(item, shapes->rects[i], shapes->colors[i]);
					break;
				case SHAPE_LINE:
					culler->canvas_item_add_line(item, shapes->line_ends[2 * i], shapes->line_ends[2 * i + 1], shapes->colors[i], 2.0f);
					break;
				case SHAPE_POLYLINE:
					culler->canvas_item_add_polyline(item, shapes->polyline, one_color, 3.0f, true);
					break;
			}
		}
		culler->free(item);
	}
	state.SetItemsProcessed(state.iterations() * SHAPE_COUNT);
}
BENCHMARK(BM_RecordZunar)->Arg(SHAPE_RECT)->Arg(SHAPE_LINE)->Arg(SHAPE_POLYLINE)->Unit(benchmark::kMillisecond);

// The peer: a cairo recording surface made and destroyed each pass, the same shapes filled or
// stroked with cairo's default antialiasing.
void BM_RecordCairo(benchmark::State &state) {
	const ShapeKind kind = ShapeKind(state.range(0));
	for (auto _ : state) {
		cairo_surface_t *surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
		cairo_t *cr = cairo_create(surface);
		for (int i = 0; i < SHAPE_COUNT; i++) {
			const Color &c = shapes->colors[i];
			switch (kind) {
				case SHAPE_RECT: {
					const Rect2 &r = shapes->rects[i];
					cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
					cairo_rectangle(cr, r.position.x, r.position.y, r.size.x, r.size.y);
					cairo_fill(cr);
				} break;
				case SHAPE_LINE: {
					cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
					cairo_set_line_width(cr, 2.0);
					cairo_move_to(cr, shapes->line_ends[2 * i].x, shapes->line_ends[2 * i].y);
					cairo_line_to(cr, shapes->line_ends[2 * i + 1].x, shapes->line_ends[2 * i + 1].y);
					cairo_stroke(cr);
				} break;
				case SHAPE_POLYLINE: {
					cairo_set_source_rgba(cr, 0.2, 0.6, 1.0, 1.0);
					cairo_set_line_width(cr, 3.0);
					cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
					cairo_move_to(cr, shapes->polyline[0].x, shapes->polyline[0].y);
					for (int p = 1; p < POLYLINE_POINTS; p++) {
						cairo_line_to(cr, shapes->polyline[p].x, shapes->polyline[p].y);
					}
					cairo_stroke(cr);
				} break;
			}
		}
		cairo_destroy(cr);
		cairo_surface_destroy(surface);
	}
	state.SetItemsProcessed(state.iterations() * SHAPE_COUNT);
}
BENCHMARK(BM_RecordCairo)->Arg(SHAPE_RECT)->Arg(SHAPE_LINE)->Arg(SHAPE_POLYLINE)->Unit(benchmark::kMillisecond);

enum TreeShape {
	TREE_FLAT,
	TREE_DEEP,
	TREE_Y_SORTED,
};

// A canvas of p_count items with one small rectangle each, all in view: flat (children of the
// canvas, random z), deep (chains of 1000, each item the child of the one before), or y-sorted
// (children of one sorting item, at random heights).
struct CullScene {
	RID canvas;
	std::vector<RID> items;
	std::vector<std::pair<int, int>> keys;

	CullScene(int p_count, TreeShape p_shape) {
		std::mt19937 rng(11);
		std::uniform_int_distribution<int> z(-20, 20);
		std::uniform_real_distribution<float> coord(0.0f, 1000.0f);
		canvas = culler->canvas_allocate();
		culler->canvas_initialize(canvas);
		RID parent = canvas;
		if (p_shape == TREE_Y_SORTED) {
			parent = culler->canvas_item_allocate();
			culler->canvas_item_initialize(parent);
			culler->canvas_item_set_parent(parent, canvas);
			culler->canvas_item_set_sort_children_by_y(parent, true);
			items.push_back(parent);
		}
		for (int i = 0; i < p_count; i++) {
			const RID item = culler->canvas_item_allocate();
			culler->canvas_item_initialize(item);
			if (p_shape == TREE_DEEP && i % CHAIN_LENGTH != 0) {
				culler->canvas_item_set_parent(item, items.back());
			} else {
				culler->canvas_item_set_parent(item, parent);
			}
			const int item_z = p_shape == TREE_FLAT ? z(rng) : 0;
			culler->canvas_item_set_z_index(item, item_z);
			// Chained items move a little from their parent, so that whole chains stay in view.
			const Vector2 offset = p_shape == TREE_DEEP ? Vector2(coord(rng), coord(rng)) * 0.0009f : Vector2(coord(rng), coord(rng));
			culler->canvas_item_set_transform(item, Transform2D(0.0f, offset));
			culler->canvas_item_add_rect(item, Rect2(0, 0, 4, 4), Color(1, 1, 1, 1));
			items.push_back(item);
			keys.push_back({ item_z, i });
		}
	}
	~CullScene() {
		for (auto it = items.rbegin(); it != items.rend(); ++it) {
			culler->free(*it);
		}
		culler->free(canvas);
	}
};

void BM_CullZunar(benchmark::State &state) {
	CullScene scene(int(state.range(0)), TreeShape(state.range(1)));
	RendererCanvasCull::Canvas *canvas = culler->canvas_owner.get_or_null(scene.canvas);
	// The first cull settles the rectangles, sort orders and y-sort counts; the timed ones redo the
	// walk, the transforms and the z-layer lists.
	culler->draw_canvas(RID(), canvas, Transform2D(), nullptr, nullptr, Rect2(0, 0, 1000, 1000), RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_LINEAR, RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED, false, false, 0xFFFFFFFF);
	canvas_render->drawn = 0;
	for (auto _ : state) {
		culler->draw_canvas(RID(), canvas, Transform2D(), nullptr, nullptr, Rect2(0, 0, 1000, 1000), RenderingServerEnums::CANVAS_ITEM_TEXTURE_FILTER_LINEAR, RenderingServerEnums::CANVAS_ITEM_TEXTURE_REPEAT_DISABLED, false, false, 0xFFFFFFFF);
	}
	state.counters["drawn"] = double(canvas_render->drawn) / double(state.iterations());
	state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor: the same (z, order) keys copied and sorted each pass.
void BM_CullFloorSort(benchmark::State &state) {
	std::mt19937 rng(11);
	std::uniform_int_distribution<int> z(-20, 20);
	const int count = int(state.range(0));
	std::vector<std::pair<int, int>> keys;
	for (int i = 0; i < count; i++) {
		keys.push_back({ state.range(1) == TREE_FLAT ? z(rng) : 0, i });
	}
	std::shuffle(keys.begin(), keys.end(), rng);
	std::vector<std::pair<int, int>> work;
	for (auto _ : state) {
		work = keys;
		std::sort(work.begin(), work.end());
		benchmark::DoNotOptimize(work.data());
	}
	state.SetItemsProcessed(state.iterations() * count);
}

void cull_arguments(benchmark::internal::Benchmark *p_bench) {
	for (int shape : { TREE_FLAT, TREE_DEEP, TREE_Y_SORTED }) {
		for (int count : { 10000, 100000 }) {
			p_bench->Args({ count, shape });
		}
	}
}
BENCHMARK(BM_CullZunar)->Apply(cull_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullFloorSort)->Apply(cull_arguments)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
	return run_benchmarks(
			argc, argv, [] {
				start_object_runtime();
				shapes = new Shapes;
				canvas_render = new CountingCanvasRender;
				culler = new RendererCanvasCull;
			},
			[] {
				culler->finalize();
				delete culler;
				delete canvas_render;
				delete shapes;
				finish_object_runtime();
			});
}
