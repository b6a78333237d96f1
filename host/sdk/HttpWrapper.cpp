/*
 * Passes the request, target path and completion callback on to the installed backend by move,
 * keeping nothing itself.
 */
#include "ostrel/HttpWrapper.h"

#include <utility>

#include "ostrel/HostBackend.h"

void HttpWrapper::SendCurlRequest(CurlRequest request, std::wstring targetPath,
                                  std::function<void(int, std::wstring)> onDone) {
    standin::Backend().SendHttpRequest(std::move(request), std::move(targetPath),
                                       std::move(onDone));
}
