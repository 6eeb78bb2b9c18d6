// A stand-in for the store's client library with every entry point the glue resolves but the optional
// SteamAPI_UnregisterCallResult: enough for the product's back end to load it. Nothing here is ever called.
extern "C" {
__attribute__((visibility("default"))) bool SteamAPI_Init() { return false; }
__attribute__((visibility("default"))) bool SteamAPI_InitSafe() { return false; }
__attribute__((visibility("default"))) void* SteamClient() { return nullptr; }
__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {}
__attribute__((visibility("default"))) void SteamAPI_Shutdown() {}
__attribute__((visibility("default"))) int SteamAPI_GetHSteamUser() { return 0; }
__attribute__((visibility("default"))) int SteamAPI_GetHSteamPipe() { return 0; }
__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(void*, int) {}
__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(void*) {}
__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(void*, unsigned long long) {}
}
