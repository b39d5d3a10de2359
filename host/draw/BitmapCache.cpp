#include "host/draw/BitmapCache.h"

#include "host/draw/Bitmap.h"
#include "host/draw/Resources.h"

#include <map>
#include <mutex>
#include <string_view>

namespace
{

// Decoded images by resource name. Only names of embedded resources become keys (the
// names point into the resources' static records), so the map never holds more entries
// than the binary has resources. A resource that does not decode is kept as null, so
// it is not decoded again.
class BitmapCache
{
public:
    std::shared_ptr<const Bitmap> Get(const char* name)
    {
        const EmbeddedResource* resource = FindEmbeddedResource(name);
        if (!resource) return nullptr;
        const std::string_view key(resource->name);
        // Decoded under the lock: instances made on several threads at once then decode
        // each image once between them, and wait for one another only the first time (the
        // instances walk the images in the same order, so decoding outside the lock would
        // only decode the same images several times over in the same wall time).
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mBitmaps.find(key);
        if (found != mBitmaps.end()) return found->second;
        std::shared_ptr<const Bitmap> decoded;
        Image image;
        if (DecodePng(resource->data, resource->size, image)) decoded = std::make_shared<const Bitmap>(image);
        mBitmaps.emplace(key, decoded);
        return decoded;
    }

private:
    std::mutex mMutex;
    std::map<std::string_view, std::shared_ptr<const Bitmap>> mBitmaps;
};

BitmapCache& Cache()
{
    // Made on first use (thread-safe), destroyed with the module's static storage: on
    // dlclose or at exit, so an unloaded plug-in leaves no image behind.
    static BitmapCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const Bitmap> SharedEmbeddedBitmap(const char* name)
{
    return Cache().Get(name);
}
