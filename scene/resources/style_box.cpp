// StyleBox: the base drawing through the script's "_draw".

#include "scene/resources/style_box.h"

#include "core/object/class_db.h"
#include "core/object/overridable_call.h"
#include "scene/main/canvas_item.h"

ZN_OVERRIDABLE_DEFINE(StyleBox, draw, "scene/resources/style_box.h", METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, void, RID, Rect2)

void StyleBox::draw(RID p_canvas_item, const Rect2 &p_rect) const {
	// The call's result is ignored because there is no fallback: without an override the base box
	// draws nothing.
	ZN_OVERRIDABLE_CALL_VOID(draw, p_canvas_item, p_rect);
}

CanvasItem *StyleBox::get_current_item_drawn() const {
	// The item comes from CanvasItem's static state, so the answer does not depend on which box is
	// asked.
	return CanvasItem::get_current_item_drawn();
}

void StyleBox::_bind_methods() {
	ClassDB::bind_method("get_current_item_drawn", &StyleBox::get_current_item_drawn);
}
