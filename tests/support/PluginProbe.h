/*
 * Static forwarders give a test the fields of a TarnwickReplayPlayer and let it run the download
 * and drawing steps directly, on an object it already holds.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "plugin/TarnwickReplayPlayer.h"

// Lets tests look at the plugin's private members.
class TarnwickReplayPlayerProbe {
public:
    static const std::string& CommandKeyword(const TarnwickReplayPlayer& p) { return p.commandKeyword; }
    static std::uint16_t ServerPort(const TarnwickReplayPlayer& p) { return p.serverPort; }
    static float DownloadProgress(const TarnwickReplayPlayer& p) { return p.downloadProgress.load(); }
    static void SetDownloadProgress(TarnwickReplayPlayer& p, float value) { p.downloadProgress.store(value); }
    // Returns a reference, so looking at the flag adds no share to its use count.
    static const std::shared_ptr<bool>& ActivateGameOnDownload(const TarnwickReplayPlayer& p) {
        return p.activateGameOnDownload;
    }
    // The plugin keeps ownership; null while it holds no image.
    static ImageWrapper* ProgressBarImage(const TarnwickReplayPlayer& p) { return p.progressBarImage.get(); }
    static void DownloadAndPlayReplay(TarnwickReplayPlayer& p, std::string id, std::string token) {
        p.DownloadAndPlayReplay(std::move(id), std::move(token));
    }
    static void DrawDownloadProgress(TarnwickReplayPlayer& p, CanvasWrapper canvas, float progress) {
        p.DrawDownloadProgress(canvas, progress);
    }
    static void DrawProgressFrame(TarnwickReplayPlayer& p, CanvasWrapper canvas) { p.DrawProgressFrame(canvas); }
    // Hands the image over to the plugin, so a pointer obtained from ProgressBarImage before this
    // call may no longer be valid.
    static void SetProgressBarImage(TarnwickReplayPlayer& p, std::unique_ptr<ImageWrapper> image) {
        p.progressBarImage = std::move(image);
    }
};
