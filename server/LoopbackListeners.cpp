#include "server/LoopbackListeners.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <utility>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "server/SocketInheritance.h"

namespace tarnwick {

namespace {

// With port 0 the system picks a port that is free on the family bound first, and the other
// family may have it taken (by a program listening on that family alone). The next attempt lets
// the other family pick, so a few make a port free on both all but certain; past them, the
// family that has a port serves alone, as with a fixed port taken on the other family.
constexpr int kPortAttempts = 4;

#if defined(_WIN32)
// Windows lets a program bind a port that another program listens on, and take its connections
// over, when the newcomer asks for SO_REUSEADDR and the listener did not ask for
// SO_EXCLUSIVEADDRUSE ("Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE", Windows Sockets 2
// documentation): any program of the user could then answer the pages in the plugin's place.
// With SO_EXCLUSIVEADDRUSE no other socket can bind the address while ours is open, and
// SO_REUSEADDR stays off, as it is what would let others in. The same page warns that a port
// bound this way cannot be bound again while connections accepted on it are still active; the
// stop ends every connection before it returns, so a plugin loaded again finds none.
class ExclusiveAddressUse {
public:
    explicit ExclusiveAddressUse(bool enabled) : on(enabled ? 1 : 0) {}
    template <typename Protocol>
    int level(const Protocol&) const {
        return SOL_SOCKET;
    }
    template <typename Protocol>
    int name(const Protocol&) const {
        return SO_EXCLUSIVEADDRUSE;
    }
    template <typename Protocol>
    const int* data(const Protocol&) const {
        return &on;
    }
    template <typename Protocol>
    std::size_t size(const Protocol&) const {
        return sizeof(on);
    }

private:
    int on;
};
using AddressUse = ExclusiveAddressUse;
#else
// On Linux SO_REUSEADDR never lets a second socket bind a port that one listens on. It only
// lets a new listener bind past connections of an earlier run still in TIME_WAIT, without which
// a plugin loaded again soon after an unload that closed its clients could not listen.
using AddressUse = asio::socket_base::reuse_address;
#endif

// One loopback address and what listening on it came to.
struct Family {
    asio::ip::address address;
    asio::ip::tcp::acceptor acceptor;
    asio::error_code error;
};

// Listens on the family's address at port; port 0 takes the port the system picks, and port is
// then set to it.
void Listen(Family& family, std::uint16_t& port, const BindListener& bind) {
    asio::error_code& error = family.error;
    const asio::ip::tcp::endpoint at(family.address, port);
    error.clear();
    family.acceptor.open(at.protocol(), error);
    if (!error) {
        if (const std::error_code kept = KeepFromChildProcesses(family.acceptor)) {
            WriteLog(
                "Local websocket server: Programs the game starts may keep the listener on {} "
                "open: {}",
                family.address.to_string(), kept.message());
        }
        family.acceptor.set_option(AddressUse(true), error);
    }
    if (!error) {
        if (bind) {
            bind(family.acceptor, at, error);
        } else {
            family.acceptor.bind(at, error);
        }
    }
    if (!error) {
        family.acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (!error) {
        port = family.acceptor.local_endpoint(error).port();
    }
    if (error) {
        asio::error_code ignored;  // a socket that was never opened is fine
        family.acceptor.close(ignored);
    }
}

// Whether the family's address refused the port for being another socket's: a program that
// listens on it, or on Windows a port range that the system keeps from programs (below).
bool HeldByAnotherSocket(const asio::error_code& error) {
    return error == asio::error::address_in_use || error == asio::error::access_denied;
}

#if defined(_WIN32)
// Windows refuses to bind a port with SO_EXCLUSIVEADDRUSE while connections of an earlier socket
// on it are still active ("Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE"), and closed connections
// linger in TIME_WAIT for up to four minutes (TcpTimedWaitDelay, 240 s by default): a plugin
// loaded again soon after an unload would find its own old port taken. That refusal is
// WSAEADDRINUSE, which a program listening on the port without exclusive use also gets: the two
// cannot be told apart, so the bind is tried again, with pauses that grow, for as long as those
// connections may linger. This runs on the server thread, and a stop ends the wait.
//
// WSAEACCES is another matter, which waiting does not mend. The page of bind
// (https://learn.microsoft.com/en-us/windows/win32/api/winsock/nf-winsock-bind) gives it for "an
// attempt to access a socket in a way forbidden by its access permissions", and the list of
// Windows Sockets error codes
// (https://learn.microsoft.com/en-us/windows/win32/winsock/windows-sockets-error-codes-2,
// WSAEACCES 10013) names, for a bind, "another application, service, or kernel mode driver ...
// bound to the same address with exclusive access". Windows answers the same for a port inside a
// range it keeps from programs, which neither page names: the excluded port ranges that
// `netsh interface ipv4 show excludedportrange protocol=tcp` lists, which Hyper-V, WSL and
// Docker reserve through WinNAT, often anew at every start of the machine. Such a port stays
// refused until the range goes, so this error is said at once, with both causes, and not waited
// out.
constexpr std::chrono::seconds kLingerRetryFor{240};
constexpr bool kRefusedPortMayBeReserved = true;
bool MayBeLingering(const asio::error_code& error) { return error == asio::error::address_in_use; }
#else
// Linux lets SO_REUSEADDR bind past connections in TIME_WAIT: a refusal is another program's.
constexpr std::chrono::seconds kLingerRetryFor{0};
constexpr bool kRefusedPortMayBeReserved = false;
bool MayBeLingering(const asio::error_code&) { return false; }
#endif
constexpr std::chrono::milliseconds kFirstRetryPause{250};
constexpr std::chrono::milliseconds kLongestRetryPause{5000};

// The family whose refusal the console is told of: one that waiting cannot mend, if any.
const Family* HeldFamily(const Family& v4, const Family& v6) {
    for (const Family* family : {&v4, &v6}) {
        if (HeldByAnotherSocket(family->error) && !MayBeLingering(family->error)) {
            return family;
        }
    }
    return HeldByAnotherSocket(v4.error) ? &v4 : HeldByAnotherSocket(v6.error) ? &v6 : nullptr;
}

// The family whose refusal may end by itself, when neither refusal is one that waiting cannot
// mend; nullptr otherwise.
const Family* LingeringFamily(const Family& v4, const Family& v6) {
    const Family* held = HeldFamily(v4, v6);
    return held != nullptr && MayBeLingering(held->error) ? held : nullptr;
}

// Listens on both families at the fixed port, again and again while either is held by another
// socket, for at most kLingerRetryFor; false when a stop came meanwhile.
bool ListenAtFixedPort(Family& v4, Family& v6, std::uint16_t port,
                       const std::function<bool(std::chrono::milliseconds)>& pauseUnlessStopped,
                       const BindListener& bind) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds pause = kFirstRetryPause;
    for (bool first = true;; first = false) {
        for (Family* family : {&v4, &v6}) {
            std::uint16_t bound = port;
            Listen(*family, bound, bind);
        }
        const Family* held = LingeringFamily(v4, v6);
        if (held == nullptr || waited >= kLingerRetryFor) {
            return true;
        }
        if (first) {
            WriteLog(
                "Local websocket server: Port {} is taken on {}, maybe by connections of an "
                "earlier run that Windows keeps for a few minutes: trying again for up to {} s",
                port, held->address.to_string(), kLingerRetryFor.count());
        }
        for (Family* family : {&v4, &v6}) {
            asio::error_code ignored;  // closing a listener that never accepted cannot fail
            family->acceptor.close(ignored);
        }
        if (!pauseUnlessStopped(pause)) {
            return false;
        }
        waited += pause;
        pause = std::min(pause * 2, kLongestRetryPause);
    }
}

}  // namespace

LoopbackListeners ListenOnLoopback(
    asio::io_context& io, std::uint16_t port,
    const std::function<bool(std::chrono::milliseconds)>& pauseUnlessStopped,
    const BindListener& bind) {
    Family v4{asio::ip::address_v4::loopback(), asio::ip::tcp::acceptor(io), {}};
    Family v6{asio::ip::address_v6::loopback(), asio::ip::tcp::acceptor(io), {}};
    Family* first = &v4;
    Family* second = &v6;
    std::uint16_t bound = port;
    if (port != 0 && !ListenAtFixedPort(v4, v6, port, pauseUnlessStopped, bind)) {
        return {};
    }
    for (int attempt = 1; port == 0; ++attempt) {
        bound = port;
        Listen(*first, bound, bind);
        Listen(*second, bound, bind);
        if (first->error || second->error != asio::error::address_in_use ||
            attempt == kPortAttempts) {
            break;
        }
        asio::error_code ignored;  // closing a listener that never accepted cannot fail
        first->acceptor.close(ignored);
        std::swap(first, second);
    }
    // A page reaches the plugin through localhost, which browsers try on ::1 first: with the
    // port another program's on either family, the pages of the site would talk to that program,
    // tokens and all, and be told the plugin is not running. So that is a failure to listen; a
    // family the system does not have is not.
    if (const Family* held = port == 0 ? nullptr : HeldFamily(v4, v6)) {
        if (kRefusedPortMayBeReserved && held->error == asio::error::access_denied) {
            WriteLog(
                "Local websocket server: Could not listen on {} port {}: the system refused it. "
                "Either another program holds the port for itself, or Windows keeps it from "
                "programs, inside a range reserved for virtual machines or containers (Hyper-V, "
                "WSL, Docker), which `netsh interface ipv4 show excludedportrange protocol=tcp` "
                "lists and which often moves when the machine starts again: {}",
                held->address.to_string(), port, PrintableText(held->error.message()));
        } else {
            WriteLog(
                "Local websocket server: Could not listen on {} port {}, which another program "
                "holds: {}",
                held->address.to_string(), port, PrintableText(held->error.message()));
        }
        throw websocketpp::exception(held->error);
    }
    if (v4.error && v6.error) {
        throw websocketpp::exception(v4.error);
    }

    LoopbackListeners listeners;
    listeners.port = bound;
    for (Family* family : {&v4, &v6}) {
        if (!family->error) {
            listeners.acceptors.push_back(std::move(family->acceptor));
        }
    }
    if (v4.error || v6.error) {
        const Family& failed = v4.error ? v4 : v6;
        const Family& serving = v4.error ? v6 : v4;
        WriteLog("Local websocket server: Could not listen on {}, serving {} only: {}",
                 failed.address.to_string(), serving.address.to_string(),
                 PrintableText(failed.error.message()));
    }
    return listeners;
}

}  // namespace tarnwick
