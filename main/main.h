// Start-up, the main-loop iteration and shutdown of the engine.
// Today only the version texts; start-up grows here.
#pragma once

class Main {
public:
	// "Zunar Engine v<version>": the line that --version prints.
	static const char *get_full_version_string();
};
