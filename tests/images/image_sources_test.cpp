/*
 * Checks the pure helpers that turn a catalogue object into picture lookups: image_titles builds
 * the list of titles to search, parse_size pulls a size out of free text, and the two cutout
 * builders form survey-image query addresses. Each test is a table of inputs with their exact
 * results, and a failing input is dumped into the message.
 */
#include <gtest/gtest.h>

#include "images/image_sources.h"

namespace gw {
namespace {

// The expected lists show the order and the filters. The wiki title comes first. Then comes
// "Messier N", with leading zeros dropped ("m031" gives 31, "M000" gives 0), and only when digits
// alone follow the M. Last comes the first NGC/IC name before a slash, trimmed. "/IC 1" has an
// empty first piece and so yields nothing, and a title may repeat, as "NGC 869" does.
TEST(ImageTitles, WikiTitleThenMessierNumberThenFirstDesignation) {
    struct Case {
        Json obj;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases{
        {{{"wiki", "Andromeda Galaxy"}, {"messier", "M31"}, {"ngcic", "NGC 224/NGC 225"}},
         {"Andromeda Galaxy", "Messier 31", "NGC 224"}},
        {{{"messier", "m031"}, {"ngcic", "  NGC 224 "}}, {"Messier 31", "NGC 224"}},
        {{{"messier", "M"}, {"ngcic", "/IC 1"}}, {}},
        {{{"messier", "M31a"}, {"ngcic", "IC 434 / B33"}}, {"IC 434"}},
        {{{"messier", "M000"}}, {"Messier 0"}},
        {{{"wiki", nullptr}, {"messier", ""}, {"ngcic", ""}}, {}},
        {{{"wiki", "NGC 869"}, {"ngcic", "NGC 869/NGC 884"}}, {"NGC 869", "NGC 869"}},
        {{{"id", "u_123"}, {"primary_name", "My target"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(image_titles(c.obj), c.titles) << c.obj.dump();
}

TEST(ParseSize, LargestNumberOfTheText) {
    struct Case {
        Json text;
        std::optional<double> size;
    };
    // A number ending in a bare point ("5.") still counts; text without digits and JSON null give
    // no size.
    for (const auto& c : std::vector<Case>{{"178x63", 178.0},
                                           {"3.5", 3.5},
                                           {"6x4", 6.0},
                                           {"0.8 x 12.25", 12.25},
                                           {"5.", 5.0},
                                           {"", std::nullopt},
                                           {"about", std::nullopt},
                                           {nullptr, std::nullopt}})
        EXPECT_EQ(parse_size(c.text), c.size) << c.text.dump();
}

TEST(DssCutout, FieldOfViewAndRightAscensionInTheQuery) {
    // Three hours of right ascension become 45.0 degrees, and a size of 178 gives a field of 1.4.
    EXPECT_EQ(dss_cutout_url("http://h", 3.0, 41.27, 178.0, 512),
              "http://h/hips-image-services/hips2fits?hips=CDS%2FP%2FDSS2%2Fcolor&ra=45.0&dec=41.27"
              "&width=512&height=512&projection=TAN&fov=1.4&format=jpg");
    struct Case {
        double ra_hours;
        std::optional<double> size;
        std::string ra, fov;
    };
    // Hours wrap into degrees from 0 to 360: -1.5 h gives 337.5 and 25 h gives 15.0. The field
    // grows with the size (14 gives 0.513, 3.5 gives 0.128), size 2 gives 0.12, and an absent or
    // zero size gives 0.35.
    for (const auto& c : std::vector<Case>{
             {-1.5, 14.0, "ra=337.5", "fov=0.513"},
             {1.0, 2.0, "ra=15.0", "fov=0.12"},
             {25.0, std::nullopt, "ra=15.0", "fov=0.35"},
             {0.0, 0.0, "ra=0.0", "fov=0.35"},
             {12.0, 3.5, "ra=180.0", "fov=0.128"},
         }) {
        const std::string url = dss_cutout_url("http://h", c.ra_hours, -5.5, c.size, 384);
        EXPECT_NE(url.find("&" + c.ra + "&dec=-5.5&width=384&height=384&"), std::string::npos)
            << url;
        EXPECT_NE(url.find("&" + c.fov + "&format=jpg"), std::string::npos) << url;
    }
}

// The framing view's picture: the width asked, to 0.01 degree, whatever the object's size.
TEST(SurveyCutout, WidthAskedAroundThePosition) {
    // 2.456 rounds to 2.46 and 23.5 h becomes 352.5 degrees; the near-pole declination passes
    // through as given.
    EXPECT_EQ(survey_cutout_url("http://h", 23.5, 89.5, 2.456, 1024),
              "http://h/hips-image-services/hips2fits?hips=CDS%2FP%2FDSS2%2Fcolor&ra=352.5"
              "&dec=89.5&width=1024&height=1024&projection=TAN&fov=2.46&format=jpg");
    EXPECT_NE(survey_cutout_url("http://h", -1.5, -5.0, 12.0, 1024).find("&ra=337.5&dec=-5.0&"),
              std::string::npos);
}

}  // namespace
}  // namespace gw
