/*
 * Forwards a plugin's drawing calls to the one HostCanvas given at construction. Copies of a
 * wrapper share that canvas, so a position or colour set through one copy also applies to the
 * others.
 */
#include "ostrel/CanvasWrapper.h"

#include "ostrel/HostBackend.h"

CanvasWrapper::CanvasWrapper(standin::HostCanvas* frameCanvas) : canvas(frameCanvas) {}

Vector2 CanvasWrapper::GetSize() { return canvas->GetSize(); }

void CanvasWrapper::SetPosition(Vector2 position) {
    canvas->SetPosition({static_cast<float>(position.X), static_cast<float>(position.Y)});
}

void CanvasWrapper::SetPosition(Vector2F position) { canvas->SetPosition(position); }

Vector2 CanvasWrapper::GetPosition() {
    // The canvas keeps fractions, but this result drops them towards zero: 10.7 becomes 10 and
    // -0.5 becomes 0. Passing it back to SetPosition can therefore shift the drawing position by
    // less than a pixel.
    const Vector2F position = canvas->GetPosition();
    return {static_cast<int>(position.X), static_cast<int>(position.Y)};
}

void CanvasWrapper::SetColor(LinearColor color) { canvas->SetColor(color); }

void CanvasWrapper::DrawString(std::string text, float xScale, float yScale) {
    canvas->DrawString(text, xScale, yScale);
}

Vector2F CanvasWrapper::GetStringSize(std::string text, float xScale, float yScale) {
    return canvas->GetStringSize(text, xScale, yScale);
}

void CanvasWrapper::DrawTile(ImageWrapper* image, float width, float height, float u, float v,
                             float uWidth, float vHeight, LinearColor tint, unsigned int clipTile,
                             unsigned char blend) {
    canvas->DrawTile(image, width, height, u, v, uWidth, vHeight, tint, clipTile, blend);
}
