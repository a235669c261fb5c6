// The browser core's web-data store: read from the web-data file when the
// engine is set up, given the storage digest and value callbacks, unlocked
// with the text of the preference WebDataKey, offered to the native form
// controls for their suggestion lists, and written back to the file and
// taken down before the engine.
#pragma once

struct WebDataStore;

// 1 when the store is made (and, when possible, unlocked); the form
// controls then read it.
int Shell_StartWebData();
void Shell_EndWebData();
// The store, or null outside Start and End.
WebDataStore* Shell_GetWebDataStore();
