// Environment: the resource that describes a 3D scene's background, ambient light and effects.
// Here is only the type that the default-environment setting must load as; its contents come
// with the environment work.
#pragma once

#include "core/io/resource.h"

class Environment : public Resource {
	ZCLASS(Environment, Resource);

public:
	Environment() {}
};
