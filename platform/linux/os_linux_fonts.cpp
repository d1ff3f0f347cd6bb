// Installed fonts on Linux through fontconfig: the families, the file that best matches a family,
// weight, stretch and slant, and the files that together cover a text.

#include "platform/linux/os_linux.h"

#include "core/templates/hash_set.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"

#include <fontconfig/fontconfig.h>

#include <atomic>

namespace {

// Set once fontconfig was asked anything: its configuration then lives until release_system_fonts.
std::atomic<bool> fontconfig_used{ false };

const char *const generic_families[] = { "sans-serif", "serif", "monospace", "cursive", "fantasy" };

bool is_generic_family(const String &p_name) {
	for (const char *generic : generic_families) {
		if (p_name.to_lower() == generic) {
			return true;
		}
	}
	return false;
}

// The request as a fontconfig pattern (caller destroys it). Fontconfig's own name for the
// generic "sans-serif" is "sans".
FcPattern *make_pattern(const String &p_font_name, int p_weight, int p_stretch, bool p_italic, const String &p_locale) {
	fontconfig_used.store(true);
	FcPattern *pattern = FcPatternCreate();
	if (!pattern) {
		return nullptr;
	}
	const String family = p_font_name.to_lower() == "sans-serif" ? String("sans") : p_font_name;
	FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.utf8().get_data()));
	FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(p_weight));
	FcPatternAddInteger(pattern, FC_WIDTH, p_stretch);
	FcPatternAddInteger(pattern, FC_SLANT, p_italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
	if (!p_locale.is_empty()) {
		FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8 *>(p_locale.replace("_", "-").utf8().get_data()));
	}
	FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	return pattern;
}

String pattern_string(FcPattern *p_pattern, const char *p_object) {
	FcChar8 *value = nullptr;
	if (FcPatternGetString(p_pattern, p_object, 0, &value) != FcResultMatch || !value) {
		return String();
	}
	return String::parse_utf8(reinterpret_cast<const char *>(value));
}

// Whether one of the match's family names (a font may carry several) is p_name.
bool has_family(FcPattern *p_match, const String &p_name) {
	const String wanted = p_name.to_lower();
	FcChar8 *value = nullptr;
	for (int i = 0; FcPatternGetString(p_match, FC_FAMILY, i, &value) == FcResultMatch; i++) {
		if (String::parse_utf8(reinterpret_cast<const char *>(value)).to_lower() == wanted) {
			return true;
		}
	}
	return false;
}

} // namespace

Vector<String> OS_Linux::get_system_fonts() const {
	Vector<String> families;
	fontconfig_used.store(true);
	FcPattern *pattern = FcPatternCreate();
	FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
	FcFontSet *fonts = (pattern && objects) ? FcFontList(nullptr, pattern, objects) : nullptr;
	if (fonts) {
		HashSet<String> seen;
		for (int i = 0; i < fonts->nfont; i++) {
			const String family = pattern_string(fonts->fonts[i], FC_FAMILY);
			if (!family.is_empty() && !seen.has(family)) {
				seen.insert(family);
				families.push_back(family);
			}
		}
		FcFontSetDestroy(fonts);
	}
	if (objects) {
		FcObjectSetDestroy(objects);
	}
	if (pattern) {
		FcPatternDestroy(pattern);
	}
	CHECK_FAIL_V_MSG(!fonts, families, "Couldn't list the system fonts through fontconfig.");
	families.sort();
	return families;
}

String OS_Linux::get_system_font_path(const String &p_font_name, int p_weight, int p_stretch, bool p_italic) const {
	FcPattern *pattern = make_pattern(p_font_name, p_weight, p_stretch, p_italic, String());
	CHECK_NULL_V(pattern, String());
	FcResult result = FcResultNoMatch;
	FcPattern *match = FcFontMatch(nullptr, pattern, &result);
	String path;
	if (match) {
		if (is_generic_family(p_font_name) || has_family(match, p_font_name)) {
			path = pattern_string(match, FC_FILE);
		}
		FcPatternDestroy(match);
	}
	FcPatternDestroy(pattern);
	return path;
}

Vector<String> OS_Linux::get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale, const String &p_script, int p_weight, int p_stretch, bool p_italic) const {
	// Fontconfig selects by language, not by script: the locale carries what it can use.
	(void)p_script;
	Vector<String> paths;
	LocalVector<char32_t> missing;
	for (int i = 0; i < p_text.length(); i++) {
		const char32_t c = p_text[i];
		if (c > 32 && missing.find(c) < 0) {
			missing.push_back(c);
		}
	}
	if (missing.is_empty()) {
		return paths;
	}
	FcPattern *pattern = make_pattern(p_font_name, p_weight, p_stretch, p_italic, p_locale);
	CHECK_NULL_V(pattern, paths);
	FcResult result = FcResultNoMatch;
	FcFontSet *fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
	if (fonts) {
		for (int i = 0; i < fonts->nfont && !missing.is_empty(); i++) {
			FcCharSet *charset = nullptr;
			if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch || !charset) {
				continue;
			}
			bool covers = false;
			for (int64_t j = int64_t(missing.size()) - 1; j >= 0; j--) {
				if (FcCharSetHasChar(charset, missing[uint32_t(j)])) {
					covers = true;
					missing.remove_at(uint32_t(j));
				}
			}
			const String file = covers ? pattern_string(fonts->fonts[i], FC_FILE) : String();
			if (!file.is_empty() && !paths.has(file)) {
				paths.push_back(file);
			}
		}
		FcFontSetDestroy(fonts);
	}
	FcPatternDestroy(pattern);
	return paths;
}

void OS_Linux::release_system_fonts() {
	// Fontconfig keeps its configuration and caches until told otherwise; it loads them again on
	// the next query, so a later OS object still works.
	if (fontconfig_used.exchange(false)) {
		FcFini();
	}
}
