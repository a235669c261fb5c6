// What the host switches on in a made instance: the HTTP scheme handler's
// two asking options, the questions of the HTTP client that go to the host
// as messages (POST confirmation, doubtful server certificates, the choice
// of a client certificate), the character fallback used when engine text
// is written in a charset that lacks a character, and the fetch mode word.
//
// Does not: decide anything itself. Each question is posted as its engine
// message; the host's answer comes back through the default handling.
// Without an HTTP handler (a failed set-up step) the HTTP entries answer 0
// and change nothing.
#pragma once

#include <cstdint>

#include "engine/instance.h"

// The HTTP scheme handler's option word: bit 8 asks the host before a
// redirect is followed, bit 16 before a 401 or 407 is answered. 1 when set.
int Eng_SetHttpOption8(EngineInstance* instance);
int Eng_SetHttpOption16(EngineInstance* instance);

// A POST body the handler wants confirmed is posted as message type 6.
int Eng_EnablePostConfirm(EngineInstance* instance);
// A server certificate with problems is posted as message type 8.
int Eng_EnableServerCertPrompt(EngineInstance* instance);
// The choice among client certificates is posted as message type 9.
int Eng_EnableClientCertPrompt(EngineInstance* instance);
// Takes the two certificate questions back (before the instance ends).
void Eng_DisableCertPrompts(EngineInstance* instance);

// The character fallback (null: characters the target lacks are dropped).
void Eng_SetCharFallback(EngineInstance* instance, EngineCharFallbackFn fallback);
// Engine text (UTF-8) written in charset `to`: with dst, the bytes written;
// with dst null, exactly that number. A character the target lacks takes
// the fallback's bytes, or is dropped without one; an invalid sequence is
// dropped. Negative: a CS_ERR_* of the conversion.
int32_t Eng_EncodeText(const EngineInstance* instance, const uint8_t* text, int32_t length,
                       int32_t to, uint8_t* dst);

// The fetch mode word: online, or offline browsing (pages only from what
// is stored), or crawling.
enum : int32_t {
  ENG_FETCH_ONLINE = 1,
  ENG_FETCH_OFFLINE = 2,
  ENG_FETCH_CRAWLING = 4,
};
void Eng_SetFetchMode(EngineInstance* instance, int32_t mode);
int32_t Eng_GetFetchMode(const EngineInstance* instance);
