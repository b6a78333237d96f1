#pragma once

#include <functional>
#include <string>

#include "ostrel/SdkExport.h"
#include "ostrel/WrapperStructs.h"

class PLUGINSDK_API HttpWrapper {
public:
    // Returns at once. The host writes the response body to targetPath, reports progress
    // through request.onProgress, then calls onDone once with the HTTP status (0 when no
    // response arrived) and targetPath. Callable from any thread; callbacks come on the
    // host's threads.
    static void SendCurlRequest(CurlRequest request, std::wstring targetPath,
                                std::function<void(int, std::wstring)> onDone);
};
