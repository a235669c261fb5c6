// The client side of the SSL 2.0 handshake: states 32-51 of the connection's
// handshake, run when SSL 2.0 is the only version enabled (it is off by
// default).
//
// Does not: answer a server that switches to SSL 2.0 after the compatible
// hello, send a client certificate (a REQUEST-CERTIFICATE is answered with
// NO-CERTIFICATE-ERROR), or carry application data.
//
// Does: CLIENT-HELLO with the configured kinds and a cached session id,
// SERVER-HELLO checks, the server certificate verified and refused when it
// has problems nobody was asked about, the master key with its clear and
// RSA-encrypted parts, SERVER-VERIFY against the challenge, session-id hits
// from the cache, and ERROR messages both ways.
#pragma once

#include <cstdint>

struct SslConnection;

// One step of states 32-51: -2 call again, or a failure code of ssl_conn.h;
// at SERVER-FINISHED the connection moves to state 52.
int32_t Ssl2_HandshakeStep(SslConnection* connection);
// The SSL 2.0 error sender: errors 1, 4 and 6 forget the session, are sent
// and end the handshake with `code`; error 2 keeps it and the handshake goes
// on in the resume state; any other gives -1 at once.
int32_t Ssl2_SendError(SslConnection* connection, int32_t error, int32_t code);
