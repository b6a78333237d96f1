/*
 * Runs the plugin's callbacks on whichever thread calls Frame, and stores or counts what the
 * plugin asks for. Execute and RegisterDrawable fill lists under one mutex; Frame takes the queued
 * actions out, runs them unlocked, then runs the drawables with the mutex held. HTTP requests are
 * only kept, with their callbacks, for the caller to fetch. Callbacks taken out of the lists are
 * destroyed after the mutex is released.
 */
#include "FrameHost.h"

#include <utility>

namespace {

// Draws nothing and measures every text as empty.
class SilentCanvas : public standin::HostCanvas {
public:
    Vector2 GetSize() override { return {1920, 1080}; }
    void SetPosition(Vector2F at) override { position = at; }
    Vector2F GetPosition() override { return position; }
    void SetColor(LinearColor) override {}
    void DrawString(const std::string&, float, float) override {}
    Vector2F GetStringSize(const std::string&, float, float) override { return {}; }
    void DrawTile(const ImageWrapper*, float, float, float, float, float, float, LinearColor,
                  unsigned int, unsigned char) override {}

private:
    Vector2F position;
};

}  // namespace

FrameHost::FrameHost() { standin::SetHostBackend(this); }

FrameHost::~FrameHost() {
    // Goes first, so that the plugin's callbacks are destroyed while this host is still the
    // installed backend.
    DropPluginWork();
    standin::SetHostBackend(nullptr);
}

void FrameHost::Frame() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // running is empty here, so the swap leaves actions empty. What an action queues through
        // Execute lands there and waits for the next frame, and Execute can take the mutex because
        // the actions run unlocked.
        running.swap(actions);
    }
    for (auto& action : running) {
        action(&facade);
    }
    running.clear();
    SilentCanvas canvas;
    // Under the lock, as the plugin never registers from a drawable: a copy would be the host's
    // own cost.
    const std::lock_guard<std::mutex> lock(mutex);
    // The mutex is not recursive: a drawable that calls a method here which locks it, such as
    // Execute or GetCvarValue, would block itself. Log only touches an atomic.
    for (auto& drawable : drawables) {
        drawable(CanvasWrapper(&canvas));
    }
}

void FrameHost::DropPluginWork() {
    std::deque<std::function<void(GameWrapper*)>> droppedActions;
    std::vector<std::function<void(CanvasWrapper)>> droppedDrawables;
    std::vector<std::shared_ptr<Request>> droppedRequests;
    // Declared after the three containers, so it is released before they are destroyed. A
    // callback's captures may call the host as they go, which would deadlock under the lock.
    const std::lock_guard<std::mutex> lock(mutex);
    droppedActions.swap(actions);
    droppedDrawables.swap(drawables);
    droppedRequests.swap(requests);
    bound.clear();
}

FrameHost::Clock::time_point FrameHost::LastPlay() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return lastPlay;
}

std::vector<std::shared_ptr<FrameHost::Request>> FrameHost::Requests() const {
    const std::lock_guard<std::mutex> lock(mutex);
    // The copy shares the requests, so they stay alive for the caller even after ForgetRequests.
    return requests;
}

void FrameHost::ForgetRequests() {
    std::vector<std::shared_ptr<Request>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(requests);
}

void FrameHost::Log(const std::string&) { ++lines; }

void FrameHost::RegisterCvar(const standin::CvarDefinition& definition) {
    const std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone: registering a name again does not reset its value.
    cvars.emplace(definition.name, definition.defaultValue);
}

void FrameHost::BindCvar(const std::string& name, std::shared_ptr<bool> target) {
    const std::lock_guard<std::mutex> lock(mutex);
    standin::StoreBoundBool(*target, cvars[name]);
    bound.push_back(std::move(target));
}

std::string FrameHost::GetCvarValue(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex);
    return cvars[name];
}

std::filesystem::path FrameHost::DataFolder() { return dataFolder.Path(); }

void FrameHost::Execute(std::function<void(GameWrapper*)> action) {
    const std::lock_guard<std::mutex> lock(mutex);
    actions.push_back(std::move(action));
}

void FrameHost::PlayReplay(const std::wstring&) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        lastPlay = Clock::now();
    }
    // Counted after lastPlay is stored, so a thread that sees the new count gets this play's time
    // or a later one from LastPlay.
    ++plays;
}

void FrameHost::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    const std::lock_guard<std::mutex> lock(mutex);
    drawables.push_back(std::move(drawable));
}

void FrameHost::UnregisterDrawables() {
    std::vector<std::function<void(CanvasWrapper)>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    dropped.swap(drawables);
}

void FrameHost::SendHttpRequest(CurlRequest request, std::wstring targetPath,
                                std::function<void(int, std::wstring)> onDone) {
    auto kept = std::make_shared<Request>();
    kept->request = std::move(request);
    kept->targetPath = std::move(targetPath);
    kept->onDone = std::move(onDone);
    const std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::move(kept));
}
