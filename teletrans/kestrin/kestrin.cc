// kestrin.cc - the transmission files' encryption library, loaded at run
// time by the module as the installation's own library would be.
//
// Kestrin_CMSEnc(input, output, certificate): writes to |output| a CMS
// (PKCS #7) EnvelopedData of the bytes of |input|, in DER, the content
// encrypted with AES-256-CBC under a random key, that key encrypted to the
// RSA key of the recipient's certificate (PEM or DER). The certificate's
// dates are checked here, since CMS itself does not: -9 when it is not yet
// valid, -10 when it has expired. Other failures: -1 the certificate cannot
// be read, -2 the input cannot be read, -3 the encryption failed, -4 the
// output cannot be written. 0 on success. |output| is written only on
// success; the caller gives a name of its own and renames it.
//
// Only system headers here: the library stands alone, with no part of the
// module in it.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

X509* LireCertificat(const char* chemin) {
  BIO* b = BIO_new_file(chemin, "rb");
  if (!b) return nullptr;
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  if (!x) {
    (void)BIO_reset(b);
    x = d2i_X509_bio(b, nullptr);
  }
  BIO_free(b);
  return x;
}

}  // namespace

QV_EXPORT int Kestrin_CMSEnc(const char* entree, const char* sortie, const char* certificat) {
  if (!entree || !sortie || !certificat) return -3;
  X509* x = LireCertificat(certificat);
  if (!x) return -1;
  int code = 0;
  if (X509_cmp_current_time(X509_get0_notBefore(x)) > 0)
    code = -9;
  else if (X509_cmp_current_time(X509_get0_notAfter(x)) < 0)
    code = -10;
  if (code != 0) {
    X509_free(x);
    return code;
  }
  STACK_OF(X509)* destinataires = sk_X509_new_null();
  BIO* in = BIO_new_file(entree, "rb");
  CMS_ContentInfo* cms = nullptr;
  if (!destinataires || !sk_X509_push(destinataires, x)) {
    code = -3;
  } else if (!in) {
    code = -2;
  } else {
    x = nullptr;  // the stack owns it
    cms = CMS_encrypt(destinataires, in, EVP_aes_256_cbc(), CMS_BINARY);
    if (!cms) code = -3;
  }
  if (code == 0) {
    BIO* out = BIO_new_file(sortie, "wb");
    if (!out || i2d_CMS_bio(out, cms) != 1 || BIO_flush(out) != 1) code = -4;
    if (out) BIO_free(out);
    if (code != 0) std::remove(sortie);
  }
  CMS_ContentInfo_free(cms);
  BIO_free(in);
  sk_X509_pop_free(destinataires, X509_free);
  X509_free(x);
  return code;
}

// The interface version the module checks before use.
QV_EXPORT int Kestrin_Version() {
  return 1;
}
