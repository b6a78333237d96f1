#include "host/http/TrustedCertificates.h"

namespace standin_host {

// The system's certificates stay in the system's store, which WinHTTP asks first; the extra
// ones are checked by the client itself.
std::string TrustedCertificatesWith(const std::filesystem::path& extraFile,
                                    const std::function<void(const std::string&)>&) {
    return ReadPemCertificates(extraFile);
}

}  // namespace standin_host
