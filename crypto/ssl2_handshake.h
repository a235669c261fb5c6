// The client side of the SSL 2.0 handshake: states 32-51 of the connection's
// handshake, run when SSL 2.0 is the only version enabled or when a server
// answers the compatible hello in SSL 2.0 (SSL 2.0 is off by default).
//
// Does not: send a client certificate the host's client-certificate
// callback did not choose (without a choice the server hears
// NO-CERTIFICATE-ERROR), or send records longer than 16383 bytes
// (application data goes at most 16360 bytes a record).
//
// Does: CLIENT-HELLO with the configured kinds and a cached session id,
// SERVER-HELLO checks, the server certificate verified and refused when it
// has problems nobody was asked about, the master key with its clear and
// RSA-encrypted parts, SERVER-VERIFY against the challenge, session-id hits
// from the cache, a client certificate signed for the server, ERROR
// messages both ways, and received records of any SSL 2.0 length (the read
// buffer grows to hold them).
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
// The connection's alert sender under SSL 2.0: certificate alerts (42-46)
// send BAD-CERTIFICATE with `code`; any other records `code` as the failure.
int32_t Ssl2_AlertSender(SslConnection* connection, int32_t alert, int32_t code);

// The signature of a CLIENT-CERTIFICATE that waited for an outside signer:
// appended with its length; the handshake goes on with sending it. 0, or the
// failure recorded (-104 when it does not fit).
int32_t Ssl2_PutResponse(SslConnection* connection, const uint8_t* signature, int32_t length);

// Established connections: application data in and out, and the idle probe
// (a one-byte receive: -2 and -3 as they come, -9 closed, -1 otherwise).
// Reading answers the bytes copied or a failure (-2 while incomplete);
// writing answers the bytes taken, or -2 while the record is still going out
// (call again with the same data).
int32_t Ssl2_ReadData(SslConnection* connection, uint8_t* buffer, int32_t size);
int32_t Ssl2_WriteData(SslConnection* connection, const uint8_t* data, int32_t length);
int32_t Ssl2_ProbeIdle(SslConnection* connection);
