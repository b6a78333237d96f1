#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ostrel/SdkExport.h"
#include "ostrel/WrapperStructs.h"

class CanvasWrapper;
class GameWrapper;
class ImageWrapper;

// What a host program provides to the stand-in pluginsdk. Every wrapper call a plugin makes
// lands in exactly one of these functions. Implementations are called from the game thread,
// the plugin's server thread and HTTP threads alike, so they must be thread-safe, and they
// must not hold a lock of their own while they call back into a plugin.
namespace standin {

struct CvarDefinition {
    std::string name;
    std::string defaultValue;
    std::string description;
    bool searchable = false;
    bool hasMin = false;
    float min = 0.f;
    bool hasMax = false;
    float max = 0.f;
    bool saveToConfig = false;
};

// One frame's drawing surface; only used on the game thread while drawables run.
class HostCanvas {
public:
    virtual ~HostCanvas() = default;
    virtual Vector2 GetSize() = 0;
    virtual void SetPosition(Vector2F position) = 0;
    virtual Vector2F GetPosition() = 0;
    virtual void SetColor(LinearColor color) = 0;
    virtual void DrawString(const std::string& text, float xScale, float yScale) = 0;
    virtual Vector2F GetStringSize(const std::string& text, float xScale, float yScale) = 0;
    virtual void DrawTile(const ImageWrapper* image, float width, float height, float u, float v,
                          float uWidth, float vHeight, LinearColor tint, unsigned int clipTile,
                          unsigned char blend) = 0;
};

class HostBackend {
public:
    virtual ~HostBackend() = default;

    virtual void Log(const std::string& line) = 0;
    virtual void RegisterCvar(const CvarDefinition& definition) = 0;
    virtual void BindCvar(const std::string& name, std::shared_ptr<bool> target) = 0;
    virtual std::string GetCvarValue(const std::string& name) = 0;

    virtual std::filesystem::path DataFolder() = 0;
    virtual void Execute(std::function<void(GameWrapper*)> action) = 0;
    virtual void PlayReplay(const std::wstring& path) = 0;
    virtual void RegisterDrawable(std::function<void(CanvasWrapper)> drawable) = 0;
    virtual void UnregisterDrawables() = 0;

    virtual void SendHttpRequest(CurlRequest request, std::wstring targetPath,
                                 std::function<void(int, std::wstring)> onDone) = 0;
};

// Sets a boolean bound to a console variable (CVarWrapper::bindTo) from the variable's value:
// true for a number other than zero. The plugin reads the boolean on its own threads, so the
// store is atomic.
PLUGINSDK_API void StoreBoundBool(bool& target, const std::string& value);

// The host installs its backend before it loads a plugin and removes it (nullptr) after the
// last plugin library is gone. A wrapper called with no backend installed throws.
PLUGINSDK_API void SetHostBackend(HostBackend* backend);
PLUGINSDK_API HostBackend& Backend();

}  // namespace standin
