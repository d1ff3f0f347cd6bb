// The storage reference tables computed with numpy (tools/gen_renderer_storage_tables.py), shared
// by the storage tests; included once per translation unit.
#pragma once

namespace renderer_storage_tables {
#include "tests/data/servers/rendering/renderer_storage_tables.inc"
} // namespace renderer_storage_tables
