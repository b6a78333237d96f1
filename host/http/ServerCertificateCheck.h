#pragma once

#include <string>

#include <windows.h>
// These build on the types of windows.h.
#include <wincrypt.h>
#include <winhttp.h>

namespace standin_host {

// Trust in a TLS server that rests on extra certificates given for this run (--ca-file) rather
// than on the system's store, which is never changed. Check needs the server's certificate to
// lead to one of the extra certificates, with nothing wrong on the way but that the root is
// unknown to the system, and to be valid for the host name. Any thread.
class ServerCertificateCheck {
public:
    // pem holds zero or more certificates; throws std::runtime_error for one that cannot be read.
    explicit ServerCertificateCheck(const std::string& pem);
    ~ServerCertificateCheck();
    ServerCertificateCheck(const ServerCertificateCheck&) = delete;
    ServerCertificateCheck& operator=(const ServerCertificateCheck&) = delete;

    bool Empty() const { return count == 0; }
    // Throws std::runtime_error saying why the certificate is not trusted for host.
    void Check(PCCERT_CONTEXT server, const std::wstring& host) const;

private:
    // An in-memory store of the extra certificates; read only after construction.
    HCERTSTORE roots;
    int count = 0;
};

}  // namespace standin_host
