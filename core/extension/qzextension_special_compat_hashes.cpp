// The compatibility-hash table: its constant rows, grouped by class in fill order, and the look-up.
#include "core/extension/qzextension_special_compat_hashes.h"

#include <cstring>

// Answers look-ups of old method hashes from a map built out of a constant array of rows.
// initialize() cuts the array into runs of equal class name and stores one list for each run, and
// find_current_hash() scans the list of the requested class. Before initialize() and after
// finalize() the map is empty and look-ups answer false.
HashMap<StringName, LocalVector<QZExtensionSpecialCompatHashes::Mapping>> QZExtensionSpecialCompatHashes::mappings;

namespace {
// The names are plain C strings, so no StringName has to be built before initialize() runs.
struct Row {
	const char *class_name;
	const char *method;
	uint32_t legacy_hash;
	uint32_t current_hash;
};

// Rows of one class stand together; a class's rows keep their order. Only rows whose old and new
// signatures are known here are listed.
const Row rows[] = {
	{ "AESContext", "start", 0xbccd5b87, 0xba1c379f },
	{ "AStar2D", "connect_points", 0xe1a02be7, 0xdd29a610 },
	{ "AStar2D", "disconnect_points", 0xe1a02be7, 0xdd29a610 },
	{ "AnimationPlayer", "play", 0xdc6a3489, 0xb9dce17f },
	{ "AnimationPlayer", "play", 0x846788dd, 0xb9dce17f },
	{ "DirAccess", "copy", 0x0bd3e089, 0x3f5f2061 },
	{ "DirAccess", "copy_absolute", 0x0bd3e089, 0x3f5f2061 },
	{ "Font", "find_variation", 0x48dcdbb4, 0xc7565b08 },
	{ "Font", "find_variation", 0x44828b18, 0x6e5fbb3c },
};
} // namespace

void QZExtensionSpecialCompatHashes::initialize() {
	const size_t count = sizeof(rows) / sizeof(rows[0]);
	size_t start = 0;
	while (start < count) {
		size_t end = start;
		// The AStar2D run starts at row 1 and stops at row 3, the first AnimationPlayer row,
		// giving a list of 2 mappings. Rows of one class placed apart would form two runs and
		// insert the same key twice.
		while (end < count && strcmp(rows[end].class_name, rows[start].class_name) == 0) {
			end++;
		}
		LocalVector<Mapping> list;
		list.reserve(uint32_t(end - start));
		for (size_t i = start; i < end; i++) {
			list.push_back({ StringName(rows[i].method), rows[i].legacy_hash, rows[i].current_hash });
		}
		mappings.insert(StringName(rows[start].class_name), list);
		start = end;
	}
}

void QZExtensionSpecialCompatHashes::finalize() {
	if (!mappings.is_empty()) {
		mappings.clear();
	}
}

bool QZExtensionSpecialCompatHashes::find_current_hash(const StringName &p_class, const StringName &p_method, uint32_t p_legacy_hash, uint32_t *r_current_hash) {
	if (mappings.is_empty()) {
		return false;
	}
	const LocalVector<Mapping> *list = mappings.getptr(p_class);
	if (!list) {
		return false;
	}
	for (const Mapping &mapping : *list) {
		// Method and hash must both match: 0xe1a02be7 stands in two AStar2D rows, and "play" has
		// two old hashes that lead to one current hash.
		if (mapping.method == p_method && mapping.legacy_hash == p_legacy_hash) {
			if (r_current_hash) {
				*r_current_hash = mapping.current_hash;
			}
			return true;
		}
	}
	return false;
}
