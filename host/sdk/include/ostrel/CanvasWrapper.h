#pragma once

#include <string>

#include "ostrel/SdkExport.h"
#include "ostrel/WrapperStructs.h"

class ImageWrapper;
namespace standin {
class HostCanvas;
}

// A copyable handle to the canvas the host is drawing this frame.
class PLUGINSDK_API CanvasWrapper {
public:
    explicit CanvasWrapper(standin::HostCanvas* frameCanvas);

    Vector2 GetSize();
    void SetPosition(Vector2 position);
    void SetPosition(Vector2F position);
    Vector2 GetPosition();
    // Colour of later text, channels 0 to 255.
    void SetColor(LinearColor color);
    void DrawString(std::string text, float xScale, float yScale);
    Vector2F GetStringSize(std::string text, float xScale, float yScale);
    // Draws the region (u, v, uWidth, vHeight) of the image, in image pixels, stretched to
    // width x height at the current position and tinted (channels 0 to 1).
    void DrawTile(ImageWrapper* image, float width, float height, float u, float v, float uWidth,
                  float vHeight, LinearColor tint, unsigned int clipTile, unsigned char blend);

private:
    standin::HostCanvas* canvas;
};
