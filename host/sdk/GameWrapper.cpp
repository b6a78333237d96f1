/*
 * Hands each call to the backend installed at that moment; the wrapper keeps no state of its own.
 * Backend() throws std::logic_error while none is installed, so every method here can throw.
 */
#include "ostrel/GameWrapper.h"

#include <utility>

#include "ostrel/HostBackend.h"

std::filesystem::path GameWrapper::GetDataFolder() { return standin::Backend().DataFolder(); }

void GameWrapper::Execute(std::function<void(GameWrapper*)> action) {
    standin::Backend().Execute(std::move(action));
}

void GameWrapper::PlayReplay(std::wstring path) { standin::Backend().PlayReplay(path); }

void GameWrapper::RegisterDrawable(std::function<void(CanvasWrapper)> drawable) {
    standin::Backend().RegisterDrawable(std::move(drawable));
}

void GameWrapper::UnregisterDrawables() { standin::Backend().UnregisterDrawables(); }
