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
