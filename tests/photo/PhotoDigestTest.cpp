// The digest that tells a changed working copy: one value however the bytes are
// cut, another for a copy cut short, grown by a zero byte or changed in one place.
#include "photo/PhotoDigest.h"

#include <gtest/gtest.h>

#include <string>

using tessaline::photo::PhotoDigest;

namespace {

std::size_t Whole(const std::string& bytes)
{
    PhotoDigest d;
    d.Add(bytes.data(), bytes.size());
    return d.Value();
}

}  // namespace

TEST(PhotoDigest, SameForEveryCutDifferentForEveryChange)
{
    std::string photo(37, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<char>(i * 29 + 3);
    const std::size_t whole = Whole(photo);
    for (std::size_t a = 0; a <= photo.size(); ++a)
        for (std::size_t b = a; b <= photo.size(); ++b) {
            PhotoDigest d;
            d.Add(photo.data(), a);
            d.Add(photo.data() + a, b - a);
            d.Add(photo.data() + b, photo.size() - b);
            EXPECT_EQ(d.Value(), whole) << a << ", " << b;
            EXPECT_EQ(d.Size(), photo.size());
        }
    std::string changed = photo;
    changed[20] ^= 1;
    for (const std::string& other : {photo.substr(0, 36), photo + '\0', changed, std::string()})
        EXPECT_NE(Whole(other), whole);
    EXPECT_NE(Whole(std::string(8, '\0')), Whole(std::string(16, '\0')));
}
