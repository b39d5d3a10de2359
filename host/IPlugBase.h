#pragma once
// The framework's instance base: parameters, presets, chunks, the instance lock,
// the hooks a plug-in overrides and the operations it calls. It knows no plug-in format:
// a format's binding (host/vst2/, host/lv2/, host/vst3/) owns the instance and maps its
// format onto it. A binding must
// - call the hooks as its host asks: OnHostOpen once, SetSampleRateFromHost and
//   SetBlockSizeFromHost, ProcessBlock per block (two output channels of doubles, with the
//   instance lock held; MarkProcessed before it), SetParameterFromHost /
//   GetParameterForHost with normalised values (GetParam gives real values and texts),
//   OnMidiMessage for incoming MIDI, GetChunkForHost / SetChunkFromHost for the state
//   (the same program chunk in every format), the program calls, OnPrivateQuery for our
//   own tools' queries;
// - give the instance an IPlugHost (SetHost) that answers the host's transport, the
//   process level (offline renders), takes MIDI out and records parameter changes made in
//   the editor;
// - open the editor (GetGUI: OpenWindow in the host's parent window, OnIdle, CloseWindow)
//   on the host's user-interface thread without the instance lock.
//
// Locking: one re-entrant critical section per instance (mMutex). The binding holds
// it around every dispatcher call, each whole process call and host parameter reads
// and writes; SetParameterFromGUI takes it too. Hooks are always called with it held,
// except OnProcessingStopped / OnProcessingResumed (editor timer, user-interface thread).

#include "base/Lockable.h"
#include "contract/ChunkHeader.h"
#include "host/ByteChunk.h"
#include "host/IParam.h"
#include "host/IPlugStructs.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IGraphics;

// What a format's binding answers for the instance. Called with the instance lock held.
class IPlugHost
{
public:
    virtual ~IPlugHost() = default;
    // Audio thread: whether the host's transport runs; true when the host gives no usable answer.
    virtual bool IsHostPlaying() = 0;
    // Audio thread: true while the host renders faster (or slower) than real time, as for an
    // export; such a render waits for work a live one would not.
    virtual bool IsRenderingOffline() = 0;
    // A MIDI message for the host, sent with the current process call's output.
    virtual void SendMidiMsg(const IMidiMsg& msg) = 0;
    // A host-visible parameter the editor (or the instance itself) changed, as a normalised
    // value, for the host to show and record.
    virtual void InformHostOfParamChange(int idx, double normalizedValue) = 0;
};

// One preset: a name field of 256 bytes (terminator included) and a state block (no header).
struct IPreset
{
    static constexpr int kNameSize = 256;
    bool mInitialized = false;
    char mName[kNameSize] = {};
    ByteChunk mChunk;
};

class IPlugBase
{
public:
    // Chunk header: "tffp" and the framework chunk version 1.0.0.
    static constexpr int32_t kChunkMagic = static_cast<int32_t>(statechunk::kHeaderTag);
    static constexpr int32_t kChunkVersion = static_cast<int32_t>(statechunk::kHeaderVersion);
    static constexpr int kInitialBlockSize = 1024;

    IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
              const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
              int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst);
    virtual ~IPlugBase(); // deletes the editor and the parameters

    // ---- hooks (overridden by the plug-in) ----
    virtual void OnReset() {}
    virtual void OnParameterChange(int paramIdx) { (void)paramIdx; }
    // Audio thread, lock held: two input and two output channels of nFrames doubles.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
    virtual void OnMidiMessage(const IMidiMsg* msg) { (void)msg; }
    virtual bool SerializeState(ByteChunk* chunk) { return SerializeParams(chunk); }
    // Returns the position after the state, or -1.
    virtual int UnserializeState(ByteChunk* chunk, int startPos)
    {
        return UnserializeParams(chunk, startPos);
    }
    virtual void OnProcessingResumed() {}
    virtual void OnProcessingStopped() {}
    virtual void OnFileDropped(const char* path) { (void)path; }

    // ---- operations the program calls ----
    IParam* GetParam(int idx) const; // null outside 0 ... NParams() - 1
    int NParams() const { return static_cast<int>(mParams.size()); }
    int NHostParams() const { return mNHostParams; } // the count the host sees
    // Appends n blank parameter objects after the host-visible ones (editor-only parameters).
    void AppendParams(int n);

    // A change made in the editor (normalised value): store, notify the host (host-visible
    // indices only), then OnParameterChange. Takes the instance lock.
    void SetParameterFromGUI(int idx, double normalizedValue);
    // Runs OnParameterChange for every index in order (host open, after a restore).
    void NotifyAllParameterChanges();
    // Pushes every parameter's value to the editor's controls.
    void RefreshParameterControls();

    // Appends all parameter values as float64, index 0 to NParams() - 1.
    bool SerializeParams(ByteChunk* chunk);
    // Reads eight bytes per parameter, stores each clamped to its range (a non-finite value
    // keeps the old one); when fewer than eight bytes remain the parameter is set to 0 clamped
    // to its range, the result is -1 and the remaining parameters keep their values.
    // Runs no reaction: the caller follows with NotifyAllParameterChanges.
    int UnserializeParams(ByteChunk* chunk, int startPos);

    bool LoadPreset(int idx);
    void StoreCurrentPreset(const char* name = nullptr);
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
    const char* GetPresetName(int idx) const; // "" outside the range
    IPreset* GetPreset(int idx);
    // Makes sure at least one preset exists (used by the entry point).
    void EnsureDefaultPreset();

    // The binding's answers (IPlugHost). Without a binding (an instance driven directly, as
    // tests and benchmarks do): playing, offline (so each process call that finds work
    // pending waits for it), nothing sent. Virtual, so a test instance can play the host.
    // Asks the host for its transport; true when the host gives no usable answer.
    virtual bool IsHostPlaying() { return mHost ? mHost->IsHostPlaying() : true; }
    // True while the host renders offline.
    virtual bool IsRenderingOffline() { return mHost ? mHost->IsRenderingOffline() : true; }
    // Sends a MIDI message to the host.
    virtual void SendMidiMsg(const IMidiMsg* msg)
    {
        if (msg && mHost) mHost->SendMidiMsg(*msg);
    }
    // Tells the host a host-visible parameter changed (normalised value).
    virtual void InformHostOfParamChange(int idx, double normalizedValue)
    {
        if (mHost && idx >= 0 && idx < NHostParams()) mHost->InformHostOfParamChange(idx, normalizedValue);
    }
    // A private query of our own tools (dispatcher thread, lock held); 0 for anything the
    // plug-in does not know.
    virtual intptr_t OnPrivateQuery(int32_t index, intptr_t value, void* ptr)
    {
        (void)index;
        (void)value;
        (void)ptr;
        return 0;
    }
    // Set by the binding that owns the instance, before any other call; null to detach.
    void SetHost(IPlugHost* host) { mHost = host; }
    IPlugHost* Host() const { return mHost; }

    double GetSampleRate() const { return mSampleRate; }
    int GetBlockSize() const { return mBlockSize; }
    void AttachEditor(IGraphics* graphics);
    IGraphics* GetGUI() const { return mGraphics; }

    const char* GetEffectName() const { return mEffectName.c_str(); }
    const char* GetProductName() const { return mProductName.c_str(); }
    const char* GetMfrName() const { return mMfrName.c_str(); }
    int GetEffectVersion() const { return mVersion; }
    int GetUniqueID() const { return mUniqueID; }
    int GetMfrID() const { return mMfrID; }
    int GetLatency() const { return mLatency; }
    int NInChannels() const { return mNInChannels; }
    int NOutChannels() const { return mNOutChannels; }
    // True when the channel I/O description lists this (inputs, outputs) pair.
    bool LegalIO(int nIn, int nOut) const;
    bool DoesMIDI() const { return mDoesMidi; }
    bool DoesStateChunks() const { return mDoesChunks; }
    bool IsInstrument() const { return mIsInst; }

    CriticalSection& Mutex() { return mMutex; }

    // ---- framework internals driven by the binding (all under the lock) ----
    // Positive, finite rates are stored; then OnReset runs in any case.
    void SetSampleRateFromHost(double rate);
    void SetBlockSizeFromHost(int blockSize);
    void OnHostOpen(); // runs every reaction once, in index order
    // Host write of a normalised value: editor controls first, then the value (a non-finite
    // value is not stored), then OnParameterChange.
    void SetParameterFromHost(int idx, double normalizedValue);
    double GetParameterForHost(int idx) const;
    // Program chunk (isBank false) or bank chunk; returns the size and a pointer into a buffer
    // owned by the instance, valid until the next request; 0 on failure.
    int GetChunkForHost(void** data, bool isBank);
    // Returns true when the chunk was accepted (final position >= 0).
    bool SetChunkFromHost(const void* data, int size, bool isBank);
    // Program requests.
    bool SetProgramFromHost(int idx) { return LoadPreset(idx); }
    void SetProgramNameFromHost(const char* name) { StoreCurrentPreset(name); }
    // Called around ProcessBlock by the binding: sets the processed-since-last-tick flag.
    void MarkProcessed() { mProcessedSinceTick.store(true, std::memory_order_relaxed); }
    // Read-and-clear of that flag, by the editor timer.
    bool ConsumeProcessedFlag() { return mProcessedSinceTick.exchange(false, std::memory_order_relaxed); }

protected:
    // State blocks of the whole bank (names, initialised bytes and states).
    virtual bool SerializeBank(ByteChunk* chunk);
    virtual int UnserializeBank(ByteChunk* chunk, int startPos);

    CriticalSection mMutex;

private:
    std::vector<IParam*> mParams;
    int mNHostParams;
    std::vector<IPreset> mPresets;
    int mCurrentPresetIdx = 0;
    IGraphics* mGraphics = nullptr;
    double mSampleRate = 44100.0;
    int mBlockSize = kInitialBlockSize;
    std::string mEffectName, mProductName, mMfrName;
    int mVersion, mUniqueID, mMfrID, mLatency;
    int mNInChannels = 2, mNOutChannels = 2;
    bool mDoesMidi, mDoesChunks, mIsInst;
    std::vector<std::pair<int, int>> mChannelIO;
    ByteChunk mProgramBuffer, mBankBuffer;
    std::atomic<bool> mProcessedSinceTick{false};
    IPlugHost* mHost = nullptr;
};
