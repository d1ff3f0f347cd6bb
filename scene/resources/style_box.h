// StyleBox: the base of the boxes that GUI controls draw as backgrounds and frames. Here is what a
// canvas item draws with: the box draws itself into a rectangle of a canvas item; the base asks the
// script's "_draw". The concrete boxes and their margins come with the GUI work.
#pragma once

#include "core/io/resource.h"
#include "core/math/rect2.h"
#include "core/object/overridable_slot.h"

class CanvasItem;

class StyleBox : public Resource {
	ZCLASS(StyleBox, Resource);

	ZN_OVERRIDABLE(draw)

protected:
	static void _bind_methods();

public:
	virtual void draw(RID p_canvas_item, const Rect2 &p_rect) const;
	// The canvas item whose redraw is running, for boxes drawn from scripts.
	CanvasItem *get_current_item_drawn() const;
};
