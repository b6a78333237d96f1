#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct Vector2 {
    int X = 0;
    int Y = 0;
};

struct Vector2F {
    float X = 0.f;
    float Y = 0.f;
};

// Channels are 0 to 1 for tints and 0 to 255 for text colours, as each operation says.
struct LinearColor {
    float R = 0.f;
    float G = 0.f;
    float B = 0.f;
    float A = 0.f;
};

struct CurlRequestPart {
    std::string name;
    std::string value;
};

struct CurlRequest {
    std::string url;
    std::string method;
    std::map<std::string, std::string> headers;
    std::string body;
    std::vector<CurlRequestPart> parts;
    // (total, received, total to send, sent), in bytes; total is 0 while not announced.
    std::function<void(double, double, double, double)> onProgress;
};
