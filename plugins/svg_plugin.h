// The built-in SVG plug-in: registered like any plug-in for "image/svg+xml"
// (suffixes svg and svgz), it runs one SVG player per instance over a
// presentation of an SVG engine shared by the plug-in's instances, paints
// into the player's surface from its timer and copies the surface to the
// host on paint events. Keys become focus moves, pan, zoom, rotation,
// shortcut keys and activation; scripts reach twelve methods.
//
// Does not: read object parameters, pass pointer input to the drawing, or
// run scripts in it ("start", "pause" and "seek" do nothing).
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"
#include "plugins/plugin_host.h"
#include "svg/player.h"

struct FontServiceFuncs;

// The registry's copy of the descriptor: the private word holds the
// plug-in's globals; after it the text-drawing table and the image formats.
struct SvgPluginDescriptor {
  PluginDescriptor base;
  const FontServiceFuncs* text_funcs;
  ImageFormatTable formats;
};

// 1 registered, 0 not (nothing kept).
int Plg_RegisterSvgPlugin(PluginHost* host, const FontServiceFuncs* text_funcs);
int Plg_RegisterSvgPluginAs(PluginHost* host, const FontServiceFuncs* text_funcs,
                            const char* mime_types, const char* suffixes, const char* filter);

// What an instance holds: the player, then its NPP.
struct SvgPluginInstance;
SvgPlayer* Plg_SvgPlayerOf(NPP npp);
// The display format the player paints in: 27 for a 5-5-5 display (6 or
// 27), else the display's own.
int32_t Plg_SvgDisplayFormat(int32_t display);
// Points the display formats of decoded images (formats 1, 2, 14 and 15)
// at the family the player paints in for that display, so that an image
// is converted once, to the surface's own kind of pixel; other displays
// keep the table's defaults.
void Plg_SvgSetImageDisplayFormats(ImageFormatTable* table, int32_t display);
// The key a host key code becomes (see the file); 0 always.
int Plg_SvgKeyCommand(SvgPlayer* player, const SvgKeyEvent* event);
// One service cycle of the instance (its timer's callback).
void Plg_SvgService(NPP npp);
