// The Delaunay and convex-hull tables computed with scipy (tools/gen_geometry_tables.py), shared by
// the 2D and 3D geometry wrapper tests; included once per translation unit.
#pragma once

namespace geometry_tables {
#include "tests/data/core_bind/geometry_tables.inc"
} // namespace geometry_tables
