#pragma once
// Pictures compared with reference PNGs kept in the tree (tests/<module>/references/<name>.png).
//
// Two pixels match when no channel differs by more than `channel`; a picture matches when at
// most `pixels` of its pixels (a fraction of all) do not. A failing comparison writes
// "<name>.actual.png" and "<name>.diff.png" (mismatching pixels red over a dimmed reference)
// into the module's picture output folder and names them in the failure message.
//
// To make or refresh references, run the tests with CORVANE_UPDATE_REFERENCES=1 set, e.g.
//     CORVANE_UPDATE_REFERENCES=1 ctest --preset release -R PictureTest
// Each compared picture then becomes its reference (and the comparison passes).

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/assets/assets.h"

namespace RenderTest {

struct PictureTolerance {
    int channel = 40;
    double pixels = 0.002;
};

/// Whether `actual` matches the reference picture `name`; with `mayUpdate` and
/// CORVANE_UPDATE_REFERENCES set, `actual` becomes the reference instead.
::testing::AssertionResult MatchesReference(const Engine::Texture2D& actual,
                                            const std::string& name,
                                            PictureTolerance tolerance = {}, bool mayUpdate = true);

/// The folder failing comparisons write their pictures into.
std::string PictureOutputDir();

}  // namespace RenderTest
