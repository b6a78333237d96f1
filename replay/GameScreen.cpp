#include "replay/GameScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/ByteSizes.h"

namespace tarnwick {

namespace {

// Text at least 16 pixels high on a 720-line screen, and growing with the screen.
constexpr float kLeastTextHeight = 16.f;
constexpr float kScreenHeightPerTextHeight = 720.f / kLeastTextHeight;
// What text is measured by: a capital and a descender, the full height of a line.
constexpr const char* kMeasuredText = "Hg";

const LinearColor kLabelColour{255.f, 255.f, 255.f, 255.f};
const LinearColor kPlayingColour{150.f, 235.f, 150.f, 255.f};
const LinearColor kFailureColour{255.f, 165.f, 145.f, 255.f};

std::uintmax_t WholeBytes(double bytes) {
    return bytes > 0 ? static_cast<std::uintmax_t>(bytes) : 0;
}

}  // namespace

struct GameScreen::TextStyle {
    float scale = 1.f;
    // The height of a line at that scale, and the room around it on its backdrop.
    float lineHeight = 0.f;
    float padding = 0.f;
    // How wide a line may be: the screen less a margin on either side.
    float widest = 0.f;
};

GameScreen::GameScreen(std::unique_ptr<ImageWrapper> progressBarImage,
                       std::shared_ptr<RunningDownloads> runningDownloads, Clock steadyClock)
    : bar(std::move(progressBarImage)),
      notices(steadyClock),
      running(std::move(runningDownloads)),
      clock(std::move(steadyClock)) {}

void GameScreen::DrawFrame(CanvasWrapper canvas) {
    const auto now = clock();
    const Vector2 size = canvas.GetSize();
    const TextStyle style = LegibleText(canvas, size);
    DrawBars(canvas, style, size, now);
    DrawNotices(canvas, style, size, now);
}

GameScreen::TextStyle GameScreen::LegibleText(CanvasWrapper& canvas, Vector2 size) const {
    TextStyle style;
    const float wanted =
        std::max(kLeastTextHeight, static_cast<float>(size.Y) / kScreenHeightPerTextHeight);
    const float atOne = canvas.GetStringSize(kMeasuredText, 1.f, 1.f).Y;
    // Whole scales: a bitmap font drawn at a whole scale keeps every stroke equally thick.
    if (atOne > 0.f) {
        style.scale = std::ceil(wanted / atOne);
    }
    style.lineHeight = atOne * style.scale;
    style.padding = std::ceil(style.lineHeight * 0.3f);
    style.widest = static_cast<float>(size.X) - 2.f * style.lineHeight;
    return style;
}

float GameScreen::DrawTextLine(CanvasWrapper& canvas, const TextStyle& style,
                               const std::string& text, float centreX, float top,
                               LinearColor colour) const {
    const std::vector<std::string> lines = WrapToWidth(canvas, style, text);
    float widestLine = 0.f;
    for (const std::string& line : lines) {
        widestLine = std::max(widestLine, canvas.GetStringSize(line, style.scale, style.scale).X);
    }
    const float boxWidth = std::min(widestLine, style.widest) + 2.f * style.padding;
    const float lineStep = style.lineHeight + style.padding;
    const float boxHeight =
        static_cast<float>(lines.size()) * lineStep - style.padding + 2.f * style.padding;
    canvas.SetPosition(Vector2F{std::round(centreX - boxWidth * 0.5f), top});
    bar.DrawBackdrop(canvas, boxWidth, boxHeight);
    canvas.SetColor(colour);
    float lineTop = top + style.padding;
    for (const std::string& line : lines) {
        float scale = style.scale;
        Vector2F size = canvas.GetStringSize(line, scale, scale);
        if (size.X > style.widest) {
            // A word wider than the screen: narrower rather than cut, as every word of a notice
            // says something.
            scale *= style.widest / size.X;
            size = canvas.GetStringSize(line, scale, scale);
        }
        canvas.SetPosition(Vector2F{std::round(centreX - size.X * 0.5f),
                                    lineTop + std::round((style.lineHeight - size.Y) * 0.5f)});
        canvas.DrawString(line, scale, scale);
        lineTop += lineStep;
    }
    return boxHeight;
}

std::vector<std::string> GameScreen::WrapToWidth(CanvasWrapper& canvas, const TextStyle& style,
                                                 const std::string& text) {
    if (canvas.GetStringSize(text, style.scale, style.scale).X <= style.widest) {
        return {text};
    }
    // Broken between words, each line as long as fits: on a small screen a long notice takes
    // two lines rather than smaller letters.
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        std::string longer = line.empty() ? word : line + " " + word;
        if (line.empty() ||
            canvas.GetStringSize(longer, style.scale, style.scale).X <= style.widest) {
            line = std::move(longer);
        } else {
            lines.push_back(std::move(line));
            line = word;
        }
        start = end + 1;
    }
    lines.push_back(std::move(line));
    return lines;
}

void GameScreen::DrawBars(CanvasWrapper& canvas, const TextStyle& style, Vector2 size,
                          std::chrono::steady_clock::time_point now) {
    // The first download's bar stands where a lone bar always has, centred at two thirds of
    // the screen's height; each later one above the one before, with its label above it.
    const int centreX = static_cast<int>(size.X * 0.5);
    const int firstCentreY = static_cast<int>(size.Y * 0.67);
    const Vector2F barSize = bar.BarSize();
    const float labelBox = style.lineHeight + 2.f * style.padding;
    const float gap = style.padding;
    const float slot = barSize.Y + gap + labelBox + 2.f * gap;
    int shown = 0;
    running->VisitShown(
        now,
        [&](RunningDownloads::Download& download) {
            const int centreY = firstCentreY - static_cast<int>(slot * static_cast<float>(shown));
            ++shown;
            const LastReport report = download.Reports().Last();
            const float barTop = static_cast<float>(centreY) - barSize.Y * 0.5f;
            DrawTextLine(canvas, style,
                         fmt::format("{}: {}", ScreenName(download.Id()),
                                     ReadableProgress(WholeBytes(report.received),
                                                      WholeBytes(report.total))),
                         static_cast<float>(centreX), barTop - gap - labelBox, kLabelColour);
            const float progress = download.Progress().Fraction();
            // The bound is 100, not 1: a full bar stays on screen until the download completes.
            if (progress > 0.f && progress < 100.f) {
                canvas.SetPosition(Vector2{centreX, centreY});
                bar.DrawDownloadProgress(canvas, progress, style.scale);
            }
        },
        [&](RunningDownloads::Download& download,
            const std::vector<std::shared_ptr<RequestReport>>& watchers) {
            notices.Failed(download.Id(), RequestFailure::kStalled, 0);
            for (const auto& watcher : watchers) {
                watcher->Failed(RequestFailure::kStalled, 0);
            }
            WriteLog(
                "The download of the replay with id {} stalled: no progress for {} s, its bar is "
                "taken off the screen",
                PrintableText(download.Id()),
                std::chrono::duration_cast<std::chrono::seconds>(running->StallLimit()).count());
        });
}

void GameScreen::DrawNotices(CanvasWrapper& canvas, const TextStyle& style, Vector2 size,
                             std::chrono::steady_clock::time_point now) {
    const float centreX = static_cast<float>(size.X) * 0.5f;
    float top = std::round(static_cast<float>(size.Y) * 0.06f);
    notices.VisitShown(now, [&](const ReplayNotices::Notice& notice) {
        const LinearColor colour =
            notice.tone == ReplayNotices::Tone::kPlaying ? kPlayingColour : kFailureColour;
        top += DrawTextLine(canvas, style, notice.text, centreX, top, colour) + style.padding;
    });
}

}  // namespace tarnwick
