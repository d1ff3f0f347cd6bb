// The Windows layer's tables and text rules (see the header).

#include "platform/windows/windows_system_tables.h"

#include "core/templates/vector.h"
#include "core/typedefs.h"

namespace {

// Translates between raw Windows values and the strings or numbers the engine works with: code
// pages, language identifiers, version numbers, registry bytes, error messages, console input,
// font names and font metrics. The functions make no system calls; callers pass in what they have
// read and get a plain value back. Nothing is kept between calls, so they can be used in any
// order. The larger tables are constant arrays scanned from the start, and lookups that find no
// row end in a fixed fallback or return the input.
struct CodePageRow {
	const char *name;
	int32_t code_page;
};

// In this order; a name listed twice keeps its later number.
const CodePageRow code_page_rows[] = {
	{ "", 0 }, { "CP_ACP", 0 }, { "CP_OEMCP", 1 }, { "CP_MACCP", 2 }, { "CP_THREAD_ACP", 3 },
	{ "CP_SYMBOL", 42 }, { "IBM037", 37 }, { "IBM437", 437 }, { "IBM500", 500 }, { "ASMO-708", 708 },
	{ "ASMO-449", 709 }, { "DOS-710", 710 }, { "DOS-720", 720 }, { "IBM737", 737 }, { "IBM775", 775 },
	{ "IBM850", 850 }, { "IBM852", 852 }, { "IBM855", 855 }, { "IBM857", 857 }, { "IBM00858", 858 },
	{ "IBM860", 860 }, { "IBM861", 861 }, { "DOS-862", 862 }, { "IBM863", 863 }, { "IBM864", 864 },
	{ "IBM865", 865 }, { "CP866", 866 }, { "IBM869", 869 }, { "IBM870", 870 }, { "WINDOWS-874", 874 },
	{ "CP875", 875 }, { "SHIFT_JIS", 932 }, { "GB2312", 936 }, { "KS_C_5601-1987", 949 },
	{ "BIG5", 950 }, { "IBM1026", 1026 }, { "IBM01047", 1047 }, { "IBM01140", 1140 },
	{ "IBM01141", 1141 }, { "IBM01142", 1142 }, { "IBM01143", 1143 }, { "IBM01144", 1144 },
	{ "IBM01145", 1145 }, { "IBM01146", 1146 }, { "IBM01147", 1147 }, { "IBM01148", 1148 },
	{ "IBM01149", 1149 }, { "UTF-16", 1200 }, { "UNICODEFFFE", 1201 }, { "WINDOWS-1250", 1250 },
	{ "WINDOWS-1251", 1251 }, { "WINDOWS-1252", 1252 }, { "WINDOWS-1253", 1253 },
	{ "WINDOWS-1254", 1254 }, { "WINDOWS-1255", 1255 }, { "WINDOWS-1256", 1256 },
	{ "WINDOWS-1257", 1257 }, { "WINDOWS-1258", 1258 }, { "JOHAB", 1361 }, { "MACINTOSH", 10000 },
	{ "X-MAC-JAPANESE", 10001 }, { "X-MAC-CHINESETRAD", 10002 }, { "X-MAC-KOREAN", 10003 },
	{ "X-MAC-ARABIC", 10004 }, { "X-MAC-HEBREW", 10005 }, { "X-MAC-GREEK", 10006 },
	{ "X-MAC-CYRILLIC", 10007 }, { "X-MAC-CHINESESIMP", 10008 }, { "X-MAC-ROMANIAN", 10010 },
	{ "X-MAC-UKRAINIAN", 10017 }, { "X-MAC-THAI", 10021 }, { "X-MAC-CE", 10029 },
	{ "X-MAC-ICELANDIC", 10079 }, { "X-MAC-TURKISH", 10081 }, { "X-MAC-CROATIAN", 10082 },
	{ "UTF-32", 12000 }, { "UTF-32BE", 12001 }, { "X-CHINESE_CNS", 20000 }, { "X-CP20001", 20001 },
	{ "X_CHINESE-ETEN", 20002 }, { "X-CP20003", 20003 }, { "X-CP20004", 20004 },
	{ "X-CP20005", 20005 }, { "X-IA5", 20105 }, { "X-IA5-GERMAN", 20106 }, { "X-IA5-SWEDISH", 20107 },
	{ "X-IA5-NORWEGIAN", 20108 }, { "US-ASCII", 20127 }, { "X-CP20261", 20261 },
	{ "X-CP20269", 20269 }, { "IBM273", 20273 }, { "IBM277", 20277 }, { "IBM278", 20278 },
	{ "IBM280", 20280 }, { "IBM284", 20284 }, { "IBM285", 20285 }, { "IBM290", 20290 },
	{ "IBM297", 20297 }, { "IBM420", 20420 }, { "IBM423", 20423 }, { "IBM424", 20424 },
	{ "X-EBCDIC-KOREANEXTENDED", 20833 }, { "IBM-THAI", 20838 }, { "KOI8-R", 20866 },
	{ "IBM871", 20871 }, { "IBM880", 20880 }, { "IBM905", 20905 }, { "IBM00924", 20924 },
	{ "EUC-JP", 20932 }, { "X-CP20936", 20936 }, { "X-CP20949", 20949 }, { "CP1025", 21025 },
	{ "KOI8-U", 21866 }, { "ISO-8859-1", 28591 }, { "ISO-8859-2", 28592 }, { "ISO-8859-3", 28593 },
	{ "ISO-8859-4", 28594 }, { "ISO-8859-5", 28595 }, { "ISO-8859-6", 28596 },
	{ "ISO-8859-7", 28597 }, { "ISO-8859-8", 28598 }, { "ISO-8859-9", 28599 },
	{ "ISO-8859-13", 28603 }, { "ISO-8859-15", 28605 }, { "X-EUROPA", 29001 },
	{ "ISO-8859-8-I", 38598 }, { "ISO-2022-JP", 50220 }, { "CSISO2022JP", 50221 },
	{ "ISO-2022-JP", 50222 }, { "ISO-2022-KR", 50225 }, { "X-CP50227", 50227 },
	{ "EBCDIC-JP", 50930 }, { "EBCDIC-US-JP", 50931 }, { "EBCDIC-KR", 50933 },
	{ "EBCDIC-CN-EXT", 50935 }, { "EBCDIC-CN", 50936 }, { "EBCDIC-US-CN", 50937 },
	{ "EBCDIC-JP-EXT", 50939 }, { "EUC-JP", 51932 }, { "EUC-CN", 51936 }, { "EUC-KR", 51949 },
	{ "HZ-GB-2312", 52936 }, { "GB18030", 54936 }, { "X-ISCII-DE", 57002 }, { "X-ISCII-BE", 57003 },
	{ "X-ISCII-TA", 57004 }, { "X-ISCII-TE", 57005 }, { "X-ISCII-AS", 57006 },
	{ "X-ISCII-OR", 57007 }, { "X-ISCII-KA", 57008 }, { "X-ISCII-MA", 57009 },
	{ "X-ISCII-GU", 57010 }, { "X-ISCII-PA", 57011 }, { "UTF-7", 65000 }, { "UTF-8", 65001 },
};

// One language identifier split into its two parts, with the locale name it stands for. Rows of
// one language share the primary number and differ in the sublanguage.
struct LocaleRow {
	const char *name;
	uint16_t primary;
	uint16_t sublanguage; // 0: the language's neutral row
};

const LocaleRow locale_rows[] = {
	{ "ar", 1, 0 }, { "ar_AE", 1, 14 }, { "ar_BH", 1, 15 }, { "ar_DZ", 1, 5 }, { "ar_EG", 1, 3 },
	{ "ar_IQ", 1, 2 }, { "ar_JO", 1, 11 }, { "ar_KW", 1, 13 }, { "ar_LB", 1, 12 }, { "ar_LY", 1, 4 },
	{ "ar_MA", 1, 6 }, { "ar_OM", 1, 8 }, { "ar_QA", 1, 16 }, { "ar_SA", 1, 1 }, { "ar_SY", 1, 10 },
	{ "ar_TN", 1, 7 }, { "ar_YE", 1, 9 }, { "be", 35, 0 }, { "be_BY", 35, 1 }, { "bg", 2, 0 },
	{ "bg_BG", 2, 1 }, { "ca", 3, 0 }, { "ca_ES", 3, 1 }, { "cs", 5, 0 }, { "cs_CZ", 5, 1 },
	{ "da", 6, 0 }, { "da_DK", 6, 1 }, { "de", 7, 0 }, { "de_AT", 7, 3 }, { "de_CH", 7, 2 },
	{ "de_DE", 7, 1 }, { "de_LU", 7, 4 }, { "el", 8, 0 }, { "el_GR", 8, 1 }, { "en", 9, 0 },
	{ "en_AU", 9, 3 }, { "en_CA", 9, 4 }, { "en_GB", 9, 2 }, { "en_IN", 9, 16 }, { "en_NZ", 9, 5 },
	{ "en_PH", 9, 13 }, { "en_SG", 9, 18 }, { "en_US", 9, 1 }, { "en_ZA", 9, 7 }, { "es", 10, 0 },
	{ "es_AR", 10, 11 }, { "es_BO", 10, 16 }, { "es_CL", 10, 13 }, { "es_CO", 10, 9 },
	{ "es_CR", 10, 5 }, { "es_DO", 10, 7 }, { "es_EC", 10, 12 }, { "es_ES", 10, 1 },
	{ "es_GT", 10, 4 }, { "es_HN", 10, 18 }, { "es_MX", 10, 2 }, { "es_NI", 10, 19 },
	{ "es_PA", 10, 6 }, { "es_PE", 10, 10 }, { "es_PR", 10, 20 }, { "es_PY", 10, 15 },
	{ "es_SV", 10, 17 }, { "es_US", 10, 21 }, { "es_UY", 10, 14 }, { "es_VE", 10, 8 },
	{ "et", 37, 0 }, { "et_EE", 37, 1 }, { "fi", 11, 0 }, { "fi_FI", 11, 1 }, { "fr", 12, 0 },
	{ "fr_BE", 12, 2 }, { "fr_CA", 12, 3 }, { "fr_CH", 12, 4 }, { "fr_FR", 12, 1 },
	{ "fr_LU", 12, 5 }, { "ga", 60, 0 }, { "ga_IE", 60, 2 }, { "hi", 57, 0 }, { "hi_IN", 57, 1 },
	{ "hr", 26, 0 }, { "hr_HR", 26, 1 }, { "hu", 14, 0 }, { "hu_HU", 14, 1 }, { "in", 33, 0 },
	{ "in_ID", 33, 1 }, { "is", 15, 0 }, { "is_IS", 15, 1 }, { "it", 16, 0 }, { "it_CH", 16, 2 },
	{ "it_IT", 16, 1 }, { "iw", 13, 0 }, { "iw_IL", 13, 1 }, { "ja", 17, 0 }, { "ja_JP", 17, 1 },
	{ "ko", 18, 0 }, { "ko_KR", 18, 1 }, { "lt", 39, 0 }, { "lv", 38, 0 }, { "lv_LV", 38, 1 },
	{ "mk", 47, 0 }, { "mk_MK", 47, 1 }, { "ms", 62, 0 }, { "ms_MY", 62, 1 }, { "mt", 58, 0 },
	{ "mt_MT", 58, 1 }, { "nl", 19, 0 }, { "nl_BE", 19, 2 }, { "nl_NL", 19, 1 }, { "no", 20, 0 },
	{ "no_NO", 20, 1 }, { "no_NO_NY", 20, 2 }, { "pl", 21, 0 }, { "pl_PL", 21, 1 }, { "pt", 22, 0 },
	{ "pt_BR", 22, 1 }, { "pt_PT", 22, 2 }, { "ro", 24, 0 }, { "ro_RO", 24, 1 }, { "ru", 25, 0 },
	{ "ru_RU", 25, 1 }, { "sk", 27, 0 }, { "sk_SK", 27, 1 }, { "sl", 36, 0 }, { "sl_SI", 36, 1 },
	{ "sq", 28, 0 }, { "sq_AL", 28, 1 }, { "sv", 29, 0 }, { "sv_SE", 29, 1 }, { "th", 30, 0 },
	{ "th_TH", 30, 1 }, { "tr", 31, 0 }, { "tr_TR", 31, 1 }, { "uk", 34, 0 }, { "uk_UA", 34, 1 },
	{ "vi", 42, 0 }, { "vi_VN", 42, 1 }, { "zh", 4, 0 }, { "zh_CN", 4, 2 }, { "zh_HK", 4, 3 },
	{ "zh_SG", 4, 4 }, { "zh_TW", 4, 1 },
};

} // namespace

// Later rows overwrite earlier ones, so EUC-JP ends as 51932, not 20932, and ISO-2022-JP as 50222.
// Sorting the rows another way could change these results. Entries already in the map under other
// names stay.
void fill_code_page_table(HashMap<String, int32_t> &p_table) {
	for (const CodePageRow &row : code_page_rows) {
		p_table[String(row.name)] = row.code_page;
	}
}

// The low 10 bits hold the primary language and the high 6 the sublanguage: 0x0C07 splits into 7
// and 3 and gives de_AT. Without an exact row the language's neutral name is used, so 0x0427 (39
// and 1) gives lt; an unlisted primary language gives en.
String locale_for_language_id(uint16_t p_language_id) {
	const uint16_t primary = p_language_id & 0x3ff;
	const uint16_t sublanguage = p_language_id >> 10;
	const char *neutral = nullptr;
	for (const LocaleRow &row : locale_rows) {
		if (row.primary != primary) {
			continue;
		}
		// Only remembered here, because a row with the exact region may still follow. When the
		// identifier itself has sublanguage 0, the next test returns this same row at once.
		if (row.sublanguage == 0) {
			neutral = row.name;
		}
		if (row.sublanguage == sublanguage) {
			return String(row.name).replace("-", "_");
		}
	}
	return neutral ? String(neutral).replace("-", "_") : String("en");
}

// Client and server systems share major version 10, so the build number and the server flag
// together pick the name. The build is appended in every case, also after Unknown: a server with
// build 20348 gives "Server 2022 (build 20348)".
String windows_version_alias(uint32_t p_major, uint32_t p_build, bool p_server) {
	const char *alias;
	// The thresholds run from high to low, so this test has to come before the one for 20348,
	// which would also accept a server build of 26100. A client with that build fails here and
	// becomes 11 further down.
	if (p_server && p_major == 10 && p_build >= 26100) {
		alias = "Server 2025";
	} else if (p_major != 10) {
		alias = "Unknown";
	} else if (p_build >= 20348) {
		alias = p_server ? "Server 2022" : "11";
	} else if (!p_server) {
		alias = "10";
	} else if (p_build >= 17763) {
		alias = "Server 2019";
	} else {
		alias = "Server 2016";
	}
	return String(alias) + " (build " + String::num_int64(p_build) + ")";
}

// Line breaks are removed wherever they stand, not just at the end, and no space takes their
// place. Code 5 with "Access is denied.\r\n" gives "Error 5: Access is denied."
String compose_system_error_text(uint32_t p_code, const String &p_message) {
	return "Error " + String::num_uint64(p_code) + ": " + p_message.replace("\r", "").replace("\n", "");
}

// Reads little-endian UTF-16 byte by byte, so the buffer needs no alignment. The text ends at the
// first zero unit or at the end of the data, whichever comes first, so a value stored without a
// terminator works too. An odd last byte is ignored.
String decode_registry_string(const uint8_t *p_bytes, size_t p_size) {
	const size_t units = p_size / 2;
	String text;
	for (size_t i = 0; i < units; i++) {
		const char16_t unit = char16_t(p_bytes[2 * i] | (p_bytes[2 * i + 1] << 8));
		if (unit == 0) {
			break;
		}
		// Surrogate pairs are joined; a lone surrogate stands for itself as the system would show it.
		if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < units) {
			const char16_t low = char16_t(p_bytes[2 * i + 2] | (p_bytes[2 * i + 3] << 8));
			if (low >= 0xdc00 && low < 0xe000) {
				// Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
				// 0x1F600.
				text += String::chr(0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(low) - 0xdc00));
				// Skips the low half, which the loop would otherwise read again as a lone
				// surrogate.
				i++;
				continue;
			}
		}
		text += String::chr(unit);
	}
	return text;
}

// Prefers the product name, then the board name. Both may hold a maker's unfilled placeholder
// text, which counts as empty whatever its letter case. The result is never empty.
String choose_model_name(const String &p_product, const String &p_board) {
	if (!p_product.is_empty() && p_product.to_lower() != "system product name") {
		return p_product;
	}
	if (!p_board.is_empty() && p_board.to_lower() != "base board product") {
		return p_board;
	}
	return "GenericDevice";
}

// The value is a list such as "SwapEffectUpgradeEnable=1;GpuPreference=1;". Whole settings are
// compared, so GpuPreference=10 does not match; letter case and spaces count.
bool gpu_preference_is_power_saving(const String &p_value) {
	const Vector<String> settings = p_value.split(";");
	for (const String &setting : settings) {
		if (setting == "GpuPreference=1") {
			return true;
		}
	}
	return false;
}

// Backslashes are doubled before quotes are escaped. In the other order the backslash added for a
// quote would be doubled as well, and the quote would end the literal early. The result includes
// its surrounding quotes.
String wql_string_literal(const String &p_text) {
	return "\"" + p_text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

String stdin_bytes_to_text(const uint8_t *p_bytes, size_t p_count) {
	String text;
	if (p_count > 0) {
		text.append_utf8((const char *)p_bytes, int(MIN(p_count, size_t(INT32_MAX))));
	}
	// Line ends are unified first; stripping first would leave the \r of a final \r\n behind. All
	// trailing line feeds go, so "a\r\n\r\n" becomes "a", while those inside the text stay.
	return text.replace("\r\n", "\n").rstrip("\n");
}

// Matches without regard to letter case, so Serif gives Times New Roman. A name that is not
// generic comes back exactly as passed, not in lower case.
String resolve_generic_font_family(const String &p_name) {
	static const char *const generic[][2] = {
		{ "sans-serif", "Arial" }, { "serif", "Times New Roman" }, { "monospace", "Courier New" }, { "cursive", "Comic Sans MS" }, { "fantasy", "Gabriola" }
	};
	const String lower = p_name.to_lower();
	for (const auto &row : generic) {
		if (lower == row[0]) {
			return row[1];
		}
	}
	return p_name;
}

// Rounds to a named DirectWrite weight. Each pair is an exclusive upper limit and its result, in
// rising order, so the first hit decides: 400 passes 375, stops at 450 and gives 400, while 325
// already gives 350. From 925 up the result is 950.
int to_directwrite_weight(int p_weight) {
	static const int limits[][2] = { { 150, 100 }, { 250, 200 }, { 325, 300 }, { 375, 350 }, { 450, 400 }, { 550, 500 }, { 650, 600 }, { 750, 700 }, { 850, 800 }, { 925, 900 } };
	for (const auto &row : limits) {
		if (p_weight < row[0]) {
			return row[1];
		}
	}
	return 950;
}

// Maps a width, where 100 is normal, to the DirectWrite stretch classes 1 to 9. The class is the
// position of the first limit above the value, plus one: 100 is below 106 at index 4 and gives 5,
// the normal class.
int to_directwrite_stretch(int p_stretch) {
	static const int limits[] = { 56, 69, 81, 93, 106, 137, 144, 162 };
	// The bound has to equal the number of limits, and the return after the loop is the class one
	// past it.
	for (int i = 0; i < 8; i++) {
		if (p_stretch < limits[i]) {
			return i + 1;
		}
	}
	return 9;
}
