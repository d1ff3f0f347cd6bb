// The script interfaces of the other platforms (their stub classes), registered in the
// "Platforms" stage of start-up and removed at shutdown.
#include "platform/android/api/api.h"
#include "platform/web/api/api.h"

void register_platform_apis() {
	register_android_api();
	register_web_api();
}

void unregister_platform_apis() {
	unregister_web_api();
	unregister_android_api();
}
