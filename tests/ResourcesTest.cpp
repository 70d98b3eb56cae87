/*
 * Decodes each embedded picture through the image cache and checks it against its entry in the
 * picture table. The checks cover size, frame layout and transparency, and for filmstrips that the
 * first and last frames differ. Both tests use one index into the picture descriptions and the raw
 * resources, so the two arrays must list the same pictures in the same order. A GUI initialiser is
 * held for the length of each test while the images are decoded.
 */
#include "Resources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Each PNG against what resources/pictures.txt says of it.
TEST (Resources, EveryPictureDecodesWithItsGeometryAndTransparency)
{
    juce::ScopedJuceInitialiser_GUI gui;

    for (int i = 0; i < Resources::numPictures; ++i)
    {
        const auto& p = Resources::pictures[i];
        SCOPED_TRACE (p.name);
        const auto& resource = Resources::resources[i];
        const auto image = juce::ImageCache::getFromMemory (resource.data, resource.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.width);
        EXPECT_EQ (image.getHeight(), p.height);
        if (p.frames > 1)
        {
            // Filmstrips stack square frames vertically, so the height is frames times width: 10
            // frames of 64 pixels make a 640-pixel-tall image.
            EXPECT_EQ (image.getHeight(), p.frames * image.getWidth());
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        auto alphaAt = [&pixels] (int x, int y)
        { return pixels.getPixelColour (x, y).getAlpha(); };

        switch (p.alpha)
        {
            case Resources::Alpha::opaque:
                // Opaque pictures are sampled on a 7-pixel grid rather than read in full;
                // invisible ones below are read at every pixel.
                for (int y = 0; y < p.height; y += 7)
                    for (int x = 0; x < p.width; x += 7)
                        ASSERT_EQ (alphaAt (x, y), 255) << x << "," << y;
                break;

            case Resources::Alpha::invisible:
                for (int y = 0; y < p.height; ++y)
                    for (int x = 0; x < p.width; ++x)
                        ASSERT_EQ (alphaAt (x, y), 0) << x << "," << y;
                break;

            case Resources::Alpha::cutOut:
                // Every frame's corners are see-through, and something is drawn.
                for (int frame = 0; frame < p.frames; ++frame)
                {
                    const auto top = frame * p.width;
                    // A frame spans width rows in a filmstrip and the whole height otherwise; for
                    // frame 2 of 64-pixel frames this checks rows 128 and 191.
                    const auto bottom = top + (p.frames > 1 ? p.width : p.height) - 1;
                    ASSERT_EQ (alphaAt (0, top), 0) << "frame " << frame;
                    ASSERT_EQ (alphaAt (p.width - 1, top), 0) << "frame " << frame;
                    ASSERT_EQ (alphaAt (0, bottom), 0) << "frame " << frame;
                    ASSERT_EQ (alphaAt (p.width - 1, bottom), 0) << "frame " << frame;
                }
                // The centre of the first frame, or of the whole image when there is one frame,
                // must have some coverage, so a fully transparent picture fails here.
                EXPECT_GT (alphaAt (p.width / 2, p.frames > 1 ? p.width / 2 : p.height / 2), 0);
                break;
        }
    }
}

TEST (Resources, FilmstripFramesDifferFromFirstToLast)
{
    juce::ScopedJuceInitialiser_GUI gui;

    for (int i = 0; i < Resources::numPictures; ++i)
    {
        const auto& p = Resources::pictures[i];
        if (p.frames < 2)
            continue;

        SCOPED_TRACE (p.name);
        const auto& resource = Resources::resources[i];
        const auto image = juce::ImageCache::getFromMemory (resource.data, resource.size);
        const auto first = image.getClippedImage ({ 0, 0, p.width, p.width });
        const auto last = image.getClippedImage ({ 0, (p.frames - 1) * p.width, p.width, p.width });

        int differing = 0;
        for (int y = 0; y < p.width; ++y)
            for (int x = 0; x < p.width; ++x)
                differing += first.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
        // More than half a row's worth of pixels must differ, for example over 32 in a 64-pixel
        // frame, so a filmstrip whose frames are nearly identical still fails.
        EXPECT_GT (differing, p.width / 2);
    }
}
