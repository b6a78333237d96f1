/*
 * Plays the plugin's host in memory: it records log lines, canvas calls and replays, and holds
 * cvars, queued actions, drawables and HTTP requests until the test acts on them. Plugin calls
 * come in through the backend set in the constructor, while the test drives the other side with
 * PumpGameThread, SetCvar and CompleteRequest. One mutex guards the host's records, and changed
 * wakes the waiting methods when a line or request is added. Plugin callbacks run with the mutex
 * released, since they may call back into the host.
 */
#include "RecordingHost.h"

#include "widepath/WidePath.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

std::vector<CanvasCall> RecordingCanvas::CallsNamed(const std::string& name) const {
    std::vector<CanvasCall> named;
    for (const CanvasCall& call : calls) {
        if (call.name == name) {
            named.push_back(call);
        }
    }
    return named;
}

// Stores the current position with each call, so a test can tell where a string or tile was drawn.
void RecordingCanvas::Record(std::string name, std::vector<float> numbers, std::string text) {
    calls.push_back({std::move(name), std::move(numbers), std::move(text), position});
}

Vector2 RecordingCanvas::GetSize() {
    Record("GetSize", {});
    return size;
}

void RecordingCanvas::SetPosition(Vector2F newPosition) {
    // Set before recording, so the entry for SetPosition carries the new position too.
    position = newPosition;
    Record("SetPosition", {newPosition.X, newPosition.Y});
}

Vector2F RecordingCanvas::GetPosition() {
    Record("GetPosition", {});
    return position;
}

void RecordingCanvas::SetColor(LinearColor color) {
    Record("SetColor", {color.R, color.G, color.B, color.A});
}

void RecordingCanvas::DrawString(const std::string& text, float xScale, float yScale) {
    Record("DrawString", {xScale, yScale}, text);
}

Vector2F RecordingCanvas::GetStringSize(const std::string& text, float xScale, float yScale) {
    Record("GetStringSize", {xScale, yScale}, text);
    // Fixed metrics of 7 by 12 per character make layouts predictable: "abc" at scale 2 by 1
    // measures 42 by 12.
    return {7.f * static_cast<float>(text.size()) * xScale, 12.f * yScale};
}

// The image itself is not recorded. The numbers keep the parameter order, so the tint is at
// indexes 6 to 9, clipTile at 10 and blend at 11.
void RecordingCanvas::DrawTile(const ImageWrapper*, float width, float height, float u, float v,
                               float uWidth, float vHeight, LinearColor tint, unsigned int clipTile,
                               unsigned char blend) {
    Record("DrawTile", {width, height, u, v, uWidth, vHeight, tint.R, tint.G, tint.B, tint.A,
                        static_cast<float>(clipTile), static_cast<float>(blend)});
}

RecordingHost::RecordingHost() { standin::SetHostBackend(this); }

RecordingHost::~RecordingHost() { standin::SetHostBackend(nullptr); }

std::vector<std::string> RecordingHost::Lines() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return lines;
}

bool RecordingHost::WaitForLine(const std::string& line, std::chrono::milliseconds timeout) const {
    return WaitForLineCount(line, 1, timeout);
}

bool RecordingHost::WaitForLineCount(const std::string& line, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before waiting, so lines logged before the call count as well.
    return changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line)) >= count;
    });
}

std::optional<std::string> RecordingHost::WaitForLineStartingWith(
    const std::string& start, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    const auto starts = [&](const std::string& line) { return line.rfind(start, 0) == 0; };
    if (!changed.wait_for(lock, timeout,
                          [&] { return std::any_of(lines.begin(), lines.end(), starts); })) {
        return std::nullopt;
    }
    // The lock is still held after the wait, so the line that satisfied it is still there; the
    // earliest match is returned.
    return *std::find_if(lines.begin(), lines.end(), starts);
}

std::size_t RecordingHost::CountLines(const std::string& line) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Leaves the journal alone, which goes on holding the logged lines in order with the other
// operations.
void RecordingHost::ClearLines() {
    const std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
}

std::vector<std::string> RecordingHost::Journal() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return journal;
}

// The copies are shares of their own and keep the flags alive while the caller holds them. An
// unknown name gives an empty list.
std::vector<std::shared_ptr<bool>> RecordingHost::BoundFlags(const std::string& name) const {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = cvars.find(name);
    return found == cvars.end() ? std::vector<std::shared_ptr<bool>>{} : found->second.bound;
}

std::optional<standin::CvarDefinition> RecordingHost::Definition(const std::string& name) const {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = cvars.find(name);
    if (found == cvars.end()) {
        return std::nullopt;
    }
    return found->second.definition;
}

// Changes the value as a user of the host would and writes it to each bound flag. Throws
// std::out_of_range if the cvar was not registered.
void RecordingHost::SetCvar(const std::string& name, const std::string& value) {
    const std::lock_guard<std::mutex> lock(mutex);
    Cvar& cvar = cvars.at(name);
    cvar.value = value;
    for (const auto& target : cvar.bound) {
        standin::StoreBoundBool(*target, value);
    }
}

// Plays one frame on the calling thread: queued actions first, then the drawables, on a new canvas
// that is returned. Call it on the thread in gameThread, or cvar and replay calls made by the
// actions are logged as errors.
RecordingCanvas RecordingHost::PumpGameThread(Vector2 canvasSize) {
    std::deque<std::function<void(GameWrapper*)>> queued;
    std::vector<std::function<void(CanvasWrapper)>> registered;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Actions are taken out and run once; one queued by a running action waits for the next
        // pump. Drawables are copied and stay registered, and one added by an action first draws
        // at the next pump.
        queued.swap(actions);
        registered = drawables;
    }
    for (auto& action : queued) {
        action(&facade);
    }
    RecordingCanvas canvas(canvasSize);
    for (auto& drawable : registered) {
        drawable(CanvasWrapper(&canvas));
    }
    return canvas;
}

std::size_t RecordingHost::PendingActions() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return actions.size();
}

std::size_t RecordingHost::DrawableCount() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return drawables.size();
}

std::vector<std::wstring> RecordingHost::PlayedReplays() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return played;
}

// Lets go of the callbacks and flags the plugin handed over, as a host does when it unloads a
// plugin.
void RecordingHost::DropPluginWork() {
    std::deque<std::function<void(GameWrapper*)>> droppedActions;
    std::vector<std::function<void(CanvasWrapper)>> droppedDrawables;
    std::vector<std::shared_ptr<bool>> droppedFlags;
    std::vector<std::function<void(int, std::wstring)>> droppedCompletions;
    std::vector<std::function<void(double, double, double, double)>> droppedProgress;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        droppedActions.swap(actions);
        droppedDrawables.swap(drawables);
        for (auto& entry : cvars) {
            for (auto& flag : entry.second.bound) {
                droppedFlags.push_back(std::move(flag));
            }
            // The moved-from pointers are null and must go, because SetCvar dereferences each
            // entry.
            entry.second.bound.clear();
        }
        // The calls themselves stay, so indexes and RequestCount do not change. With onDone empty,
        // completing such a request throws in TakeCall.
        for (HttpCall& call : calls) {
            droppedCompletions.push_back(std::exchange(call.onDone, nullptr));
            droppedProgress.push_back(std::exchange(call.request.onProgress, nullptr));
        }
    }
    // Destroyed here, outside the lock: their destructors are the plugin's code.
}

// Counts requests sent so far, including completed ones.
bool RecordingHost::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return calls.size() >= count; });
}

std::size_t RecordingHost::RequestCount() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
}

CurlRequest RecordingHost::Request(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return calls.at(index).request;
}

std::wstring RecordingHost::TargetPath(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return calls.at(index).targetPath;
}

// Calls the plugin's callback on the test's thread: total 200 and received 50 arrive as (200, 50,
// 0, 0). The callback is copied so that it can run without the lock. After the request is
// completed or dropped it is empty, and calling it throws std::bad_function_call.
void RecordingHost::ReportProgress(std::size_t index, double total, double received) {
    std::function<void(double, double, double, double)> onProgress;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        onProgress = calls.at(index).request.onProgress;
    }
    onProgress(total, received, 0, 0);
}

// Claims a request for completion. An empty onDone marks it as used, so a second claim throws,
// while the entry stays in calls to keep later indexes valid.
RecordingHost::HttpCall RecordingHost::TakeCall(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex);
    HttpCall& call = calls.at(index);
    if (!call.onDone) {
        throw std::logic_error("request " + std::to_string(index) + " was completed already");
    }
    HttpCall taken{call.request, call.targetPath, std::move(call.onDone)};
    call.onDone = nullptr;
    // The stored entry must not go on holding plugin code after completion.
    call.request.onProgress = nullptr;
    return taken;
}

void RecordingHost::CompleteRequest(std::size_t index, int status, const std::string& body) {
    HttpCall call = TakeCall(index);
    {
        // The inner block closes the file before onDone runs, so the plugin finds the whole body
        // on disk. Binary mode keeps line endings as given, and the body is written whatever the
        // status.
        std::ofstream file(tarnwick::PathFromWide(call.targetPath), std::ios::binary);
        file << body;
    }
    call.onDone(status, call.targetPath);
}

// Stays in force until another name is set. The names checked are Log, Execute,
// UnregisterDrawables and SendHttpRequest.
void RecordingHost::ThrowFrom(std::string operation) {
    const std::lock_guard<std::mutex> lock(mutex);
    failingOperation = std::move(operation);
}

// The caller must hold the mutex, which guards failingOperation.
void RecordingHost::ThrowIfFailing(const std::string& operation) const {
    if (operation == failingOperation) {
        throw std::runtime_error("the recording host fails " + operation + " on purpose");
    }
}

void RecordingHost::Log(const std::string& line) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Throws before anything is stored, so a failed line appears in neither list.
        ThrowIfFailing("Log");
        lines.push_back(line);
        journal.push_back(line);
    }
    changed.notify_all();
}

// Records an error line but lets the operation go on. The caller already holds the mutex, so this
// adds the line itself: Log would lock the same mutex again.
void RecordingHost::NoteOffGameThread(const char* operation, const std::string& subject) {
    if (std::this_thread::get_id() != gameThread) {
        std::string line =
            std::string("Error: ") + operation + " called outside the game thread, for " + subject;
        lines.push_back(line);
        journal.push_back(std::move(line));
        changed.notify_all();
    }
}

void RecordingHost::RegisterCvar(const standin::CvarDefinition& definition) {
    const std::lock_guard<std::mutex> lock(mutex);
    NoteOffGameThread("registerCvar", definition.name);
    // Registering a name again replaces the definition but keeps the value and bound flags: with
    // default "1" and a value since set to "0", it stays "0".
    auto [entry, added] = cvars.try_emplace(definition.name);
    entry->second.definition = definition;
    if (added) {
        entry->second.value = definition.defaultValue;
    }
}

void RecordingHost::BindCvar(const std::string& name, std::shared_ptr<bool> target) {
    const std::lock_guard<std::mutex> lock(mutex);
    NoteOffGameThread("bindTo", name);
    Cvar& cvar = cvars.at(name);
    // The flag takes the cvar's current value at once, not only at the next change.
    standin::StoreBoundBool(*target, cvar.value);
    cvar.bound.push_back(std::move(target));
}

std::string RecordingHost::GetCvarValue(const std::string& name) {
    const std::lock_guard<std::mutex> lock(mutex);
    NoteOffGameThread("getStringValue", name);
    return cvars.at(name).value;
}

std::filesystem::path RecordingHost::DataFolder() { return dataFolder.Path(); }

void RecordingHost::Execute(std::function<void(GameWrapper*)> action) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ThrowIfFailing("Execute");
        journal.emplace_back("Execute");
        // Queued actions wait for PumpGameThread. Otherwise the action runs below on the calling
        // thread, after the lock is released, because it may call the host again.
        if (!actionsAtOnce) {
            actions.push_back(std::move(action));
            return;
        }
    }
    action(&facade);
}

// Affects later Execute calls; actions already queued still wait for the pump.
void RecordingHost::RunActionsAtOnce(bool atOnce) {
    const std::lock_guard<std::mutex> lock(mutex);
    actionsAtOnce = atOnce;
}

void RecordingHost::PlayReplay(const std::wstring& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    NoteOffGameThread("PlayReplay", tarnwick::PathFromWide(path).u8string());
    journal.emplace_back("PlayReplay");
    played.push_back(path);
}

void RecordingHost::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    const std::lock_guard<std::mutex> lock(mutex);
    journal.emplace_back("RegisterDrawable");
    drawables.push_back(std::move(drawable));
}

void RecordingHost::UnregisterDrawables() {
    // Declared before the lock and so destroyed after it is released: the drawables' destructors
    // may run plugin code.
    std::vector<std::function<void(CanvasWrapper)>> dropped;
    const std::lock_guard<std::mutex> lock(mutex);
    ThrowIfFailing("UnregisterDrawables");
    journal.emplace_back("UnregisterDrawables");
    dropped.swap(drawables);
}

// Sends nothing; the request waits in calls, where its position is the index the test uses to
// inspect, report on or complete it.
void RecordingHost::SendHttpRequest(CurlRequest request, std::wstring targetPath,
                                    std::function<void(int, std::wstring)> onDone) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ThrowIfFailing("SendHttpRequest");
        calls.push_back({std::move(request), std::move(targetPath), std::move(onDone)});
    }
    changed.notify_all();
}
