// The integer rectangle: a position and a size of 32-bit integers (pixel regions, grid regions).
// The rectangle covers position <= p < position + size; sums wrap modulo 2^32 and never trap.
#pragma once

#include "core/math/vector2i.h"

class String;

struct Rect2i {
	Point2i position;
	Size2i size;

	constexpr Rect2i() = default;
	constexpr Rect2i(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) :
			position(p_x, p_y), size(p_width, p_height) {}
	constexpr Rect2i(const Point2i &p_position, const Size2i &p_size) :
			position(p_position), size(p_size) {}

	const Point2i &get_position() const { return position; }
	void set_position(const Point2i &p_position) { position = p_position; }
	const Size2i &get_size() const { return size; }
	void set_size(const Size2i &p_size) { size = p_size; }
	Point2i get_end() const { return position + size; }
	void set_end(const Point2i &p_end) { size = p_end - position; }

	// The product in 64 bits, so large sizes do not wrap.
	int64_t get_area() const { return int64_t(size.x) * int64_t(size.y); }
	// position + size / 2, each division truncated toward zero.
	Vector2i get_center() const { return position + size / 2; }
	bool has_area() const { return size.x > 0 && size.y > 0; }

	// Overlap without borders: touching rectangles do not intersect.
	bool intersects(const Rect2i &p_rect) const {
		const Point2i end = get_end();
		const Point2i other_end = p_rect.get_end();
		if (position.x >= other_end.x || end.x <= p_rect.position.x) {
			return false;
		}
		if (position.y >= other_end.y || end.y <= p_rect.position.y) {
			return false;
		}
		return true;
	}
	// The other rectangle lies inside this one (edges may coincide).
	bool encloses(const Rect2i &p_rect) const {
		const Point2i end = get_end();
		const Point2i other_end = p_rect.get_end();
		return p_rect.position.x >= position.x && p_rect.position.y >= position.y &&
				other_end.x <= end.x && other_end.y <= end.y;
	}
	// position <= point < end.
	bool has_point(const Point2i &p_point) const {
		const Point2i end = get_end();
		return p_point.x >= position.x && p_point.y >= position.y && p_point.x < end.x && p_point.y < end.y;
	}

	// The overlap; the zero rectangle when they do not intersect.
	Rect2i intersection(const Rect2i &p_rect) const {
		if (!intersects(p_rect)) {
			return Rect2i();
		}
		const Point2i begin = p_rect.position.max(position);
		const Point2i end = p_rect.get_end().min(get_end());
		return Rect2i(begin, end - begin);
	}
	// From the smaller of the positions to the larger of the ends.
	Rect2i merge(const Rect2i &p_rect) const {
		const Point2i begin = position.min(p_rect.position);
		const Point2i end = get_end().max(p_rect.get_end());
		return Rect2i(begin, end - begin);
	}

	Rect2i grow(int32_t p_amount) const {
		return Rect2i(position - Vector2i(p_amount, p_amount), size + Vector2i(p_amount, p_amount) * 2);
	}
	Rect2i grow_individual(int32_t p_left, int32_t p_top, int32_t p_right, int32_t p_bottom) const {
		return Rect2i(position - Vector2i(p_left, p_top), size + Vector2i(Math::wrapping_add(p_left, p_right), Math::wrapping_add(p_top, p_bottom)));
	}
	// Grows one side; a value outside the four sides leaves the rectangle unchanged.
	Rect2i grow_side(int p_side, int32_t p_amount) const {
		return grow_individual(p_side == SIDE_LEFT ? p_amount : 0, p_side == SIDE_TOP ? p_amount : 0,
				p_side == SIDE_RIGHT ? p_amount : 0, p_side == SIDE_BOTTOM ? p_amount : 0);
	}
	void expand_to(const Point2i &p_point) {
		Point2i begin = position;
		Point2i end = get_end();
		begin = begin.min(p_point);
		end = end.max(p_point);
		position = begin;
		size = end - begin;
	}
	Rect2i expand(const Point2i &p_point) const {
		Rect2i r = *this;
		r.expand_to(p_point);
		return r;
	}
	// The same cells with a non-negative size.
	Rect2i abs() const {
		return Rect2i(position + size.mini(0), size.abs());
	}

	// "[P: (x, y), S: (w, h)]".
	operator String() const;

	constexpr bool operator==(const Rect2i &p_rect) const { return position == p_rect.position && size == p_rect.size; }
	constexpr bool operator!=(const Rect2i &p_rect) const { return !(*this == p_rect); }
};
