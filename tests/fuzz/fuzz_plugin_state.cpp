// Fuzz target: hostile state chunks (effSetChunk, program and bank) into the built
// plug-in binary, followed by process calls. Each input starts from the default bank.
//
// Input byte 0:
//   bit 0     0: a program chunk, 1: a bank chunk
//   bits 1-2  what comes before the remaining input bytes in the chunk handed over:
//             0 nothing (the input is the whole chunk); 1 the target's own program up
//             to the end of its clip path (the input is the envelope and what follows);
//             2 that program's header and parameters (the input starts at the path
//             length); 3 the target's own bank up to the end of its first clip path
//   bits 3-5  the block size of the process calls after the load (kBlocks)
//   bits 6-7  how many process calls (kCalls)
// The rest: chunk bytes.
//
// Aborts: an output sample that is not finite; the default bank refused; after the
// load, a program or bank chunk smaller than the smallest valid one, refused when
// handed back, or different when read again (the momentary buttons and Zoom, which
// a clip may clamp, zeroed before the comparison).
//
// ZORVELT_FUZZ_SEEDS=<folder> makes the target write its starting seeds there
// (run with -runs=0).

#include "PluginFuzz.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace pluginfuzz;

constexpr int kBlocks[8] = {1, 7, 64, 256, 512, 1000, 4096, 33};
constexpr int kCalls[4] = {1, 3, 8, 24};
constexpr int kMaxBlock = 4096;

hosting::HostedPlugin* gPlugin = nullptr;
std::vector<uint8_t> gDefaultBank;
std::vector<uint8_t> gClipProgram; // the default program with the test clip and an envelope
std::vector<uint8_t> gClipBank;    // the bank after that program was loaded and played
size_t gClipBankPathEnd = 0;
std::vector<float> gLeft(kMaxBlock), gRight(kMaxBlock), gInLeft(kMaxBlock), gInRight(kMaxBlock);

void Process(int frames)
{
    float* inputs[2] = {gInLeft.data(), gInRight.data()};
    float* outputs[2] = {gLeft.data(), gRight.data()};
    std::fill(gLeft.begin(), gLeft.begin() + frames, 0.5f);
    std::fill(gRight.begin(), gRight.begin() + frames, 0.5f);
    gPlugin->Process(inputs, outputs, frames);
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(gLeft[i]) || !std::isfinite(gRight[i])) Fail("output samples are finite");
}

uint8_t Selector(bool bank, int prefix, int blockIndex, int callsIndex)
{
    return static_cast<uint8_t>((bank ? 1 : 0) | prefix << 1 | blockIndex << 3 | callsIndex << 6);
}

void WriteSeed(const std::string& folder, const char* name, uint8_t selector,
               const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    std::vector<uint8_t> seed{selector};
    to = std::min(to, bytes.size());
    if (to > from)
        seed.insert(seed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(to));
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("seed not written");
    const bool written = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    if (std::fclose(file) != 0 || !written) Fail("seed not written");
}

// The default program and bank whole and cut short, and the target's clip program
// and bank behind each prefix.
void WriteSeeds(const std::string& folder, const std::vector<uint8_t>& defaultProgram)
{
    const size_t all = SIZE_MAX;
    WriteSeed(folder, "program-default", Selector(false, 0, 4, 0), defaultProgram, 0, all);
    WriteSeed(folder, "program-default-cut", Selector(false, 0, 2, 1), defaultProgram, 0, 300);
    WriteSeed(folder, "bank-default", Selector(true, 0, 4, 0), gDefaultBank, 0, all);
    WriteSeed(folder, "bank-default-cut", Selector(true, 0, 1, 0), gDefaultBank, 0, 12);
    const size_t clipPathEnd = PathEnd(gClipProgram, kHeaderSize);
    WriteSeed(folder, "program-clip-envelope", Selector(false, 1, 4, 2), gClipProgram, clipPathEnd, all);
    const std::vector<uint8_t> missing = WithPath(gClipProgram, "missing.wav");
    WriteSeed(folder, "program-missing-clip", Selector(false, 2, 3, 1), missing, kPathLengthAt, all);
    WriteSeed(folder, "bank-clip", Selector(true, 3, 4, 2), gClipBank, gClipBankPathEnd, all);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gPlugin = &LoadPlugin(kMaxBlock);
    const std::string clip = WriteTestClip("state.wav", 3000);
    const std::vector<uint8_t> defaultProgram = gPlugin->GetChunk(true);
    gDefaultBank = gPlugin->GetChunk(false);
    if (defaultProgram.size() < kSmallestProgram || gDefaultBank.empty()) Fail("the default state reads");

    gClipProgram = WithPath(defaultProgram, clip);
    const double envelope[8] = {0.1, 0.5, 0.2, 1.0, 0.8, 0.7, 0.9, 0.3};
    const size_t envelopeAt = PathEnd(gClipProgram, kHeaderSize);
    for (size_t i = 0; i < 8; ++i) Write(gClipProgram, envelopeAt + 8 * i, envelope[i]);
    if (!gPlugin->SetChunk(gClipProgram, true)) Fail("the clip program loads");
    for (int i = 0; i < 30; ++i) Process(512);
    gClipBank = gPlugin->GetChunk(false);
    const std::vector<size_t> states = BankStates(gClipBank);
    if (states.empty()) Fail("the clip bank holds a state");
    gClipBankPathEnd = PathEnd(gClipBank, states.front());

    if (const char* folder = std::getenv("ZORVELT_FUZZ_SEEDS")) WriteSeeds(folder, defaultProgram);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool bank = data[0] & 1;
    const int prefix = (data[0] >> 1) & 3;
    const int block = kBlocks[(data[0] >> 3) & 7];
    const int calls = kCalls[(data[0] >> 6) & 3];

    if (!gPlugin->SetChunk(gDefaultBank, false)) Fail("the default bank loads");
    Process(64);

    std::vector<uint8_t> chunk;
    if (prefix == 1)
        chunk.assign(gClipProgram.begin(),
                     gClipProgram.begin() + static_cast<std::ptrdiff_t>(PathEnd(gClipProgram, kHeaderSize)));
    else if (prefix == 2)
        chunk.assign(gClipProgram.begin(), gClipProgram.begin() + static_cast<std::ptrdiff_t>(kPathLengthAt));
    else if (prefix == 3)
        chunk.assign(gClipBank.begin(), gClipBank.begin() + static_cast<std::ptrdiff_t>(gClipBankPathEnd));
    chunk.insert(chunk.end(), data + 1, data + size);

    gPlugin->SetChunk(chunk, !bank);
    for (int i = 0; i < calls; ++i) Process(block);

    std::vector<uint8_t> program = gPlugin->GetChunk(true);
    if (program.size() < kSmallestProgram) Fail("the program chunk holds a whole state");
    ClearVolatile(program, kHeaderSize);
    if (!gPlugin->SetChunk(program, true)) Fail("the plug-in's own program chunk loads");
    RequireSame(program, gPlugin->GetChunk(true), "the program chunk reads back unchanged");

    std::vector<uint8_t> whole = gPlugin->GetChunk(false);
    if (whole.size() < kSmallestProgram) Fail("the bank chunk holds a whole state");
    for (size_t at : BankStates(whole)) ClearVolatile(whole, at);
    if (!gPlugin->SetChunk(whole, false)) Fail("the plug-in's own bank chunk loads");
    RequireSame(whole, gPlugin->GetChunk(false), "the bank chunk reads back unchanged");

    Process(block);
    return 0;
}
