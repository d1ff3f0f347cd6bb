// OS_Windows: installed fonts through DirectWrite: the family list, the file of the best match
// for a family, weight, stretch and slant, and the files the system falls back to for a text.
// Nothing is cached: every call walks the DirectWrite objects the OS object created.

#include "platform/windows/os_windows.h"

#include "core/templates/hash_set.h"
#include "core/templates/vector.h"
#include "platform/windows/windows_system_tables.h"

#include "platform/windows/win32_headers.h"
#include <dwrite_2.h>

#include <atomic>

namespace {

// Holds one COM reference, or none, and releases it when destroyed or reassigned, so that every
// return path releases what a call fetched.
template <typename T>
class ComAutoreleaseRef {
	// Must stay the only data member, and the class without virtual methods: font_file_paths
	// passes a vector of these objects to DirectWrite as a plain array of interface pointers.
	T *reference = nullptr;

public:
	// The pointer is borrowed: no reference is added, so it is valid only while this object still
	// holds it.
	T *get() const { return reference; }
	T *operator->() const { return reference; }
	// Stands in for the out-parameter of COM calls. The held reference is released first, because
	// the callee overwrites the pointer without looking at it; taking the address of a filled
	// object therefore empties it.
	T **operator&() {
		reset();
		return &reference;
	}
	void reset() {
		if (reference) {
			reference->Release();
			reference = nullptr;
		}
	}
	bool is_null() const { return reference == nullptr; }
	ComAutoreleaseRef() = default;
	ComAutoreleaseRef(const ComAutoreleaseRef &p_other) :
			reference(p_other.reference) {
		// Both copies release on destruction, so each needs a reference of its own.
		if (reference) {
			reference->AddRef();
		}
	}
	ComAutoreleaseRef &operator=(const ComAutoreleaseRef &p_other) {
		// On self-assignment, reset would drop the reference and null the very pointer about to be
		// copied.
		if (this != &p_other) {
			reset();
			reference = p_other.reference;
			if (reference) {
				reference->AddRef();
			}
		}
		return *this;
	}
	~ComAutoreleaseRef() { reset(); }
};

// The text handed to the system font fallback: one paragraph, one locale, one number
// substitution (borrowed: its creator releases it).
class FallbackTextAnalysisSource : public IDWriteTextAnalysisSource {
	// Starts at one, the reference of whoever calls new; that creator gives it up with Release,
	// not delete.
	std::atomic<LONG> reference_count{ 1 };
	bool rtl = false;
	// The pointers given out by the methods below point into these two strings, so they must not
	// change while DirectWrite is using the object.
	Char16String text;
	Char16String locale;
	IDWriteNumberSubstitution *number_substitution = nullptr;

	UINT32 text_length() const { return UINT32(text.length()); }

public:
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID p_id, void **r_object) override {
		if (IsEqualIID(p_id, __uuidof(IUnknown)) || IsEqualIID(p_id, __uuidof(IDWriteTextAnalysisSource))) {
			// By COM convention the pointer handed out carries its own reference, which the caller
			// releases.
			AddRef();
			*r_object = this;
			return S_OK;
		}
		*r_object = nullptr;
		return E_NOINTERFACE;
	}
	ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++reference_count); }
	ULONG STDMETHODCALLTYPE Release() override {
		// Kept in a local because the member is gone once the object has deleted itself.
		const LONG count = --reference_count;
		if (count == 0) {
			delete this;
		}
		return ULONG(count);
	}
	HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 p_position, const WCHAR **r_text, UINT32 *r_length) override {
		// Positions and lengths count UTF-16 units, so a surrogate pair takes two. With a text of
		// 5 units, position 2 yields a pointer to the third unit and length 3; position 5 yields
		// null and 0, which tells DirectWrite that the text has ended.
		if (text_length() == 0 || p_position >= text_length()) {
			*r_text = nullptr;
			*r_length = 0;
		} else {
			*r_text = (const WCHAR *)text.get_data() + p_position;
			*r_length = text_length() - p_position;
		}
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 p_position, const WCHAR **r_text, UINT32 *r_length) override {
		// The block before a position runs from the start of the text: position 2 of 5 gives the
		// start and length 2. Nothing precedes position 0, and a position at or past the end is
		// answered with null and 0 as well.
		if (p_position == 0 || text_length() == 0 || p_position >= text_length()) {
			*r_text = nullptr;
			*r_length = 0;
		} else {
			*r_text = (const WCHAR *)text.get_data();
			*r_length = p_position;
		}
		return S_OK;
	}
	DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
		return rtl ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
	}
	HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 p_position, UINT32 *r_length, const WCHAR **r_locale) override {
		*r_locale = locale.length() > 0 ? (const WCHAR *)locale.get_data() : L"";
		*r_length = p_position < text_length() ? text_length() - p_position : 0;
		return S_OK;
	}
	HRESULT STDMETHODCALLTYPE GetNumberSubstitution(UINT32 p_position, UINT32 *r_length, IDWriteNumberSubstitution **r_substitution) override {
		*r_substitution = number_substitution;
		*r_length = p_position < text_length() ? text_length() - p_position : 0;
		return S_OK;
	}

	FallbackTextAnalysisSource(bool p_rtl, const Char16String &p_text, const Char16String &p_locale, IDWriteNumberSubstitution *p_number_substitution) :
			rtl(p_rtl), text(p_text), locale(p_locale), number_substitution(p_number_substitution) {}
	virtual ~FallbackTextAnalysisSource() = default;
};

// The local files of a font, with forward slashes and the letter case stored on disk.
Vector<String> font_file_paths(IDWriteFont *p_font, bool p_first_only) {
	Vector<String> paths;
	ComAutoreleaseRef<IDWriteFontFace> face;
	if (FAILED(p_font->CreateFontFace(&face)) || face.is_null()) {
		return paths;
	}
	// The first GetFiles call, without an array, only asks for the number of files; the second one
	// fills the array sized from it.
	UINT32 count = 0;
	if (FAILED(face->GetFiles(&count, nullptr))) {
		return paths;
	}
	Vector<ComAutoreleaseRef<IDWriteFontFile>> files;
	files.resize(count);
	// The zero test has to come first, since element 0 of an empty vector must not be touched. The
	// callee writes one counted pointer into each element, and the vector releases them all on
	// return.
	if (count == 0 || FAILED(face->GetFiles(&count, &files.write[0]))) {
		return paths;
	}
	for (UINT32 i = 0; i < count && i < UINT32(files.size()); i++) {
		const ComAutoreleaseRef<IDWriteFontFile> &file = files[i];
		if (file.is_null()) {
			continue;
		}
		ComAutoreleaseRef<IDWriteFontFileLoader> loader;
		if (FAILED(file->GetLoader(&loader)) || loader.is_null()) {
			continue;
		}
		ComAutoreleaseRef<IDWriteLocalFontFileLoader> local_loader;
		// Only the local loader can turn a reference key into a path. A file served by another
		// kind of loader has no path to report and is skipped, leaving the remaining files to be
		// tried.
		if (FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), (void **)&local_loader)) || local_loader.is_null()) {
			continue;
		}
		// The key belongs to the font file object and is used only while that object is held by
		// the vector.
		const void *key = nullptr;
		UINT32 key_size = 0;
		if (FAILED(file->GetReferenceKey(&key, &key_size))) {
			continue;
		}
		Vector<WCHAR> buffer;
		buffer.resize(32767);
		if (FAILED(local_loader->GetFilePathFromKey(key, key_size, buffer.ptrw(), 32767))) {
			continue;
		}
		// Guarantees a terminator in the last element, as the parse and the file search below both
		// read up to the first null.
		buffer.write[32766] = 0;
		String path = String::parse_utf16((const char16_t *)buffer.ptr()).replace("\\", "/");
		WIN32_FIND_DATAW found;
		// Searching for the exact path returns the directory entry with its stored spelling. Only
		// the file name is replaced: for C:/WINDOWS/FONTS/ARIAL.TTF stored as arial.ttf the result
		// is C:/WINDOWS/FONTS/arial.ttf. If the search fails, the loader's path is kept.
		HANDLE search = FindFirstFileW(buffer.ptr(), &found);
		if (search != INVALID_HANDLE_VALUE) {
			const String name = String::parse_utf16((const char16_t *)found.cFileName);
			if (!name.is_empty()) {
				path = path.get_base_dir().path_join(name);
			}
			FindClose(search);
		}
		paths.push_back(path);
		// Reached only after a path was added, so the first file that has a path counts, not
		// simply the first file.
		if (p_first_only) {
			break;
		}
	}
	return paths;
}

// Languages written right to left (the text server offers no such query yet).
bool is_right_to_left_locale(const String &p_locale) {
	static const char *const languages[] = { "ar", "dv", "fa", "he", "iw", "ku", "ps", "sd", "ug", "ur", "yi" };
	// Reduces the locale to its language, accepting either separator: "ar-EG" becomes "ar_EG",
	// then "ar". An empty or unlisted language counts as left to right.
	const String language = p_locale.replace("-", "_").get_slice("_", 0).to_lower();
	for (const char *rtl : languages) {
		if (language == rtl) {
			return true;
		}
	}
	return false;
}

} // namespace

// Lists families by their en-us name, each once, in the order of the collection. A family that
// fails at some step is skipped and the others are still listed.
Vector<String> OS_Windows::get_system_fonts() const {
	if (!system_fonts_ready) {
		return Vector<String>();
	}
	// The set answers whether a name was seen; the vector keeps the order, which the set is not
	// relied on for.
	HashSet<String> names;
	Vector<String> ordered;
	const UINT32 family_count = system_font_collection->GetFontFamilyCount();
	for (UINT32 i = 0; i < family_count; i++) {
		ComAutoreleaseRef<IDWriteFontFamily> family;
		HRESULT result = system_font_collection->GetFontFamily(i, &family);
		CHECK_CONTINUE(FAILED(result) || family.is_null());
		ComAutoreleaseRef<IDWriteLocalizedStrings> family_names;
		result = family->GetFamilyNames(&family_names);
		CHECK_CONTINUE(FAILED(result) || family_names.is_null());
		UINT32 index = 0;
		BOOL exists = FALSE;
		result = family_names->FindLocaleName(L"en-us", &index, &exists);
		CHECK_CONTINUE(FAILED(result));
		UINT32 length = 0;
		result = family_names->GetStringLength(index, &length);
		CHECK_CONTINUE(FAILED(result));
		Vector<WCHAR> name;
		// GetStringLength leaves out the terminator, while GetString needs room for it, hence the
		// extra element; the parse below takes the length without it.
		name.resize(length + 1);
		result = family_names->GetString(index, name.ptrw(), length + 1);
		CHECK_CONTINUE(FAILED(result));
		const String family_name = String::parse_utf16((const char16_t *)name.ptr(), int(length));
		if (!names.has(family_name)) {
			names.insert(family_name);
			ordered.push_back(family_name);
		}
	}
	return ordered;
}

// Goes from family name to family, to the closest font in it, to that font's file. The result is
// empty when the family is not installed or no file has a local path.
String OS_Windows::get_system_font_path(const String &p_font_name, int p_weight, int p_stretch, bool p_italic) const {
	if (!system_fonts_ready) {
		return String();
	}
	const String name = resolve_generic_font_family(p_font_name);
	UINT32 index = 0;
	BOOL exists = FALSE;
	// A missing family is reported through exists, not as a failed call, so both are tested before
	// index is used. The temporary UTF-16 string lives until the end of the full expression, long
	// enough for the call.
	if (FAILED(system_font_collection->FindFamilyName((const WCHAR *)name.utf16().get_data(), &index, &exists)) || !exists) {
		return String();
	}
	ComAutoreleaseRef<IDWriteFontFamily> family;
	if (FAILED(system_font_collection->GetFontFamily(index, &family)) || family.is_null()) {
		return String();
	}
	ComAutoreleaseRef<IDWriteFont> font;
	// Picks the nearest font the family has, not an exact one: asking for bold in a family with
	// only a regular weight still yields a file.
	if (FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT(to_directwrite_weight(p_weight)), DWRITE_FONT_STRETCH(to_directwrite_stretch(p_stretch)),
				p_italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, &font)) ||
			font.is_null()) {
		return String();
	}
	const Vector<String> paths = font_file_paths(font.get(), true);
	return paths.is_empty() ? String() : paths[0];
}

// Asks the system fallback which font it would use for the text, with the named family as the
// preferred one, and returns all local files of that font.
Vector<String> OS_Windows::get_system_font_path_for_text(const String &p_font_name, const String &p_text, const String &p_locale, const String &p_script, int p_weight, int p_stretch, bool p_italic) const {
	(void)p_script;
	if (!font_fallback_ready) {
		return Vector<String>();
	}
	const String name = resolve_generic_font_family(p_font_name);
	const Char16String text = p_text.utf16();
	const Char16String locale = p_locale.utf16();
	ComAutoreleaseRef<IDWriteNumberSubstitution> number_substitution;
	// Substitution method none leaves the digits of the text as they are, and true ignores the
	// user's own digit settings.
	const HRESULT result = directwrite_factory->CreateNumberSubstitution(DWRITE_NUMBER_SUBSTITUTION_METHOD_NONE, (const WCHAR *)locale.get_data(), true, &number_substitution);
	CHECK_FAIL_V(FAILED(result) || number_substitution.is_null(), Vector<String>());

	// The source keeps only a plain pointer to the number substitution, so number_substitution
	// must outlive it; it does, being released when this method returns.
	FallbackTextAnalysisSource *source = new FallbackTextAnalysisSource(is_right_to_left_locale(p_locale), text, locale, number_substitution.get());
	UINT32 mapped_length = 0;
	FLOAT scale = 0;
	ComAutoreleaseRef<IDWriteFont> font;
	// One call covers just the leading run that a single font can show, with its length in
	// mapped_length. It is not repeated for the rest, so a text mixing scripts gets the font of
	// its beginning.
	const HRESULT mapped = font_fallback->MapCharacters(source, 0, UINT32(text.length()), system_font_collection, (const WCHAR *)name.utf16().get_data(),
			DWRITE_FONT_WEIGHT(to_directwrite_weight(p_weight)), p_italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
			DWRITE_FONT_STRETCH(to_directwrite_stretch(p_stretch)), &mapped_length, &font, &scale);
	// Gives up the creator's reference before the result is tested, so the failure path frees the
	// source too.
	source->Release();
	// The call can succeed without finding a font, which leaves font null and must be tested
	// separately.
	if (FAILED(mapped) || font.is_null()) {
		return Vector<String>();
	}
	return font_file_paths(font.get(), false);
}
