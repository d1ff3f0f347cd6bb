// Registration of the web host classes in the "Platforms" start-up stage, and their removal.
#pragma once

void register_web_api();
void unregister_web_api();
