// Code libraries of the handset: a plug-in library is loaded by its device
// path and its entry points are found by their wide names. On this machine
// the libraries are shared objects (loaded with dlopen, symbols looked up
// with dlsym, closed with dlclose); the device path resolves as every file
// path does, inside the device root.
//
// Does not: run anything to read a library's version block (the plug-in
// host reads that from the file itself), or search any folder but the one
// named.
#pragma once

#include <cstdint>

using HMODULE = void*;

// The library at a device path, loaded (each load counts; FreeLibrary
// drops one); null with the last error set when the path does not resolve
// or the file is no library here.
HMODULE LoadLibraryW(const char16_t* path);
// An exported symbol of the library by its name; null when there is none.
void* GetProcAddressW(HMODULE module, const char16_t* name);
// Drops one load of the library: 1, or 0 for a null module.
int FreeLibrary(HMODULE module);

// The host path of a device file path, for code that must hand a file to a
// library of this machine (a plug-in reads its stream's file by that
// name); empty when the path does not resolve inside the device root.
#include <string>
std::string Dev_HostFilePath(const char16_t* path);
