// Test helper: a key and a self-signed certificate for 127.0.0.1, made at run time, for a TLS
// loopback server that the client trusts through its certificate's PEM text.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace exhibra::service::testing {

// Everything is made in the constructor, and each failure checked there throws, so a test stops
// early instead of running a server with half an identity. The members own the key and the
// certificate, so both are freed even when the constructor throws part way.
class TlsIdentity {
  public:
    TlsIdentity() {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        if (!key_ || !cert_)
            throw std::runtime_error("cannot make a test key");
        X509* cert = cert_.get();
        // The version field counts from zero: 2 means X.509 version 3, which the extensions added
        // below need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from one hour ago until 24 hours ahead, so a small difference between clocks does
        // not make it "not yet valid".
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name because the certificate is signed with its own key.
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key_.get());
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            if (extension == nullptr)
                throw std::runtime_error("cannot make a test certificate");
            // The certificate takes a copy, so the extension made here must still be freed.
            X509_add_ext(cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
        // The signature covers the names, key, dates and extensions, so signing comes after they
        // are set. It returns 0 on failure.
        if (X509_sign(cert, key_.get(), EVP_sha256()) == 0)
            throw std::runtime_error("cannot sign a test certificate");
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        PEM_write_bio_X509(out.get(), cert);
        char* text = nullptr;
        // The text points into the BIO's own buffer and is not a separate string, so it is copied
        // before the BIO is freed.
        const long length = BIO_get_mem_data(out.get(), &text);
        pem_.assign(text, static_cast<size_t>(length));
    }

    // Still owned here; the server takes its own references.
    X509* Certificate() const { return cert_.get(); }
    EVP_PKEY* Key() const { return key_.get(); }
    // What a client trusts to reach the server.
    const std::string& CertificatePem() const { return pem_; }

  private:
    struct FreeKey {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct FreeCert {
        void operator()(X509* cert) const { X509_free(cert); }
    };
    std::unique_ptr<EVP_PKEY, FreeKey> key_;
    std::unique_ptr<X509, FreeCert> cert_;
    std::string pem_;
};

}  // namespace exhibra::service::testing
