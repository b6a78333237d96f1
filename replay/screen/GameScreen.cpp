#include "replay/screen/GameScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/Log.h"
#include "log/PrintableText.h"
#include "replay/common/ByteSizes.h"
#include "replay/common/ScreenName.h"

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

const std::string& GameScreen::BarLabel(RunningDownloads::Download& download) {
    const LastReport report = download.Reports().Last();
    RunningDownloads::Download::ScreenLabel& label = download.Label();
    // Made again only when the figures change, which they do a few times a second at most.
    if (label.text.empty() || label.received != report.received || label.total != report.total) {
        label.received = report.received;
        label.total = report.total;
        label.text =
            fmt::format("{}: {}", ScreenName(download.Id()),
                        ReadableProgress(WholeBytes(report.received), WholeBytes(report.total)));
    }
    return label.text;
}

GameScreen::GameScreen(std::unique_ptr<ImageWrapper> progressBarImage,
                       std::shared_ptr<RunningDownloads> runningDownloads, Clock steadyClock)
    : bar(std::move(progressBarImage)),
      notices(steadyClock),
      running(std::move(runningDownloads)),
      clock(std::move(steadyClock)) {}

void GameScreen::DrawFrame(CanvasWrapper canvas) {
    const auto now = clock();
    // Measured once a frame, and only in a frame that shows something: most frames show
    // nothing.
    LazyStyle style{canvas};
    DrawBars(canvas, style, now);
    DrawNotices(canvas, style, now);
}

const GameScreen::TextStyle& GameScreen::LazyStyle::Get() {
    if (style) {
        return *style;
    }
    style.emplace(TextStyle{1.f, 0.f, 0.f, 0.f});
    size = canvas.GetSize();
    const float wanted =
        std::max(kLeastTextHeight, static_cast<float>(size.Y) / kScreenHeightPerTextHeight);
    const float atOne = canvas.GetStringSize(kMeasuredText, 1.f, 1.f).Y;
    // Whole scales: a bitmap font drawn at a whole scale keeps every stroke equally thick.
    if (atOne > 0.f) {
        style->scale = std::ceil(wanted / atOne);
    }
    style->lineHeight = atOne * style->scale;
    style->padding = std::ceil(style->lineHeight * 0.3f);
    style->widest = static_cast<float>(size.X) - 2.f * style->lineHeight;
    return *style;
}

float GameScreen::DrawTextLine(CanvasWrapper& canvas, const TextStyle& style,
                               const std::string& text, float centreX, float top,
                               LinearColor colour) const {
    const Vector2F size = canvas.GetStringSize(text, style.scale, style.scale);
    if (size.X <= style.widest) {
        return DrawTextBox(canvas, style, &text, &size, 1, centreX, top, colour);
    }
    const std::vector<std::string> lines = WrapToWidth(canvas, style, text);
    std::vector<Vector2F> sizes;
    for (const std::string& line : lines) {
        sizes.push_back(canvas.GetStringSize(line, style.scale, style.scale));
    }
    return DrawTextBox(canvas, style, lines.data(), sizes.data(), lines.size(), centreX, top,
                       colour);
}

float GameScreen::DrawTextBox(CanvasWrapper& canvas, const TextStyle& style,
                              const std::string* lines, const Vector2F* sizes, std::size_t count,
                              float centreX, float top, LinearColor colour) const {
    float widestLine = 0.f;
    for (std::size_t index = 0; index < count; ++index) {
        widestLine = std::max(widestLine, sizes[index].X);
    }
    const float boxWidth = std::min(widestLine, style.widest) + 2.f * style.padding;
    const float lineStep = style.lineHeight + style.padding;
    const float boxHeight = static_cast<float>(count) * lineStep + style.padding;
    canvas.SetPosition(Vector2F{std::round(centreX - boxWidth * 0.5f), top});
    bar.DrawBackdrop(canvas, boxWidth, boxHeight);
    canvas.SetColor(colour);
    float lineTop = top + style.padding;
    for (std::size_t index = 0; index < count; ++index) {
        float scale = style.scale;
        Vector2F size = sizes[index];
        if (size.X > style.widest) {
            // A word wider than the screen: narrower rather than cut, as every word of a notice
            // says something.
            scale *= style.widest / size.X;
            size = canvas.GetStringSize(lines[index], scale, scale);
        }
        canvas.SetPosition(Vector2F{std::round(centreX - size.X * 0.5f),
                                    lineTop + std::round((style.lineHeight - size.Y) * 0.5f)});
        canvas.DrawString(lines[index], scale, scale);
        lineTop += lineStep;
    }
    return boxHeight;
}

std::vector<std::string> GameScreen::WrapToWidth(CanvasWrapper& canvas, const TextStyle& style,
                                                 const std::string& text) {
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

void GameScreen::DrawBars(CanvasWrapper& canvas, LazyStyle& lazyStyle,
                          std::chrono::steady_clock::time_point now) {
    // The first download's bar stands where a lone bar always has, centred at two thirds of
    // the screen's height; each later one above the one before, with its label above it.
    int shown = 0;
    running->VisitShown(
        now,
        [&](RunningDownloads::Download& download) {
            const TextStyle& style = lazyStyle.Get();
            const Vector2 size = lazyStyle.Size();
            const int centreX = static_cast<int>(size.X * 0.5);
            const int firstCentreY = static_cast<int>(size.Y * 0.67);
            const Vector2F barSize = bar.BarSize();
            const float labelBox = style.lineHeight + 2.f * style.padding;
            const float gap = style.padding;
            const float slot = barSize.Y + gap + labelBox + 2.f * gap;
            const int centreY = firstCentreY - static_cast<int>(slot * static_cast<float>(shown));
            ++shown;
            const float barTop = static_cast<float>(centreY) - barSize.Y * 0.5f;
            DrawTextLine(canvas, style, BarLabel(download), static_cast<float>(centreX),
                         barTop - gap - labelBox, kLabelColour);
            // The one thread that comes back regularly, and a lock for each page that asked.
            for (const auto& watcher : download.Watchers()) {
                watcher->SendHeldProgress();
            }
            const float progress = download.Progress().Fraction();
            // The bound is 100, not 1: a full bar stays on screen until the download completes.
            if (progress > 0.f && progress < 100.f) {
                canvas.SetPosition(Vector2{centreX, centreY});
                bar.DrawDownloadProgress(canvas, progress, style.scale);
            }
        },
        [&](RunningDownloads::Download& download,
            const std::vector<std::shared_ptr<RequestReport>>& watchers) {
            notices.Failed(download.Id(), RequestFailure::kStalled);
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

void GameScreen::DrawNotices(CanvasWrapper& canvas, LazyStyle& lazyStyle,
                             std::chrono::steady_clock::time_point now) {
    std::optional<float> top;
    notices.VisitShown(now, [&](const ReplayNotices::Notice& notice) {
        const TextStyle& style = lazyStyle.Get();
        const float centreX = static_cast<float>(lazyStyle.Size().X) * 0.5f;
        if (!top) {
            top = std::round(static_cast<float>(lazyStyle.Size().Y) * 0.06f);
        }
        const LinearColor colour =
            notice.tone == ReplayNotices::Tone::kPlaying ? kPlayingColour : kFailureColour;
        *top += DrawTextLine(canvas, style, notice.text, centreX, *top, colour) + style.padding;
    });
}

}  // namespace tarnwick
