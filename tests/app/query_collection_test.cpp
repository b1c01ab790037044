// Query strings and URL parts as links and page URLs give them.
#include "app/query_collection.h"

#include <gtest/gtest.h>

namespace exhibra::app {
namespace {

// Checks how a query string becomes decoded pairs and how a URL is cut into scheme, host and
// query, where a part that is absent comes back as nullopt and not as empty text.
TEST(QueryCollection, DecodesValuesAndFindsTheFirstPair) {
    const auto query = QueryCollection::Parse("?a=1&b=x+y%2Fz&&flag&a=2&bad=%zz&end=%4");
    EXPECT_EQ(query.Get("a"), "1");
    EXPECT_EQ(query.Get("b"), "x y/z");
    EXPECT_EQ(query.Get("flag"), "");
    // An escape that is malformed or cut short stays as written and does not fail the parse.
    EXPECT_EQ(query.Get("bad"), "%zz");
    EXPECT_EQ(query.Get("end"), "%4");
    // Names are compared with their case, and a missing name differs from the bare "flag", whose
    // value is empty.
    EXPECT_EQ(query.Get("A"), std::nullopt);
    EXPECT_EQ(QueryCollection::Parse("").Size(), 0U);
}

TEST(SplitUrl, TakesSchemeHostAndTheQueryBeforeTheFragment) {
    const auto parts = SplitUrl("https://museum.example:8443/visit?exhibit=3&hall=B#guide=en");
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.host, "museum.example:8443");
    EXPECT_EQ(parts.query, "exhibit=3&hall=B");

    const auto bare = SplitUrl("exhibra:visit");
    EXPECT_EQ(bare.scheme, "exhibra");
    EXPECT_EQ(bare.host, std::nullopt);
    EXPECT_EQ(bare.query, std::nullopt);
    EXPECT_EQ(SplitUrl("/relative?x=1").scheme, std::nullopt);
    EXPECT_EQ(SplitUrl("/relative?x=1").query, "x=1");
}

}  // namespace
}  // namespace exhibra::app
