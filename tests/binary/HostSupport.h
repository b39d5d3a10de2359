#pragma once
// Helpers of the host-level suites: the built plug-in loaded through our hosting
// library, prepared as a DAW prepares an instance, and channel buffers.

#include "contract/ParameterIds.h"
#include "tools/hosting/VstHost.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace hosttest
{

// Loads the plug-in binary (ZORVELT_PLUGIN_PATH unless another path is given); null with a
// test failure when it cannot be loaded.
std::unique_ptr<hosting::HostedPlugin> LoadPlugin(const std::string& path = ZORVELT_PLUGIN_PATH);
// Loads, opens, sets 44100 Hz and the block size, and resumes.
std::unique_ptr<hosting::HostedPlugin> LoadReadyPlugin(int blockSize = 1024);

// Two channels of `frames` samples, all set to `fill`, with the pointer arrays hosts pass.
template <typename T> struct StereoBuffer
{
    explicit StereoBuffer(int frames, T fill = T(0))
        : left(static_cast<size_t>(frames > 0 ? frames : 1), fill),
          right(static_cast<size_t>(frames > 0 ? frames : 1), fill)
    {
        channels[0] = left.data();
        channels[1] = right.data();
    }
    void Fill(T value)
    {
        std::fill(left.begin(), left.end(), value);
        std::fill(right.begin(), right.end(), value);
    }
    // Largest magnitude over the first `frames` samples of both channels.
    double Peak(int frames) const
    {
        double peak = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double l = left[static_cast<size_t>(i)] < 0 ? -double(left[static_cast<size_t>(i)])
                                                              : double(left[static_cast<size_t>(i)]);
            const double r = right[static_cast<size_t>(i)] < 0 ? -double(right[static_cast<size_t>(i)])
                                                               : double(right[static_cast<size_t>(i)]);
            peak = l > peak ? l : peak;
            peak = r > peak ? r : peak;
        }
        return peak;
    }
    std::vector<T> left, right;
    T* channels[2];
};

} // namespace hosttest
