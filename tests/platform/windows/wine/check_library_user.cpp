// A library that needs another one (zunar_check_base.dll) from its own folder: it loads only
// where that folder is searched.
extern "C" __declspec(dllimport) int zunar_check_answer();

extern "C" __declspec(dllexport) int zunar_check_twice() {
	return 2 * zunar_check_answer();
}
