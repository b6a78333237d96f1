/*
 * Builds one PEM text from the system's bundle and a user's file. The user's file is read and
 * checked first, and a failure there throws before the system's bundle is looked for.
 */
#include "host/program/TrustedCertificates.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <curl/curl.h>

namespace standin_host {

namespace {

// Debian's bundle, for a libcurl that cannot tell its own.
constexpr const char* kFallbackBundle = "/etc/ssl/certs/ca-certificates.crt";

std::filesystem::path SystemBundlePath() {
    // The handle exists only to ask libcurl for its default bundle path. That text is copied into
    // the returned path before the handle is cleaned up.
    std::unique_ptr<CURL, void (*)(CURL*)> probe(curl_easy_init(), curl_easy_cleanup);
    char* path = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK &&
        path != nullptr) {
        return path;
    }
    return kFallbackBundle;
}

bool ReadFile(const std::filesystem::path& path, std::string& contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

}  // namespace

std::string TrustedCertificatesWith(const std::filesystem::path& extraFile,
                                    const std::function<void(const std::string&)>& warn) {
    std::string extra;
    if (!ReadFile(extraFile, extra)) {
        throw std::runtime_error("cannot read the CA file " + extraFile.u8string());
    }
    // Only the opening marker is looked for and nothing is parsed; this catches, for example, a
    // certificate in binary DER form.
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw std::runtime_error("the CA file " + extraFile.u8string() +
                                 " holds no PEM certificate");
    }
    const std::filesystem::path systemPath = SystemBundlePath();
    std::string bundle;
    if (!ReadFile(systemPath, bundle)) {
        warn("HTTP: cannot read the system's trusted certificates " + systemPath.u8string() +
             "; only those of " + extraFile.u8string() + " are trusted");
        bundle.clear();
    }
    // Without the line break, the bundle's last END line would run into the first BEGIN line of
    // extra. The test for empty comes first because back() needs a character.
    if (!bundle.empty() && bundle.back() != '\n') {
        bundle += '\n';
    }
    return bundle + extra;
}

}  // namespace standin_host
