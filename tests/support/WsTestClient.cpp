/*
 * Runs a websocketpp client on a thread of its own and lets a test wait for what happens on it.
 * The handlers run on that thread, record each event under the mutex and signal the condition
 * variable; the waiting methods sleep on it until their event is there or the time is up. The
 * object serves one connection, since the recorded outcome of the handshake is not cleared again.
 */
#include "WsTestClient.h"

#include <stdexcept>

WsTestClient::WsTestClient() {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    // Without this, run() would return at once for lack of work, before Connect is called.
    client.start_perpetual();
    client.set_open_handler([this](websocketpp::connection_hdl) {
        const std::lock_guard<std::mutex> lock(mutex);
        opened = true;
        changed.notify_all();
    });
    client.set_fail_handler([this](websocketpp::connection_hdl refused) {
        const std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        // The server's HTTP answer to the refused handshake, such as 403, is read from the
        // connection here, while the handler has its handle.
        handshakeStatus = static_cast<int>(client.get_con_from_hdl(refused)->get_response_code());
        changed.notify_all();
    });
    client.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Binary messages are counted and also queued, so NextMessage returns them like text.
        nonTextFrames += message->get_opcode() == websocketpp::frame::opcode::text ? 0 : 1;
        messages.push_back(message->get_payload());
        changed.notify_all();
    });
    client.set_close_handler([this](websocketpp::connection_hdl ended) {
        const auto connection = client.get_con_from_hdl(ended);
        const std::lock_guard<std::mutex> lock(mutex);
        // The code and reason are those the server sent, not the ones we closed with.
        closed = Closed{connection->get_remote_close_code(), connection->get_remote_close_reason()};
        changed.notify_all();
    });
    // The handlers are all in place before the thread that calls them starts.
    thread = std::thread([this] { client.run(); });
}

// Close asks for a normal closing, but stop() then ends run() without waiting for the server's
// answer. The thread must be joined before the members its handlers use are destroyed.
WsTestClient::~WsTestClient() {
    client.stop_perpetual();
    Close();
    client.get_io_service().post([this] { client.stop(); });
    thread.join();
}

bool WsTestClient::Connect(const std::string& uri, const std::string& origin,
                           std::chrono::milliseconds timeout) {
    websocketpp::lib::error_code error;
    Client::connection_ptr connection = client.get_connection(uri, error);
    if (error) {
        throw std::runtime_error("bad test uri " + uri + ": " + error.message());
    }
    if (!origin.empty()) {
        connection->replace_header("Origin", origin);
    }
    // Kept for Send and Close, which reach the connection through it.
    handle = connection->get_handle();
    client.connect(connection);
    std::unique_lock<std::mutex> lock(mutex);
    // A refusal ends the wait early. After a timeout neither flag is set and HandshakeStatus()
    // still gives 0.
    changed.wait_for(lock, timeout, [this] { return opened || failed; });
    return opened;
}

int WsTestClient::HandshakeStatus() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return handshakeStatus;
}

void WsTestClient::Send(const std::string& text) {
    // This overload takes no error code, so websocketpp throws when the message cannot be sent.
    client.send(handle, text, websocketpp::frame::opcode::text);
}

void WsTestClient::SendBinary(const std::string& bytes) {
    client.send(handle, bytes, websocketpp::frame::opcode::binary);
}

int WsTestClient::NonTextFrames() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return nonTextFrames;
}

std::optional<std::string> WsTestClient::NextMessage(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing is returned only when the queue stayed empty for the whole time; a message already
    // waiting is returned at once.
    if (!changed.wait_for(lock, timeout, [this] { return !messages.empty(); })) {
        return std::nullopt;
    }
    std::string message = std::move(messages.front());
    messages.pop_front();
    return message;
}

bool WsTestClient::MessageArrivesWithin(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex);
    // The message stays in the queue, so NextMessage still returns it afterwards.
    return changed.wait_for(lock, time, [this] { return !messages.empty(); });
}

std::optional<WsTestClient::Closed> WsTestClient::WaitForClose(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // After a timeout the result is empty, as no close has been recorded.
    changed.wait_for(lock, timeout, [this] { return closed.has_value(); });
    return closed;
}

void WsTestClient::Close() {
    websocketpp::lib::error_code ignored;  // closing a connection that is already gone is fine here
    client.close(handle, websocketpp::close::status::normal, "", ignored);
}
