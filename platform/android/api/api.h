// Registration of the Android host classes in the "Platforms" start-up stage, and their removal.
#pragma once

void register_android_api();
void unregister_android_api();
