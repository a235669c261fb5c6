// The client side of the SSL 3.0 and TLS 1.0 handshakes as one resumable
// state machine: each call of Ssl_HandshakeStep does the work of the
// connection's state and answers -2 (call again), 0 (established) or a
// failure code of ssl_conn.h.
//
// Does not: block, speak any key exchange but RSA, fragment a handshake
// message over several records, or run the SSL 2.0 states 32-51 itself (it
// hands them to ssl2_handshake.h).
//
// Does: full handshakes and session resumption; the user's trust decision
// through the server-certificate callback, refusing a certificate with
// problems when no callback is installed; a temporary RSA key only for an
// export suite; a client certificate only when the client-certificate
// callback chose one; secure renegotiation (the empty renegotiation_info
// signal in the first hello, the Finished contents in a renegotiation's
// hello, and the server's matching answer required); alerts through the
// version's sender.
#pragma once

#include <cstdint>

struct CertList;
struct SslConnection;

int32_t Ssl_HandshakeStep(SslConnection* connection);
// 0 with the next handshake message at read_base + read_pos (type byte,
// 3-byte length; message_length holds the body length), or with a
// change_cipher_spec record in state 27 (record_type 20); else a failure.
int32_t Ssl_ReadHandshakeMessage(SslConnection* connection);
int32_t Ssl_SendAlertSsl3(SslConnection* connection, int32_t alert, int32_t code);
int32_t Ssl_SendAlertTls(SslConnection* connection, int32_t alert, int32_t code);
uint32_t Ssl_VerifyPeerChain(SslConnection* connection, CertList* chain);
int32_t Ssl_SignWithClientKey(SslConnection* connection, CertList* chain, const uint8_t* bytes,
                              int32_t length, uint8_t* out, int32_t* out_length);
void Ssl_ResetHandshake(SslConnection* connection);
// Builds the CertificateVerify message around a signature; 0 or a failure.
int32_t Ssl_PutCertificateVerify(SslConnection* connection, const uint8_t* signature,
                                 int32_t length);
