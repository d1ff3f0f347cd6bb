// A library for the dynamic-library checks: one exported function with a known answer.
extern "C" __declspec(dllexport) int zunar_check_answer() {
	return 42;
}
