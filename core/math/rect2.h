// The float rectangle: a position and a size of 32-bit floats (control rectangles, 2D bounds).
// It covers position <= p < position + size; sizes are expected non-negative and `abs` makes
// them so.
#pragma once

#include "core/math/rect2i.h"
#include "core/math/vector2.h"

struct Transform2D;
class String;

struct Rect2 {
	Point2 position;
	Size2 size;

	constexpr Rect2() = default;
	constexpr Rect2(real_t p_x, real_t p_y, real_t p_width, real_t p_height) :
			position(p_x, p_y), size(p_width, p_height) {}
	constexpr Rect2(const Point2 &p_position, const Size2 &p_size) :
			position(p_position), size(p_size) {}
	// Position and size converted component-wise to float.
	constexpr explicit Rect2(const Rect2i &p_rect) :
			position(Vector2(p_rect.position)), size(Vector2(p_rect.size)) {}
	// Position and size truncated toward zero (NaN becomes 0, out-of-range values saturate).
	explicit operator Rect2i() const { return Rect2i(Vector2i(position), Vector2i(size)); }

	const Point2 &get_position() const { return position; }
	void set_position(const Point2 &p_position) { position = p_position; }
	const Size2 &get_size() const { return size; }
	void set_size(const Size2 &p_size) { size = p_size; }
	Point2 get_end() const { return position + size; }
	void set_end(const Point2 &p_end) { size = p_end - position; }

	real_t get_area() const { return size.x * size.y; }
	Vector2 get_center() const { return position + size * real_t(0.5); }
	bool has_area() const { return size.x > 0.0f && size.y > 0.0f; }

	// With borders, only strictly separated rectangles miss; without, touching ones miss too.
	bool intersects(const Rect2 &p_rect, bool p_include_borders = false) const {
		if (p_include_borders) {
			if (position.x > p_rect.position.x + p_rect.size.x || position.x + size.x < p_rect.position.x) {
				return false;
			}
			if (position.y > p_rect.position.y + p_rect.size.y || position.y + size.y < p_rect.position.y) {
				return false;
			}
		} else {
			if (position.x >= p_rect.position.x + p_rect.size.x || position.x + size.x <= p_rect.position.x) {
				return false;
			}
			if (position.y >= p_rect.position.y + p_rect.size.y || position.y + size.y <= p_rect.position.y) {
				return false;
			}
		}
		return true;
	}
	// The other rectangle lies inside this one (edges may coincide).
	bool encloses(const Rect2 &p_rect) const {
		return p_rect.position.x >= position.x && p_rect.position.y >= position.y &&
				p_rect.position.x + p_rect.size.x <= position.x + size.x &&
				p_rect.position.y + p_rect.size.y <= position.y + size.y;
	}
	// position <= point < end.
	bool has_point(const Point2 &p_point) const {
		return p_point.x >= position.x && p_point.y >= position.y &&
				p_point.x < position.x + size.x && p_point.y < position.y + size.y;
	}
	// 0 inside; otherwise the smallest gap on the axes where the point lies outside.
	real_t distance_to(const Vector2 &p_point) const;

	// The overlap; the zero rectangle when they do not intersect (touching included).
	Rect2 intersection(const Rect2 &p_rect) const {
		if (!intersects(p_rect)) {
			return Rect2();
		}
		const Point2 begin = p_rect.position.max(position);
		const Point2 end = p_rect.get_end().min(get_end());
		return Rect2(begin, end - begin);
	}
	// From the smaller of the positions to the larger of the ends.
	Rect2 merge(const Rect2 &p_rect) const {
		const Point2 begin = position.min(p_rect.position);
		const Point2 end = get_end().max(p_rect.get_end());
		return Rect2(begin, end - begin);
	}

	Rect2 grow(real_t p_amount) const {
		return Rect2(position.x - p_amount, position.y - p_amount, size.x + p_amount * 2, size.y + p_amount * 2);
	}
	Rect2 grow_individual(real_t p_left, real_t p_top, real_t p_right, real_t p_bottom) const {
		return Rect2(position.x - p_left, position.y - p_top, size.x + (p_left + p_right), size.y + (p_top + p_bottom));
	}
	// Grows one side; a value outside the four sides leaves the rectangle unchanged.
	Rect2 grow_side(int p_side, real_t p_amount) const {
		return grow_individual(p_side == SIDE_LEFT ? p_amount : 0, p_side == SIDE_TOP ? p_amount : 0,
				p_side == SIDE_RIGHT ? p_amount : 0, p_side == SIDE_BOTTOM ? p_amount : 0);
	}
	void expand_to(const Vector2 &p_point) {
		Vector2 begin = position;
		Vector2 end = get_end();
		if (p_point.x < begin.x) {
			begin.x = p_point.x;
		}
		if (p_point.y < begin.y) {
			begin.y = p_point.y;
		}
		if (p_point.x > end.x) {
			end.x = p_point.x;
		}
		if (p_point.y > end.y) {
			end.y = p_point.y;
		}
		position = begin;
		size = end - begin;
	}
	Rect2 expand(const Vector2 &p_point) const {
		Rect2 r = *this;
		r.expand_to(p_point);
		return r;
	}
	// The same area with a non-negative size.
	Rect2 abs() const { return Rect2(position + size.minf(0), size.abs()); }
	// The corner furthest along the direction.
	Vector2 get_support(const Vector2 &p_direction) const {
		Vector2 support = position;
		if (p_direction.x > 0.0f) {
			support.x += size.x;
		}
		if (p_direction.y > 0.0f) {
			support.y += size.y;
		}
		return support;
	}

	bool is_equal_approx(const Rect2 &p_rect) const { return position.is_equal_approx(p_rect.position) && size.is_equal_approx(p_rect.size); }
	bool is_finite() const { return position.is_finite() && size.is_finite(); }
	bool is_same(const Rect2 &p_rect) const { return position.is_same(p_rect.position) && size.is_same(p_rect.size); }

	// First entry of the segment into the rectangle, with the normal of the entered side (the
	// zero normal when the segment starts inside).
	bool intersects_segment(const Point2 &p_from, const Point2 &p_to, Point2 *r_position = nullptr, Point2 *r_normal = nullptr) const;
	// Does p_rect, placed by p_xform, overlap this rectangle (touching counts)?
	bool intersects_transformed(const Transform2D &p_xform, const Rect2 &p_rect) const;

	// "[P: (x, y), S: (w, h)]", the vectors in their text form.
	operator String() const;

	// Exact float equality in storage order: any NaN makes the values unequal, +0 equals -0.
	constexpr bool operator==(const Rect2 &p_rect) const { return position == p_rect.position && size == p_rect.size; }
	constexpr bool operator!=(const Rect2 &p_rect) const { return !(*this == p_rect); }
};
