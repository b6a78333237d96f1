/*
 * Holds the two helpers that do not depend on the transfer engine: naming a request for the log
 * and calling its completion.
 */
#include "host/http/HttpClient.h"

#include <exception>
#include <utility>

namespace standin_host {

std::string HttpClient::Describe(const CurlRequest& request) {
    // Without a "?" or "#" the search gives npos, and substr then keeps the whole address.
    return "HTTP " + request.method + " " + request.url.substr(0, request.url.find_first_of("?#"));
}

void HttpClient::Complete(const Completion& onDone, int status, std::wstring targetPath,
                          const Log& log) {
    if (!onDone) {
        return;
    }
    try {
        onDone(status, std::move(targetPath));
    } catch (const std::exception& error) {
        log(std::string("HTTP: a completion callback threw: ") + error.what());
    } catch (...) {
        log("HTTP: a completion callback threw an exception of unknown type");
    }
}

}  // namespace standin_host
