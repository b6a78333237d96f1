/*
 * Builds the certificate bundle for libcurl: the system's bundle first, then the extra
 * certificates, joined as text.
 */
#include "host/http/TrustedCertificates.h"

#include <fstream>
#include <iterator>
#include <memory>

#include <curl/curl.h>

namespace standin_host {

namespace {

// Debian's bundle, for a libcurl that cannot tell its own.
constexpr const char* kFallbackBundle = "/etc/ssl/certs/ca-certificates.crt";

std::filesystem::path SystemBundlePath() {
    std::unique_ptr<CURL, void (*)(CURL*)> probe(curl_easy_init(), curl_easy_cleanup);
    char* path = nullptr;
    // CURLINFO_CAINFO gives a string that belongs to libcurl; the return copies it into a path
    // before probe is cleaned up.
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK &&
        path != nullptr) {
        return path;
    }
    return kFallbackBundle;
}

}  // namespace

std::string TrustedCertificatesWith(const std::filesystem::path& extraFile,
                                    const std::function<void(const std::string&)>& warn) {
    // Read first, so that an unusable extra file throws before the system's bundle is looked at.
    const std::string extra = ReadPemCertificates(extraFile);
    const std::filesystem::path systemPath = SystemBundlePath();
    std::ifstream systemFile(systemPath, std::ios::binary);
    std::string bundle(std::istreambuf_iterator<char>(systemFile), {});
    if (!systemFile || systemFile.bad()) {
        warn("HTTP: cannot read the system's trusted certificates " + systemPath.u8string() +
             "; only those of " + extraFile.u8string() + " are trusted");
        bundle.clear();
    }
    // A PEM marker has to begin a line: without this, a bundle lacking its last newline would run
    // its END marker into the extra file's BEGIN marker.
    if (!bundle.empty() && bundle.back() != '\n') {
        bundle += '\n';
    }
    return bundle + extra;
}

}  // namespace standin_host
