#pragma once
// Scrambling of game-server request bodies. The key rows are not part of the host: the script
// assembly creates the scrambler, fills `keys` with the rows it shares with the game server and
// installs it in `Network::encryption`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine/object.h"

namespace Corvane {

/// Turns the text of a request body into scrambled UTF-8 bytes with one of nine key rows.
/// (`NetWork`, capital W, is the name the scripts use for this class.)
class NetWorkEncryption : public Engine::Object {
public:
    /// A scrambler without key rows (`keys` stays absent until its owner assigns it).
    NetWorkEncryption() = default;

    /// The key rows: rows 0 to 8 are used, and in each the values at positions 0 to 9.
    std::optional<std::vector<std::vector<std::int32_t>>> keys;

    /// The scrambled form of the UTF-8 text `input`, or none when `keys` is absent or `input`
    /// is empty. A row number r from 0 to 8 is drawn at random; the output is the digit of r
    /// followed by the UTF-16 code units of `input`, where each unit below 128 is replaced by
    /// itself minus the next of the row's first ten values (cycling, low 16 bits kept) and
    /// every other unit is copied; the result is encoded as UTF-8 (unpaired surrogates as
    /// U+FFFD). Fails with `Engine::IndexError` when `keys` has fewer than 9 rows or the drawn
    /// row is shorter than the key positions the text reaches.
    std::optional<std::vector<std::uint8_t>> GetBytes(std::string_view input) const;
};

}  // namespace Corvane
