// The credit data this build ships with: authors and donors, one copyright entry per component the
// build links (the engine itself and each third-party library), the licence texts those entries
// name, and the engine's own licence. Plain constant tables; `Engine` turns them into script values.
#pragma once

// Lists inside a part end at their first null entry or at their capacity.
constexpr int ENGINE_CREDIT_LIST_CAPACITY = 6;
constexpr int ENGINE_COMPONENT_PART_CAPACITY = 4;

struct EngineComponentPart {
	const char *files[ENGINE_CREDIT_LIST_CAPACITY]; // File patterns.
	const char *copyright_statements[ENGINE_CREDIT_LIST_CAPACITY];
	const char *license; // A name from `ENGINE_LICENSE_NAMES`.
};

struct EngineComponent {
	const char *name;
	EngineComponentPart parts[ENGINE_COMPONENT_PART_CAPACITY]; // The used ones have a licence.
};

extern const EngineComponent ENGINE_COMPONENTS[];
extern const int ENGINE_COMPONENT_COUNT;

extern const char *const ENGINE_LICENSE_NAMES[];
extern const char *const ENGINE_LICENSE_BODIES[];
extern const int ENGINE_LICENSE_COUNT;

// Null-terminated lists of names.
extern const char *const ENGINE_AUTHORS_LEAD_DEVELOPERS[];
extern const char *const ENGINE_AUTHORS_PROJECT_MANAGERS[];
extern const char *const ENGINE_AUTHORS_FOUNDERS[];
extern const char *const ENGINE_AUTHORS_DEVELOPERS[];

extern const char *const ENGINE_DONORS_PATRONS[];
extern const char *const ENGINE_DONORS_PLATINUM_SPONSORS[];
extern const char *const ENGINE_DONORS_GOLD_SPONSORS[];
extern const char *const ENGINE_DONORS_SILVER_SPONSORS[];
extern const char *const ENGINE_DONORS_DIAMOND_MEMBERS[];
extern const char *const ENGINE_DONORS_TITANIUM_MEMBERS[];
extern const char *const ENGINE_DONORS_PLATINUM_MEMBERS[];
extern const char *const ENGINE_DONORS_GOLD_MEMBERS[];

// The engine's own licence text is the notice, a blank line, then the body.
extern const char *const ENGINE_COPYRIGHT_NOTICE;
extern const char *const ENGINE_LICENSE_BODY;
