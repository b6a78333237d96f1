#include "WsTestClient.h"

#include <stdexcept>

WsTestClient::WsTestClient() {
    client_.clear_access_channels(websocketpp::log::alevel::all);
    client_.clear_error_channels(websocketpp::log::elevel::all);
    client_.init_asio();
    client_.start_perpetual();
    client_.set_open_handler([this](websocketpp::connection_hdl) {
        const std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
        changed_.notify_all();
    });
    client_.set_fail_handler([this](websocketpp::connection_hdl handle) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        handshakeStatus_ = static_cast<int>(client_.get_con_from_hdl(handle)->get_response_code());
        changed_.notify_all();
    });
    client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
        const std::lock_guard<std::mutex> lock(mutex_);
        nonTextFrames_ += message->get_opcode() == websocketpp::frame::opcode::text ? 0 : 1;
        messages_.push_back(message->get_payload());
        changed_.notify_all();
    });
    client_.set_close_handler([this](websocketpp::connection_hdl handle) {
        const auto connection = client_.get_con_from_hdl(handle);
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = Closed{connection->get_remote_close_code(), connection->get_remote_close_reason()};
        changed_.notify_all();
    });
    thread_ = std::thread([this] { client_.run(); });
}

WsTestClient::~WsTestClient() {
    client_.stop_perpetual();
    Close();
    client_.get_io_service().post([this] { client_.stop(); });
    thread_.join();
}

bool WsTestClient::Connect(const std::string& uri, const std::string& origin,
                           std::chrono::milliseconds timeout) {
    websocketpp::lib::error_code error;
    Client::connection_ptr connection = client_.get_connection(uri, error);
    if (error) {
        throw std::runtime_error("bad test uri " + uri + ": " + error.message());
    }
    if (!origin.empty()) {
        connection->replace_header("Origin", origin);
    }
    handle_ = connection->get_handle();
    client_.connect(connection);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return opened_ || failed_; });
    return opened_;
}

int WsTestClient::HandshakeStatus() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return handshakeStatus_;
}

void WsTestClient::Send(const std::string& text) {
    client_.send(handle_, text, websocketpp::frame::opcode::text);
}

void WsTestClient::SendBinary(const std::string& bytes) {
    client_.send(handle_, bytes, websocketpp::frame::opcode::binary);
}

int WsTestClient::NonTextFrames() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return nonTextFrames_;
}

std::optional<std::string> WsTestClient::NextMessage(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) {
        return std::nullopt;
    }
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
}

bool WsTestClient::MessageArrivesWithin(std::chrono::milliseconds time) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, time, [this] { return !messages_.empty(); });
}

std::optional<WsTestClient::Closed> WsTestClient::WaitForClose(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return closed_.has_value(); });
    return closed_;
}

void WsTestClient::Close() {
    websocketpp::lib::error_code ignored;  // closing a connection that is already gone is fine here
    client_.close(handle_, websocketpp::close::status::normal, "", ignored);
}
