#pragma once

#include "host/drawing/Framebuffer.h"

namespace standin_host {

// What the host itself draws over the game screen each frame, above the plugins' drawables (its
// settings window). Both calls are made on the game thread, Shown first: a frame with nothing
// to draw is not drawn at all.
class ScreenLayer {
public:
    virtual ~ScreenLayer() = default;
    virtual bool Shown() = 0;
    virtual void Draw(Framebuffer& screen) = 0;
};

}  // namespace standin_host
