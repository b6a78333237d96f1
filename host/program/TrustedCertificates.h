#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace standin_host {

// The system's trusted certificates followed by those of extraFile, as one PEM text.
// libcurl takes an in-memory bundle instead of its default bundle file, not in addition to it,
// so a user's extra certificate has to travel together with the system's ones.
// Throws std::runtime_error when extraFile cannot be read or holds no certificate; a missing
// system bundle is only reported through warn, since the extra certificate may be all the
// user needs.
std::string TrustedCertificatesWith(const std::filesystem::path& extraFile,
                                    const std::function<void(const std::string&)>& warn);

}  // namespace standin_host
