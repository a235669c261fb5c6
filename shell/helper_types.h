// The content types the shell hands to other applications: the media types
// of the platform's own player, registered with the engine when missing
// and handed over to the shell unless a document handler shows them.
#pragma once

#include <cstdint>

struct EngineInstance;
struct VocabularyRegistry;

// The media types handed to the host, as the shell declares them.
extern const char* const kShellHandoverTypes[6];

// Registers and hands over each of them: 1, or 0 out of memory.
int Shell_AddHandoverTypes(EngineInstance* engine);

// Without smart frame handling the page does not choose how its frames
// look: the HTML bindings (plain and restricted) find no attribute record
// for noresize, frameborder and scrolling of FRAME and for border and
// frameborder of FRAMESET, so those attributes have no effect. Other
// elements and lookups without an element keep every attribute. 1, or 0
// when a binding is missing or cannot be replaced.
int Shell_InstallFrameAttributeFilters(VocabularyRegistry* registry);

struct ContentTypeResolver;

// The player's clips by their address: "video/x-ms-wmv" with the extension
// "wmv" under the shell's own id, handed over to the shell.
constexpr int32_t kShellClipType = 10001;
// Registers and hands over the clip type: 1, or 0.
int Shell_AddClipType(EngineInstance* engine);
// The engine's content-type decision, except that an address whose path
// ends in an extension of the clip type is a clip whatever the server
// calls it (a clip is never shown by the engine, so nothing is raised to a
// page by this).
int32_t Shell_DecideContentType(ContentTypeResolver* resolver, int final);
// The engine's charset detection within a script group, except that a
// charset the server names in Content-Type is taken as it stands (sure of
// it: the server said so).
int32_t Shell_DetectCharset(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t length,
                            int enough, int32_t* out_confidence);

// The types the browser does not show, handed over to the shell at
// start-up: every type without a handler, then the built-in ids of style
// sheets, scripts, media, archives and documents of other programs, then
// "application/x-pkcs-12" (registered when missing). A type that already
// has a handler of its own (a document handler, or the download manager's
// archives) keeps it. 1, or 0 out of memory.
int Shell_AddShellContentTypes(EngineInstance* engine);
