// The process's decoded editor images: one object per embedded PNG, holding exactly what
// decoding the PNG gives, null for names that are no image, and the same objects for
// threads asking at once.
#include "host/draw/BitmapCache.h"
#include "host/draw/Bitmap.h"
#include "host/draw/Resources.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

std::vector<const char*> ImageNames()
{
    std::vector<const char*> names;
    for (int i = 0; i < NEmbeddedResources(); ++i)
        if (std::strncmp(EmbeddedResourceAt(i)->name, "img/", 4) == 0)
            names.push_back(EmbeddedResourceAt(i)->name);
    return names;
}

bool SamePixels(const Bitmap& a, const Bitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Opaque() != b.Opaque()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.Width()) * sizeof(uint32_t)) != 0)
            return false;
    return true;
}

TEST(BitmapCache, ThreadsAskingAtOnceGetTheSameObjects)
{
    // Many threads each walk every image (in their own order) at once; every thread must
    // end up with the one object per name, also for images no one had decoded before.
    // First in the suite, so the images are not decoded yet when it runs on its own.
    const std::vector<const char*> names = ImageNames();
    constexpr int kThreads = 8;
    std::vector<std::vector<std::shared_ptr<const Bitmap>>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                got[t].resize(names.size());
                for (size_t k = 0; k < names.size(); ++k)
                {
                    const size_t step = t % 2 == 0 ? k : names.size() - 1 - k;
                    const size_t i = (step + static_cast<size_t>(t) * 5) % names.size();
                    got[t][i] = SharedEmbeddedBitmap(names[i]);
                }
            });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(got[0][i], nullptr);
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], got[0][i]);
        EXPECT_EQ(SharedEmbeddedBitmap(names[i]), got[0][i]);
    }
}

TEST(BitmapCache, EveryImageIsOneSharedObjectWithThePixelsOfItsPng)
{
    const std::vector<const char*> names = ImageNames();
    ASSERT_GT(names.size(), 20u);
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::shared_ptr<const Bitmap> first = SharedEmbeddedBitmap(name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(SharedEmbeddedBitmap(name), first);
        // The same name from another buffer (not the resource's own string) finds it too.
        EXPECT_EQ(SharedEmbeddedBitmap(std::string(name).c_str()), first);
        const EmbeddedResource* resource = FindEmbeddedResource(name);
        Image image;
        ASSERT_TRUE(DecodePng(resource->data, resource->size, image));
        EXPECT_TRUE(SamePixels(*first, Bitmap(image)));
    }
    // Different images stay different objects.
    EXPECT_NE(SharedEmbeddedBitmap(names[0]), SharedEmbeddedBitmap(names[1]));
}

TEST(BitmapCache, NamesThatAreNoImageGiveNullEveryTime)
{
    const char* const cases[] = {
        nullptr,
        "",
        "img/none.png",
        "img/",
        "img/knob-40x101.png ",             // a near miss of an embedded name
        "fonts/LiberationSans-Regular.ttf", // embedded, but not a PNG
    };
    for (const char* name : cases)
    {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(SharedEmbeddedBitmap(name), nullptr);
        EXPECT_EQ(SharedEmbeddedBitmap(name), nullptr) << "asked again";
    }
    EXPECT_NE(SharedEmbeddedBitmap("img/knob-40x101.png"), nullptr) << "the real one is unharmed";
}

} // namespace
