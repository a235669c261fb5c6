// The content types the shell hands to other applications: the media types
// of the platform's own player, registered with the engine when missing
// and handed over to the shell unless a document handler shows them.
#pragma once

#include <cstdint>

struct EngineInstance;

// The media types handed to the host, as the shell declares them.
extern const char* const kShellHandoverTypes[6];

// Registers and hands over each of them: 1, or 0 out of memory.
int Shell_AddHandoverTypes(EngineInstance* engine);
