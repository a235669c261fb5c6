// The built-in root certificates: constant records that the shell adds to
// the reference store (slot 0) at every start.
//
// Does not: add them itself, or carry authorities that no public source
// still publishes (crypto/roots/roots.txt lists every row and why one is
// missing).
//
// Does: keep each certificate's published DER bytes once, checked against
// its SHA-1 fingerprint when the table is generated and again by the tests.
#pragma once

#include "crypto/cert_store.h"

// Null-terminated.
extern const AddCertRecord* const X509_RootTable[];
