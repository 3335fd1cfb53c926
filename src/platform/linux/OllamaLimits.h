#pragma once

#include <chrono>

// The time bounds of the local model service's client.
struct OllamaLimits
{
    // For a check of the service: to connect, then for the whole answer.
    std::chrono::milliseconds connect { 300 };
    std::chrono::milliseconds answer { 2000 };
    // The longest wait for more of an answer being generated; a model that
    // is still loading sends nothing for a while.
    std::chrono::milliseconds silence { std::chrono::seconds(120) };
    // How long the service may take to load a model for a prewarm.
    std::chrono::milliseconds prewarm { std::chrono::minutes(5) };
};
