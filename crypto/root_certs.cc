// The built-in root certificate table.
#include "crypto/root_certs.h"

namespace {
#include "crypto/root_certs_data.inc"
}  // namespace

const AddCertRecord* const X509_RootTable[] = {LARK_ROOT_RECORDS, nullptr};
