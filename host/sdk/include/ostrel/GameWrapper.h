#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "ostrel/CanvasWrapper.h"
#include "ostrel/SdkExport.h"

class PLUGINSDK_API GameWrapper {
public:
    // Callable from any thread.
    std::filesystem::path GetDataFolder();
    // Runs the action once, later, on the game thread. Callable from any thread.
    void Execute(std::function<void(GameWrapper*)> action);
    // Game thread only.
    void PlayReplay(std::wstring path);
    // Called every frame on the game thread until UnregisterDrawables. Any thread.
    void RegisterDrawable(std::function<void(CanvasWrapper)> drawable);
    void UnregisterDrawables();
};
