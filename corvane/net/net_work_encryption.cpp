/*
 * Scrambles a request text by subtracting the values of a randomly drawn key row from its ASCII
 * units. The row's digit leads the output, which tells the receiver which row to add back.
 */
#include "corvane/net/net_work_encryption.h"

#include <string>

#include "platform/engine/errors.h"
#include "platform/engine/random.h"
#include "platform/engine/text.h"

namespace Corvane {

namespace {

constexpr std::size_t kRowsUsed = 9;
constexpr std::size_t kValuesUsed = 10;

}  // namespace

std::optional<std::vector<std::uint8_t>> NetWorkEncryption::GetBytes(std::string_view input) const {
    if (!keys || input.empty()) return std::nullopt;
    if (keys->size() < kRowsUsed)
        throw Engine::IndexError("the scrambler needs " + std::to_string(kRowsUsed) +
                                 " key rows, it has " + std::to_string(keys->size()));
    const int r = Engine::Random::Range(0, static_cast<int>(kRowsUsed));
    const std::vector<std::int32_t>& row = (*keys)[static_cast<std::size_t>(r)];

    const std::u16string units = Engine::Text::Utf8ToUtf16(input);
    std::u16string output;
    output.reserve(units.size() + 1);
    // The upper bound of the draw is exclusive, so r stays within 0 to 8 and fits one digit.
    output.push_back(static_cast<char16_t>(u'0' + r));
    std::size_t k = 0;
    for (char16_t c : units) {
        if (c >= 128) {
            // The key position does not move for a copied unit.
            output.push_back(c);
            continue;
        }
        if (k >= row.size())
            throw Engine::IndexError("key row " + std::to_string(r) + " has " +
                                     std::to_string(row.size()) + " values, position " +
                                     std::to_string(k) + " is needed");
        // Unsigned arithmetic wraps without overflow: 'A' (65) minus a key value of 70 gives -5,
        // kept as 0xFFFB.
        const std::uint32_t difference = static_cast<std::uint32_t>(static_cast<std::int32_t>(c)) -
                                         static_cast<std::uint32_t>(row[k]);
        output.push_back(static_cast<char16_t>(difference & 0xFFFF));
        k = (k + 1) % kValuesUsed;
    }
    const std::string text = Engine::Text::Utf16ToUtf8(output);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace Corvane
