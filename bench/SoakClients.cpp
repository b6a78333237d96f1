#include "SoakClients.h"

#include <stdexcept>
#include <utility>

#include "PollUntil.h"

namespace {

// Ids are drawn from this many, so that all through a run of a minute some requests find
// their replay cached and others start, join or are refused a download.
constexpr int kReplayIds = 1000;

}  // namespace

SoakClients::SoakClients(std::string serverUri, std::size_t clients, std::uint32_t seed)
    : uri(std::move(serverUri)), slots(clients), random(seed) {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);
    client.init_asio();
    client.start_perpetual();
    loopThread = std::thread([this] { client.run(); });
}

SoakClients::~SoakClients() {
    Stop(std::chrono::seconds(10));
    client.stop_perpetual();
    client.get_io_service().post([this] { client.stop(); });
    loopThread.join();
}

void SoakClients::Start() {
    client.get_io_service().post([this] {
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            Connect(slot);
        }
    });
}

bool SoakClients::Stop(std::chrono::milliseconds timeout) {
    client.get_io_service().post([this] {
        stopping = true;
        for (std::size_t slot = 0; slot < slots.size(); ++slot) {
            if (slots[slot].open) {
                CloseForGood(slot);
            }
        }
    });
    return PollUntil([this] { return ended.load() == connecting.load(); }, timeout);
}

SoakClients::Counts SoakClients::Snapshot() const {
    return {connecting.load(), opened.load(), failed.load(),
            ended.load(),      sent.load(),   replies.load()};
}

void SoakClients::Connect(std::size_t slot) {
    if (stopping) {
        return;
    }
    websocketpp::lib::error_code error;
    const Client::connection_ptr connection = client.get_connection(uri, error);
    if (error) {
        throw std::runtime_error("bad uri " + uri + ": " + error.message());
    }
    connection->set_open_handler([this, slot](websocketpp::connection_hdl) {
        ++opened;
        slots[slot].open = true;
        if (stopping) {
            CloseForGood(slot);
            return;
        }
        Act(slot);
    });
    connection->set_message_handler(
        [this, slot](websocketpp::connection_hdl, Client::message_ptr) { OnReply(slot); });
    connection->set_fail_handler([this, slot](websocketpp::connection_hdl) {
        ++failed;
        OnEnded(slot);
    });
    connection->set_close_handler([this, slot](websocketpp::connection_hdl) { OnEnded(slot); });
    slots[slot] = Slot{connection, false, 0};
    ++connecting;
    client.connect(connection);
}

// What a client does next, at random: mostly talk, sometimes leave.
void SoakClients::Act(std::size_t slot) {
    Slot& state = slots[slot];
    if (stopping || !state.open) {
        return;
    }
    const int roll = std::uniform_int_distribution<int>(0, 99)(random);
    const std::string request =
        "tarnwick_viewer soak-" +
        std::to_string(std::uniform_int_distribution<int>(0, kReplayIds - 1)(random)) + " t0k";
    websocketpp::lib::error_code error;
    if (roll < 40) {
        Send(slot, "tarnwick_viewer available");
    } else if (roll < 85) {
        Send(slot, request);
    } else if (roll < 92) {
        state.connection->close(websocketpp::close::status::normal, "", error);
    } else if (roll < 96) {
        // Gone without a close frame, as a page whose tab was killed.
        state.connection->get_raw_socket().shutdown(asio::ip::tcp::socket::shutdown_both, error);
    } else {
        // Gone before the answer could arrive.
        Send(slot, request);
        state.connection->close(websocketpp::close::status::normal, "", error);
    }
}

void SoakClients::Send(std::size_t slot, const std::string& text) {
    // Refused when the connection is closing already; then no answer is awaited.
    if (!slots[slot].connection->send(text, websocketpp::frame::opcode::text)) {
        ++slots[slot].awaitedReplies;
        ++sent;
    }
}

void SoakClients::OnReply(std::size_t slot) {
    ++replies;
    if (--slots[slot].awaitedReplies == 0) {
        // A page does not send at full speed: a moment to read the answer.
        Later(0, 100, [this, slot] { Act(slot); });
    }
}

void SoakClients::OnEnded(std::size_t slot) {
    ++ended;
    slots[slot].open = false;
    slots[slot].connection.reset();
    Later(10, 300, [this, slot] { Connect(slot); });
}

void SoakClients::CloseForGood(std::size_t slot) {
    websocketpp::lib::error_code ignored;  // it may be closing already
    slots[slot].connection->close(websocketpp::close::status::going_away, "soak over", ignored);
}

void SoakClients::Later(int shortestMs, int longestMs, std::function<void()> action) {
    const auto delay = std::uniform_int_distribution<int>(shortestMs, longestMs)(random);
    client.set_timer(delay, [action = std::move(action)](const auto& error) {
        if (!error) {  // not cancelled by the end of the loop
            action();
        }
    });
}
