// Helpers of the loader tests: build a game from manifest text and reset the engine's tables between tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Units = std::vector<std::pair<std::string, std::string>>;

std::vector<uint8_t> BuildFromText(const std::string& manifest, const Units& units = {});
// Frees the loaded game and empties every registry the loader fills.
void ResetEngine();
// The bytecode round-trip game, at a given format version.
std::string RoundTripManifest(int version);
uint32_t Word(const std::vector<uint8_t>& file, uint32_t at);
