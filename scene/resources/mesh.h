// Mesh and MultiMesh: the geometry resources that canvas items and 3D nodes draw by their
// rendering-server RID. The surfaces and instance data come with the mesh work.
#pragma once

#include "core/io/resource.h"

class Mesh : public Resource {
	ZCLASS(Mesh, Resource);
};

class MultiMesh : public Resource {
	ZCLASS(MultiMesh, Resource);
};
