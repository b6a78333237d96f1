#pragma once

#include <string>
#include <vector>

#include "host/drawing/Framebuffer.h"
#include "ostrel/HostBackend.h"

namespace standin_host {

// One frame's canvas over a framebuffer. Used only on the game thread while drawables run;
// the position and the text colour start afresh with every frame's canvas.
class SoftwareCanvas final : public standin::HostCanvas {
public:
    explicit SoftwareCanvas(Framebuffer& frame);

    Vector2 GetSize() override;
    void SetPosition(Vector2F newPosition) override;
    Vector2F GetPosition() override;
    void SetColor(LinearColor color) override;
    void DrawString(const std::string& text, float xScale, float yScale) override;
    Vector2F GetStringSize(const std::string& text, float xScale, float yScale) override;
    // Nearest-neighbour sampling of the region, tinted by multiplication and blended over the
    // frame by the picture's alpha times the tint's. Parts of the region outside the picture
    // and of the tile outside the canvas are not drawn; clipTile and blend change nothing.
    void DrawTile(const ImageWrapper* image, float width, float height, float u, float v,
                  float uWidth, float vHeight, LinearColor tint, unsigned int clipTile,
                  unsigned char blend) override;

    // The texts of this canvas's DrawString calls, in order.
    const std::vector<std::string>& Texts() const { return texts; }

private:
    Framebuffer& target;
    Vector2F position{};
    LinearColor textColour{255.f, 255.f, 255.f, 255.f};
    std::vector<std::string> texts;
};

}  // namespace standin_host
