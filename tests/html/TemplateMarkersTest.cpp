/*
 * Checks that a template line counts as a marker only when it starts with the marker's exact
 * characters. A table pairs lines with marker constants and the expected answer, and one loop
 * passes each pair to BeginsWithMarker. The lines are spelled out rather than built from the
 * constants, so a changed constant fails here.
 */
#include "html/TemplateMarkers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessaline::html;

TEST(TemplateMarkers, LineBeginsWithMarkerOnlyOnAnExactPrefix)
{
    struct Case {
        std::string line;
        std::string_view marker;
        bool begins;
    };
    // The spelling "begining" and the two spaces before the end of the Background image marker are
    // part of the format: the same line with one space is refused. Case, leading blanks and inner
    // spacing count too, and a line shorter than the marker, even an empty one, is simply no
    // match.
    const Case cases[] = {
        {"<!-- TESSALINE TAG ! User Photo at the begining of the next line -->", kUserPhotoMarker, true},
        {"<!-- TESSALINE TAG ! User text starts the next line -->", kUserTextMarker, true},
        {"<!-- TESSALINE TAG ! Signature Icon at the begining of the next line -->", kSignatureIconMarker, true},
        {"<!-- TESSALINE TAG ! Background image at the begining of the next line  -->", kBackgroundImageMarker, true},
        {"<!-- TESSALINE TAG ! Background texture at the end of the next line -->", kBackgroundTextureMarker, true},
        // Whatever follows the marker on its line is ignored, a CR left by a bare-LF
        // reader included.
        {"<!-- TESSALINE TAG ! User text starts the next line --> and more", kUserTextMarker, true},
        {"<!-- TESSALINE TAG ! User text starts the next line -->\r", kUserTextMarker, true},
        {" <!-- TESSALINE TAG ! User text starts the next line -->", kUserTextMarker, false},
        {"\t<!-- TESSALINE TAG ! User text starts the next line -->", kUserTextMarker, false},
        {"<!-- tessaline tag ! User text starts the next line -->", kUserTextMarker, false},
        {"<!-- TESSALINE TAG ! User Text starts the next line -->", kUserTextMarker, false},
        {"<!--  TESSALINE TAG ! User text starts the next line -->", kUserTextMarker, false},
        {"<!-- TESSALINE TAG ! Background image at the begining of the next line -->", kBackgroundImageMarker, false},
        {"<!-- TESSALINE TAG ! User text starts the next line --", kUserTextMarker, false},
        {"<!--", kUserTextMarker, false},
        {"", kUserTextMarker, false},
        {"<!-- TESSALINE TAG ! User Photo at the begining of the next line -->", kUserTextMarker, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.begins, BeginsWithMarker(c.line, c.marker));
    }
}

}  // namespace
