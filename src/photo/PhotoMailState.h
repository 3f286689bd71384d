// What a photo mail holds besides the members its class has always had: its
// photos and the split of an album into mails. Internal to the photo mail.
#ifndef TESSALINE_PHOTO_PHOTOMAILSTATE_H
#define TESSALINE_PHOTO_PHOTOMAILSTATE_H

#include "PSendTessaline.h"
#include "photo/InlineResource.h"

#include <cstddef>
#include <vector>

struct PSendTessaline::Impl {
    // The photos inserted or added, in the order of their parts. The first one's
    // copy and Content-ID are itsTempImageName and itsImageId, the members hosts
    // know: its row holds what is remembered of it.
    std::vector<tessaline::photo::InlineResource> photos;
    // The split: the photos of each mail, in order; empty for one mail.
    std::vector<std::vector<std::size_t>> mails;
    // The mail the next build makes: its photos (empty: all), its number and the
    // number of mails for the subject (0 of 0: none).
    std::vector<std::size_t> current;
    unsigned long number = 0;
    unsigned long count = 0;

    void Unsplit()
    {
        mails.clear();
        current.clear();
        number = count = 0;
    }
};

#endif
