// The document the serialization benchmarks read and write: a deterministic tree shaped like game
// data (a list of entities with names, transforms, tags, nested stats and free text), about 5 MB
// as compact JSON. Every benchmark of bench_serialization (JSON, binary encoding, text form) works
// on this one tree, so their numbers compare.
#pragma once

#include "core/string/ustring.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <cstdint>

// Entities in the standard document: about 250 bytes of compact JSON each.
constexpr int SERIALIZATION_DOCUMENT_ENTITIES = 20000;

// A small linear congruential generator, so the document is the same on every machine.
struct SerializationDocumentRandom {
	uint64_t state = 0x2545F4914F6CDD1Dull;

	uint32_t next() {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return uint32_t(state >> 33);
	}
	// A float with a short decimal part, as edited data has, or a full-precision one.
	double real(bool p_short) {
		const double base = double(int32_t(next() % 200001) - 100000);
		return p_short ? base / 100.0 : base / 7.0;
	}
};

// One entity: ints, floats (short and full-precision), bools, null, texts with escapes and
// non-ASCII characters, an array of floats, an array of texts and a nested object.
inline Dictionary make_serialization_entity(SerializationDocumentRandom &r_random, int p_index) {
	static const char32_t *const words[] = { U"oak", U"stone", U"river", U"\u00e9cole", U"\u6728", U"ember", U"gate", U"\"quoted\"", U"tab\there", U"line\nbreak" };
	Dictionary entity;
	entity["id"] = int64_t(p_index);
	entity["name"] = String("entity_") + itos(p_index);
	Array position;
	for (int i = 0; i < 3; i++) {
		position.push_back(r_random.real(true));
	}
	entity["position"] = position;
	entity["rotation"] = r_random.real(false);
	Array tags;
	const int tag_count = 1 + int(r_random.next() % 3);
	for (int i = 0; i < tag_count; i++) {
		tags.push_back(String(words[r_random.next() % 10]));
	}
	entity["tags"] = tags;
	entity["active"] = (r_random.next() & 1) != 0;
	entity["parent"] = p_index % 7 == 0 ? Variant() : Variant(int64_t(p_index / 7));
	Dictionary stats;
	stats["hp"] = int64_t(r_random.next() % 1000);
	stats["speed"] = r_random.real(true);
	stats["resist"] = Array{ r_random.real(true), r_random.real(true) };
	entity["stats"] = stats;
	String description;
	const int word_count = 3 + int(r_random.next() % 6);
	for (int i = 0; i < word_count; i++) {
		if (i > 0) {
			description += " ";
		}
		description += words[r_random.next() % 10];
	}
	entity["description"] = description;
	return entity;
}

// The whole document: {"format": 1, "entities": [...]}.
inline Variant make_serialization_document(int p_entities = SERIALIZATION_DOCUMENT_ENTITIES) {
	SerializationDocumentRandom random;
	Array entities;
	for (int i = 0; i < p_entities; i++) {
		entities.push_back(make_serialization_entity(random, i));
	}
	Dictionary document;
	document["format"] = 1;
	document["entities"] = entities;
	return document;
}
