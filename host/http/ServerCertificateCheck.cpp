/*
 * Vouches for TLS servers whose root the system does not know, using certificates given as PEM
 * text. The constructor decodes each PEM block into an in-memory store, which is then only read
 * until the destructor closes it. Check lets Windows build the chain, refuses every fault except
 * an unknown root, requires that root to be in the store, and last applies the TLS policy with the
 * host name. Returning normally means accepted; a refusal or a failed call throws
 * std::runtime_error with the reason.
 */
#include "host/http/ServerCertificateCheck.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host/wintext/WideText.h"
#include "host/wintext/WindowsErrorText.h"

namespace standin_host {

namespace {

// Text outside these markers is skipped, so a CA file may hold remarks between its certificates.
constexpr const char* kBegin = "-----BEGIN CERTIFICATE-----";
constexpr const char* kEnd = "-----END CERTIFICATE-----";

// Keeps the code even where the system has no message: code 5 without a text gives "(0x00000005)".
std::string ErrorText(DWORD code) {
    const std::string message = WindowsErrorText(code);
    char code16[16];
    std::snprintf(code16, sizeof code16, "0x%08lX", static_cast<unsigned long>(code));
    return (message.empty() ? std::string() : message + " ") + "(" + code16 + ")";
}

// What the trust errors of a chain mean, in words; the flags themselves for any others.
std::string TrustErrorText(DWORD errors) {
    // Flags missing from this list add no words, so the hexadecimal value is appended in either
    // case to keep them visible.
    const std::string text = FlagsInWords(
        errors,
        {{CERT_TRUST_IS_NOT_TIME_VALID, "a certificate has expired or is not valid yet"},
         {CERT_TRUST_IS_REVOKED, "a certificate was revoked"},
         {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature is not valid"},
         {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "it is not for server authentication"},
         {CERT_TRUST_IS_CYCLIC, "the chain is cyclic"},
         {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "a certificate signs others without being a CA"},
         {CERT_TRUST_IS_PARTIAL_CHAIN, "the chain does not reach a root"}});
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08lX", static_cast<unsigned long>(errors));
    return text.empty() ? std::string("trust errors ") + flags
                        : text + " (trust errors " + flags + ")";
}

// What the TLS policy's verdict means, where the system has no text for it.
std::string PolicyErrorText(DWORD error) {
    // The CERT_E_ constants are signed HRESULTs while the policy reports a DWORD, hence the casts.
    switch (error) {
        case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
            return "it names other hosts " + ErrorText(error);
        case static_cast<DWORD>(CERT_E_EXPIRED):
            return "it has expired or is not valid yet " + ErrorText(error);
        case static_cast<DWORD>(CERT_E_WRONG_USAGE):
            return "it is not for server authentication " + ErrorText(error);
        default:
            return ErrorText(error);
    }
}

struct ChainRelease {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};

struct StoreClose {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};

}  // namespace

// A constructor that throws never gets its destructor run, so the error paths in the loop close
// roots themselves. Text without a begin marker is no error and leaves the store empty.
ServerCertificateCheck::ServerCertificateCheck(const std::string& pem)
    : roots(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr)) {
    if (roots == nullptr) {
        throw std::runtime_error("cannot make a certificate store: " + ErrorText(GetLastError()));
    }
    for (std::size_t begin = pem.find(kBegin); begin != std::string::npos;
         begin = pem.find(kBegin, begin + 1)) {
        const std::size_t end = pem.find(kEnd, begin);
        if (end == std::string::npos) {
            CertCloseStore(roots, 0);
            throw std::runtime_error("a PEM certificate has no end line");
        }
        // Both marker lines belong to the block, because CRYPT_STRING_BASE64HEADER expects them.
        // With begin at 10 and end at 100, the 25 characters of kEnd make the length 115.
        const std::string block =
            pem.substr(begin, end + std::char_traits<char>::length(kEnd) - begin);
        // The first call has no buffer and only asks for the size. If it fails, size stays 0 and
        // the test below stops before decoding.
        DWORD size = 0;
        CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
        std::vector<BYTE> der(size);
        // A certificate listed twice is accepted, as CERT_STORE_ADD_USE_EXISTING keeps the one
        // already stored.
        if (size == 0 ||
            CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                 nullptr) == FALSE ||
            CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_USE_EXISTING, nullptr) == FALSE) {
            // Read before CertCloseStore, which could overwrite the error.
            const DWORD error = GetLastError();
            CertCloseStore(roots, 0);
            throw std::runtime_error("certificate " + std::to_string(count + 1) +
                                     " of the CA file cannot be read: " + ErrorText(error));
        }
        ++count;
    }
}

ServerCertificateCheck::~ServerCertificateCheck() { CertCloseStore(roots, 0); }

void ServerCertificateCheck::Check(PCCERT_CONTEXT server, const std::wstring& host) const {
    const std::string subject = "the certificate of " + Utf8FromWide(host);
    // Where the chain may be built from: the extra certificates, and the intermediate ones the
    // server sent with its own.
    const std::unique_ptr<void, StoreClose> candidates(
        CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    // Being in this collection helps to build a chain but gives no trust, so an intermediate or
    // root sent by the server cannot vouch for itself.
    if (!candidates || CertAddStoreToCollection(candidates.get(), roots, 0, 0) == FALSE ||
        CertAddStoreToCollection(candidates.get(), server->hCertStore, 0, 0) == FALSE) {
        throw std::runtime_error("cannot gather the certificates to check " + subject + ": " +
                                 ErrorText(GetLastError()));
    }
    // A writable array, since the usage list takes non-const strings.
    char serverUse[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR uses[] = {serverUse};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = uses;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    // Success only says that a chain was built; its faults are in TrustStatus. The zero flags
    // request no revocation check.
    if (CertGetCertificateChain(nullptr, server, nullptr, candidates.get(), &parameters, 0, nullptr,
                                &built) == FALSE) {
        throw std::runtime_error("cannot build the chain of " + subject + ": " +
                                 ErrorText(GetLastError()));
    }
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainRelease> chain(built);

    // The system's own engine builds the chain, so the root it ends at is unknown to the system
    // unless the system trusts it anyway; nothing else may be wrong.
    const DWORD problems = chain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT;
    // An expired certificate under an unknown root gives 0x21; masking out 0x20 leaves 0x01, which
    // is refused. An unknown root alone leaves 0 and goes on to the lookup.
    if (problems != 0) {
        throw std::runtime_error(subject + " is not trusted: " + TrustErrorText(problems));
    }
    // The last element is the root, as a partial chain was refused above. A self-signed server
    // certificate is its own root and must itself be in the store.
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    PCCERT_CONTEXT root = simple.rgpElement[simple.cElement - 1]->pCertContext;
    // Makes up for the masked flag: the root must match a stored certificate exactly, not just by
    // name. Only its presence matters, so the context found is freed at once.
    PCCERT_CONTEXT known =
        CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
    if (known == nullptr) {
        throw std::runtime_error(subject +
                                 " leads to a root that neither the system nor the CA file trusts");
    }
    CertFreeCertificateContext(known);

    // The checks of a TLS server certificate, the host name first among them; the unknown root
    // is the one thing already settled above.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA tls{};
    tls.cbSize = sizeof tls;
    tls.dwAuthType = AUTHTYPE_SERVER;
    tls.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    // The policy structure takes a non-const pointer, so it gets a copy, which has to outlive the
    // call below.
    std::wstring serverName = host;
    tls.pwszServerName = serverName.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &tls;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value tells whether the policy could be evaluated; the verdict is in
    // status.dwError, so both are tested.
    if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) ==
        FALSE) {
        throw std::runtime_error("cannot check " + subject + ": " + ErrorText(GetLastError()));
    }
    if (status.dwError != 0) {
        throw std::runtime_error(subject +
                                 " is not valid for it: " + PolicyErrorText(status.dwError));
    }
}

}  // namespace standin_host
