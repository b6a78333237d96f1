#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TemporaryFolder.h"
#include "ostrel/HostBackend.h"
#include "pluginsdk.h"

// One recorded canvas call. Position is where the canvas stood when the call was made.
struct CanvasCall {
    std::string name;
    std::vector<float> numbers;
    std::string text;
    Vector2F position;
};

// A canvas that records every call. Text is measured as 7 x 12 pixels per character at scale 1.
class RecordingCanvas : public standin::HostCanvas {
public:
    explicit RecordingCanvas(Vector2 canvasSize) : size(canvasSize) {}

    const std::vector<CanvasCall>& Calls() const { return calls; }
    std::vector<CanvasCall> CallsNamed(const std::string& name) const;

    Vector2 GetSize() override;
    void SetPosition(Vector2F position) override;
    Vector2F GetPosition() override;
    void SetColor(LinearColor color) override;
    void DrawString(const std::string& text, float xScale, float yScale) override;
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) override;
    void DrawTile(const ImageWrapper* image, float width, float height, float u, float v,
                  float uWidth, float vHeight, LinearColor tint, unsigned int clipTile,
                  unsigned char blend) override;

private:
    void Record(std::string name, std::vector<float> numbers, std::string text = {});

    Vector2 size;
    Vector2F position;
    std::vector<CanvasCall> calls;
};

// A host for tests: it records what the plugin asks of it and lets the test play the game
// thread (PumpGameThread) and the HTTP client (CompleteRequest) by hand. Installed as the
// pluginsdk backend for its lifetime. Thread-safe; never calls the plugin under its lock.
// The thread that makes it is the game thread: the console variables' operations and
// PlayReplay called on another one are written as a console line saying so, as the stand-in
// host program does.
class RecordingHost : public standin::HostBackend {
public:
    struct HttpCall {
        CurlRequest request;
        std::wstring targetPath;
        std::function<void(int, std::wstring)> onDone;
    };

    RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;
    ~RecordingHost() override;

    std::filesystem::path DataFolderPath() const { return dataFolder.Path(); }

    // Console.
    std::vector<std::string> Lines() const;
    bool WaitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until the line has been written at least count times.
    bool WaitForLineCount(const std::string& line, std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::size_t CountLines(const std::string& line) const;
    // Waits for a line that starts with the text; the first such line, or nothing.
    std::optional<std::string> WaitForLineStartingWith(
        const std::string& start,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void ClearLines();

    // Console lines and the calls of the host's game facade (by name), in the order they came;
    // for checking the order of what a plugin does.
    std::vector<std::string> Journal() const;

    // Makes the named host operation ("Log", "Execute" or "UnregisterDrawables") raise a
    // std::runtime_error from now on, as a faulty host might; an empty name ends that.
    void ThrowFrom(std::string operation);

    // Console variables.
    std::optional<standin::CvarDefinition> Definition(const std::string& name) const;
    // The booleans bound to the variable (CVarWrapper::bindTo), in binding order.
    std::vector<std::shared_ptr<bool>> BoundFlags(const std::string& name) const;
    void SetCvar(const std::string& name, const std::string& value);

    // Game thread: runs the queued actions, then every drawable once on a new canvas, which
    // it returns.
    RecordingCanvas PumpGameThread(Vector2 canvasSize = {1920, 1080});
    std::size_t PendingActions() const;
    // From now on Execute runs the action at once, on the calling thread, as a host might.
    void RunActionsAtOnce(bool atOnce);
    std::size_t DrawableCount() const;
    std::vector<std::wstring> PlayedReplays() const;

    // What a host lets go of before it closes a plugin's library, since all of it is the
    // plugin's code: queued actions, drawables, bound booleans and the callbacks of requests.
    void DropPluginWork();

    // HTTP.
    bool WaitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::size_t RequestCount() const;
    CurlRequest Request(std::size_t index) const;
    std::wstring TargetPath(std::size_t index) const;
    void ReportProgress(std::size_t index, double total, double received);
    // Writes the body to the request's target path (as a host does, whatever the status) and
    // calls its completion callback.
    void CompleteRequest(std::size_t index, int status, const std::string& body);

    // HostBackend.
    void Log(const std::string& line) override;
    void RegisterCvar(const standin::CvarDefinition& definition) override;
    void BindCvar(const std::string& name, std::shared_ptr<bool> target) override;
    std::string GetCvarValue(const std::string& name) override;
    std::filesystem::path DataFolder() override;
    void Execute(std::function<void(GameWrapper*)> action) override;
    void PlayReplay(const std::wstring& path) override;
    void RegisterDrawable(std::function<void(CanvasWrapper)> drawable) override;
    void UnregisterDrawables() override;
    void SendHttpRequest(CurlRequest request, std::wstring targetPath,
                         std::function<void(int, std::wstring)> onDone) override;

private:
    struct Cvar {
        standin::CvarDefinition definition;
        std::string value;
        std::vector<std::shared_ptr<bool>> bound;
    };
    HttpCall TakeCall(std::size_t index);
    // Under the lock: the line saying that operation was called off the game thread, if it was.
    void NoteOffGameThread(const char* operation, const std::string& subject);
    // Raises when the operation is the one ThrowFrom named. Called under the lock.
    void ThrowIfFailing(const std::string& operation) const;

    TemporaryFolder dataFolder;
    GameWrapper facade;
    const std::thread::id gameThread = std::this_thread::get_id();

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::string> journal;
    std::map<std::string, Cvar> cvars;
    std::deque<std::function<void(GameWrapper*)>> actions;
    std::vector<std::function<void(CanvasWrapper)>> drawables;
    std::vector<std::wstring> played;
    std::vector<HttpCall> calls;
    std::string failingOperation;
    bool actionsAtOnce = false;
};
