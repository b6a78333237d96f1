/*
 * Calls a request's completion callback, if it has one, and turns an exception from it into a log
 * line, since one that escaped the worker thread would end the program.
 */
#include "host/program/HttpClient.h"

#include <exception>
#include <utility>

namespace standin_host {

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
