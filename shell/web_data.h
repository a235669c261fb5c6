// The browser core's web-data store: made empty when the engine is set up,
// unlocked with the text of the preference WebDataKey, offered to the
// native form controls for their suggestion lists, and taken down before
// the engine.
//
// Does not (yet): read or write the web-data file or install the storage
// digest and value callbacks; until they land the store starts empty each
// run and stays locked (nothing in it is enciphered then).
#pragma once

struct WebDataStore;

// 1 when the store is made (and, when possible, unlocked); the form
// controls then read it.
int Shell_StartWebData();
void Shell_EndWebData();
// The store, or null outside Start and End.
WebDataStore* Shell_GetWebDataStore();
