#include "server/SocketInheritance.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  include <windows.h>
#else
#  include <fcntl.h>

#  include <cerrno>
#endif

namespace tarnwick {

namespace {

template <typename NativeHandle>
std::error_code KeepHandleFromChildProcesses(NativeHandle handle) {
#if defined(_WIN32)
    // A socket is inheritable unless made with WSA_FLAG_NO_HANDLE_INHERIT, which asio does not
    // ask for (https://learn.microsoft.com/windows/win32/api/winsock2/nf-winsock2-wsasocketw);
    // its inherit flag is a handle's, set as any handle's.
    const SOCKET socket = handle;  // asio's handle type on Windows converts to the SOCKET
    if (SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0) == 0) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
#else
    const int flags = fcntl(handle, F_GETFD);
    if (flags == -1 || fcntl(handle, F_SETFD, flags | FD_CLOEXEC) == -1) {
        return {errno, std::system_category()};
    }
#endif
    return {};
}

}  // namespace

std::error_code KeepFromChildProcesses(asio::ip::tcp::acceptor& acceptor) {
    return KeepHandleFromChildProcesses(acceptor.native_handle());
}

std::error_code KeepFromChildProcesses(asio::ip::tcp::socket& socket) {
    return KeepHandleFromChildProcesses(socket.native_handle());
}

}  // namespace tarnwick
