#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace standin_host {

// What HttpClient::Settings::trustedCertificates holds so that the HTTP client trusts the
// system's certificates and those of extraFile, for this run only. libcurl takes an in-memory
// bundle instead of its default bundle file, not in addition to it, so there the system's
// certificates travel with the extra ones; WinHTTP keeps asking the system's store, so on
// Windows it is the extra certificates alone.
// Throws std::runtime_error when extraFile cannot be read or holds no certificate; a missing
// system bundle is only reported through warn, since the extra certificate may be all the
// user needs.
std::string TrustedCertificatesWith(const std::filesystem::path& extraFile,
                                    const std::function<void(const std::string&)>& warn);

// The contents of a file of PEM certificates. Throws std::runtime_error when it cannot be read
// or holds no certificate.
std::string ReadPemCertificates(const std::filesystem::path& file);

}  // namespace standin_host
