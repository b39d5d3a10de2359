#pragma once
// The editor images decoded once per process: every editor of every instance shares
// the one immutable Bitmap of each embedded PNG, so making an instance costs no
// decoding after the first. Any thread.

#include <memory>

class Bitmap;

// The decoded image of the embedded resource `name`, the same object for every call in
// the process; null when there is no such resource or it is not a readable PNG. The
// cache keeps each image until the module is unloaded (its static storage is destroyed
// then); a caller that keeps the pointer keeps the image alive on its own.
std::shared_ptr<const Bitmap> SharedEmbeddedBitmap(const char* name);
