// The text form of the integer rectangle (kept out of the header so that it stays free of the
// string type).

#include "core/math/rect2i.h"

#include "core/string/ustring.h"

Rect2i::operator String() const {
	return "[P: " + String(position) + ", S: " + String(size) + "]";
}
