// certificate-signature-check FILE.pem...: asks the system's crypto what it makes of the
// signature of each self-signed certificate, as the Windows stand-in host's check of a certificate
// given with --ca-file does: the signature alone, and the chain engine's verdict on a chain made of
// that certificate. Prints one line per file and exits with 1 if the system refused any.
//
// Under Wine 8 this shows a fault of Wine's crypt32: an ECDSA signature whose r or s has fewer
// bytes than the curve's size (about one in 128 signatures; DER keeps no leading zero bytes) is
// refused as not valid, where Windows accepts it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
// These build on the types of windows.h.
#include <wincrypt.h>

namespace {

// The lengths of r and s, for an ECDSA signature; empty for any other.
std::string EcdsaIntegerLengths(PCCERT_CONTEXT certificate) {
    CERT_SIGNED_CONTENT_INFO* signed_ = nullptr;
    DWORD size = 0;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_CERT, certificate->pbCertEncoded,
                            certificate->cbCertEncoded,
                            CRYPT_DECODE_ALLOC_FLAG | CRYPT_DECODE_NO_SIGNATURE_BYTE_REVERSAL_FLAG,
                            nullptr, &signed_, &size) == FALSE) {
        return "";
    }
    std::string lengths;
    CERT_ECC_SIGNATURE* ecc = nullptr;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ECC_SIGNATURE, signed_->Signature.pbData,
                            signed_->Signature.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &ecc,
                            &size) != FALSE) {
        lengths = " (ECDSA: r " + std::to_string(ecc->r.cbData) + " bytes, s " +
                  std::to_string(ecc->s.cbData) + " bytes)";
        LocalFree(ecc);
    }
    LocalFree(signed_);
    return lengths;
}

// The chain engine's trust errors for a chain built from the certificate alone.
DWORD ChainErrors(PCCERT_CONTEXT certificate) {
    HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    CertAddCertificateContextToStore(extra, certificate, CERT_STORE_ADD_ALWAYS, nullptr);
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    DWORD errors = 0xFFFFFFFF;
    if (CertGetCertificateChain(nullptr, certificate, nullptr, extra, &parameters, 0, nullptr,
                                &chain) != FALSE) {
        errors = chain->TrustStatus.dwErrorStatus;
        CertFreeCertificateChain(chain);
    }
    CertCloseStore(extra, 0);
    return errors;
}

}  // namespace

int main(int argc, char** argv) {
    int refused = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::string pem(std::istreambuf_iterator<char>(file), {});
        DWORD size = 0;
        CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                             nullptr, &size, nullptr, nullptr);
        std::vector<BYTE> der(size);
        PCCERT_CONTEXT certificate = nullptr;
        if (size == 0 ||
            CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                 CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                 nullptr) == FALSE ||
            (certificate = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size)) ==
                nullptr) {
            std::printf("%s: cannot be read as a PEM certificate\n", argv[i]);
            return 2;
        }
        const bool signatureValid =
            CryptVerifyCertificateSignatureEx(
                0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                const_cast<CERT_CONTEXT*>(certificate), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                const_cast<CERT_CONTEXT*>(certificate), 0, nullptr) != FALSE;
        const DWORD chainErrors = ChainErrors(certificate);
        const bool chainValid = (chainErrors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) == 0;
        std::printf("%s: signature %s, chain %s (trust errors 0x%08lX)%s\n", argv[i],
                    signatureValid ? "valid" : "REFUSED", chainValid ? "valid" : "REFUSED",
                    static_cast<unsigned long>(chainErrors),
                    EcdsaIntegerLengths(certificate).c_str());
        refused += signatureValid && chainValid ? 0 : 1;
        CertFreeCertificateContext(certificate);
    }
    std::printf("%d of %d certificates refused\n", refused, argc - 1);
    return refused == 0 ? 0 : 1;
}
