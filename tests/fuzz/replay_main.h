// The table of fuzz targets linked into the replay program: each target's renamed libFuzzer entry
// points, by the name of its corpus folder.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
	const char *name;
	int (*run)(const uint8_t *data, size_t size);
	// Optional in a target, as with libFuzzer: null when the target does not define it.
	int (*initialize)(int *argc, char ***argv);
};

extern const FuzzReplayTarget zunar_fuzz_targets[];
extern const size_t zunar_fuzz_target_count;
