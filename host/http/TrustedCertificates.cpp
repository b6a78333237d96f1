/*
 * Reads a whole file of PEM certificates into a string, unchanged, after checking for a BEGIN
 * CERTIFICATE marker.
 */
#include "host/http/TrustedCertificates.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace standin_host {

std::string ReadPemCertificates(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::string contents(std::istreambuf_iterator<char>(stream), {});
    // istreambuf_iterator sets no eofbit or failbit at the end, so an empty file passes here and
    // is refused below.
    if (!stream || stream.bad()) {
        throw std::runtime_error("cannot read the CA file " + file.u8string());
    }
    if (contents.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        throw std::runtime_error("the CA file " + file.u8string() + " holds no PEM certificate");
    }
    return contents;
}

}  // namespace standin_host
