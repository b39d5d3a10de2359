/*
 * Joins one plug-in instance to a VST 3 host: a single reference-counted object answers as
 * component, audio processor, edit controller and program list. In a process call the host's
 * parameter points are applied first, then its events, then audio is rendered in pieces, and last
 * the queued MIDI and changed values go back. Parameter changes reach the host by two roads, the
 * output queues of process and the component handler in FlushReports, with mKnown holding what the
 * host is taken to know. Values sent through the handler are remembered as echoes, so that the
 * host's copy arriving in process is not applied a second time. The instance's mutex guards the
 * shared tables and is released before the handler is called.
 */
#include "host/vst3/Vst3Binding.h"

#include "contract/StateChunk.h"
#include "host/IGraphics.h"
#include "host/vst3/Vst3Text.h"
#include "host/vst3/Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace vst3
{

namespace
{

// The musical fields of the process context, the same ones the VST 2 binding asks the host
// for: a context with none of them valid is no answer about the transport.
constexpr uint32_t kMusicalFieldsValid = ProcessContext::kProjectTimeMusicValid |
                                         ProcessContext::kTempoValid | ProcessContext::kBarPositionValid |
                                         ProcessContext::kCycleValid | ProcessContext::kTimeSigValid;

// Two normalised values the same up to what a host's float copy of one keeps.
constexpr double kSameValue = 1e-6;

// The number of MIDI channels; the 0x0F masks in TakeEvents keep channel numbers inside it.
constexpr int kEventChannels = 16;
// Bytes asked for in one read. A state of 100000 bytes arrives as 65536 and 34464 from a stream
// that fills its reads, and a further read that gives none ends it.
constexpr int kStreamPiece = 1 << 16;

// Turns a 0..1 velocity or pressure into a MIDI data byte, rounding to the nearest step: 0.5 gives
// 63.5 and so 64, and values outside the range end at 0 or 127.
int MidiByte(double unit)
{
    // std::clamp hands NaN through unchanged and lround has no defined result for it, so it is
    // caught first. An infinity gives 0 here too, not 127.
    if (!std::isfinite(unit)) return 0;
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 127.0));
}

// Status comes in complete, message type and channel already combined by the caller. The data
// bytes are cut to seven bits, so a pitch of 200 becomes 72 and can't be taken for a status byte.
IMidiMsg MakeMidi(int offset, int status, int data1, int data2)
{
    IMidiMsg msg;
    msg.mOffset = offset;
    msg.mStatus = static_cast<uint8_t>(status);
    msg.mData1 = static_cast<uint8_t>(data1 & 0x7F);
    msg.mData2 = static_cast<uint8_t>(data2 & 0x7F);
    return msg;
}

// The target must have room for kStringSize characters, as the interface's fixed name fields do;
// that size is passed on as the bound.
void CopyName(const char* text, TChar* out)
{
    CopyToUtf16(text, out, kStringSize);
}

} // namespace

// ---- life ----

Vst3Plugin* Vst3Plugin::Create(std::unique_ptr<IPlugBase> plug)
{
    if (!plug) return nullptr;
    try
    {
        // If the allocation or the constructor throws, the instance still goes with its
        // unique_ptr, so a failed Create leaves the caller nothing to free.
        return new Vst3Plugin(std::move(plug));
    }
    catch (...)
    {
        return nullptr; // nothing may escape into the host
    }
}

// The tables are sized once from the parameter count and indexed by parameter number everywhere
// else, so the instance's count must not grow during the life of this object.
Vst3Plugin::Vst3Plugin(std::unique_ptr<IPlugBase> plug) : mPlug(std::move(plug))
{
    const int n = mPlug->NHostParams();
    mKnown.resize(static_cast<size_t>(n));
    // Starting from the current values means the first process call reports just what has changed
    // since construction.
    for (int i = 0; i < n; ++i) mKnown[static_cast<size_t>(i)] = mPlug->GetParameterForHost(i);
    // NaN stands for "no value pending"; values that can be pending are finite, so the two can't
    // be confused.
    mPendingHostValue.assign(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
    // One flat table with kEchoSlots entries a row. The extra row belongs to the program
    // parameter: with 10 parameters, rows 0 to 9 are theirs and row 10 is the program's.
    // mEchoCount says how many entries at the front of a row are in use.
    mEchoes.resize(static_cast<size_t>(n + 1) * kEchoSlots);
    mEchoCount.assign(static_cast<size_t>(n + 1), 0);
    // Done once the tables exist, because from here on the instance may call
    // InformHostOfParamChange, which writes into them.
    mPlug->SetHost(this);
    // Gives process buffers to work with even before setupProcessing names a block size; without
    // scratch frames it renders nothing.
    ReserveScratch(IPlugBase::kInitialBlockSize);
}

Vst3Plugin::~Vst3Plugin()
{
    // Wait for any call still inside the instance; nothing it does on the way may reach a
    // binding half gone.
    {
        // The scope closes before mPlug.reset(): the mutex is reached through the instance and
        // must not be held while that is destroyed.
        MutexLock lock(&mPlug->Mutex());
    }
    // Detached before the host's interfaces are released, so nothing the instance does while being
    // destroyed can call back into this object.
    mPlug->SetHost(nullptr);
    if (mHandler) mHandler->release();
    if (mHostContext) mHostContext->release();
    // Destroyed here by hand, so that the rest of this object's members are still alive whatever
    // order they are declared in.
    mPlug.reset();
}

// Hands out the matching base of this one object. The result pointer is cleared before the id is
// looked at, so a refused or null id leaves null behind.
tresult VST3_CALL Vst3Plugin::queryInterface(const char* iid, void** object)
{
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (!iid) return kInvalidArgument;
    // FUnknown and IPluginBase are bases of both the component and the controller, so one path has
    // to be chosen. Taking the component for them gives the same FUnknown pointer whichever
    // interface is asked, which hosts use to compare identity.
    IComponent* component = static_cast<ComponentSide*>(this);
    if (SameUid(iid, FUnknown::iid) || SameUid(iid, IPluginBase::iid) || SameUid(iid, IComponent::iid))
        *object = component;
    else if (SameUid(iid, IAudioProcessor::iid))
        *object = static_cast<IAudioProcessor*>(this);
    else if (SameUid(iid, IEditController::iid))
        *object = static_cast<IEditController*>(static_cast<ControllerSide*>(this));
    else if (SameUid(iid, IUnitInfo::iid))
        *object = static_cast<IUnitInfo*>(this);
    else if (SameUid(iid, IProcessContextRequirements::iid))
        *object = static_cast<IProcessContextRequirements*>(this);
    else if (SameUid(iid, IPrivateQuery::iid))
        *object = static_cast<IPrivateQuery*>(this);
    else
        return kNoInterface;
    // The pointer handed out carries a reference of its own, which the caller must release.
    addRef();
    return kResultOk;
}

uint32_t VST3_CALL Vst3Plugin::addRef()
{
    // Relaxed order is enough: whoever adds a reference already holds one, so the object can't be
    // going away at the same moment.
    return mRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t VST3_CALL Vst3Plugin::release()
{
    // Acquire-release order makes what other threads wrote before giving up their references
    // visible to the thread that deletes.
    const uint32_t left = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The count is kept in a local because no member may be touched after the delete.
    if (left == 0) delete this;
    return left;
}

tresult VST3_CALL Vst3Plugin::initialize(FUnknown* context)
{
    try
    {
        MutexLock lock(&mPlug->Mutex());
        // The component and the controller are this one object: a host that initialises
        // both reaches here twice.
        if (mInitialized) return kResultOk;
        // The reference that queryInterface gives is kept as it is and released in terminate or
        // the destructor. A context that doesn't offer IHostApplication leaves the pointer null.
        if (context && !mHostContext)
        {
            void* application = nullptr;
            if (context->queryInterface(UidBytes(IHostApplication::iid), &application) == kResultOk &&
                application)
                mHostContext = static_cast<IHostApplication*>(application);
        }
        mInitialized = true;
        // Opens createView again for a host that initialises after having terminated.
        mTerminated = false;
        // Runs again on an initialise that follows a terminate, since terminate clears
        // mInitialized.
        mPlug->OnHostOpen();
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

// Undoes initialize. A host that ends the component and the controller separately comes here
// twice; the second time the handler and context are already null and nothing is released again.
tresult VST3_CALL Vst3Plugin::terminate()
{
    try
    {
        // A window still open goes first, without the lock, as the view would close it.
        if (IGraphics* gui = mPlug->GetGUI(); gui && gui->WindowIsOpen())
        {
            // The view hears of the loss before the window goes, while its pointer is still set.
            if (mAttachedView) mAttachedView->LoseWindow();
            gui->CloseWindow();
        }
        // A plain pointer without a reference of its own, so it is dropped and not released.
        mAttachedView = nullptr;
        MutexLock lock(&mPlug->Mutex());
        if (mHandler) mHandler->release();
        mHandler = nullptr;
        if (mHostContext) mHostContext->release();
        mHostContext = nullptr;
        // Reports still queued were meant for the handler that has just been let go.
        mReportCount = 0;
        mInitialized = false;
        // From here createView gives null until the next initialize.
        mTerminated = true;
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

// ---- the component ----

tresult VST3_CALL Vst3Plugin::getControllerClassId(char* classId)
{
    // No controller class of its own: the component is its controller.
    if (classId) std::memset(classId, 0, 16);
    // A host gets the controller by asking the component for IEditController, which queryInterface
    // answers with this same object.
    return kResultFalse;
}

tresult VST3_CALL Vst3Plugin::setIoMode(int32_t mode)
{
    // An unknown mode is refused before anything is stored. The mode kept here is one of the three
    // things IsRenderingOffline looks at.
    if (mode != kSimple && mode != kAdvanced && mode != kOfflineProcessing) return kInvalidArgument;
    MutexLock lock(&mPlug->Mutex());
    mIoMode = mode;
    return kResultOk;
}

int32_t VST3_CALL Vst3Plugin::getBusCount(int32_t type, int32_t direction)
{
    // Audio: one stereo output (the declared inputs are never read); events: MIDI in, and
    // MIDI out for what the instance echoes.
    if (type == kAudio) return direction == kOutput ? 1 : 0;
    // A direction that is neither input nor output counts no bus, and getBusInfo and activateBus
    // rely on this count for their own checks.
    if (type == kEvent) return direction == kInput || direction == kOutput ? 1 : 0;
    return 0;
}

tresult VST3_CALL Vst3Plugin::getBusInfo(int32_t type, int32_t direction, int32_t index, BusInfo& bus)
{
    // Counts are 0 or 1, so index 0 passes just when that bus exists. Unknown media types count 0
    // and are refused here as well.
    if (index != 0 || index >= getBusCount(type, direction)) return kInvalidArgument;
    // Zeroed first, so the host finds no leftovers in fields or name characters that aren't
    // written below.
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = direction;
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio)
    {
        MutexLock lock(&mPlug->Mutex());
        // Follows the last arrangement accepted by setBusArrangements, hence the lock.
        bus.channelCount = mOutputChannels;
        CopyName("Output", bus.name);
    }
    else
    {
        bus.channelCount = kEventChannels;
        CopyName(direction == kInput ? "MIDI In" : "MIDI Out", bus.name);
    }
    return kResultOk;
}

tresult VST3_CALL Vst3Plugin::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    // The MIDI input plays into the audio output (all of its channels).
    if (inInfo.mediaType != kEvent || inInfo.busIndex != 0) return kResultFalse;
    outInfo.mediaType = kAudio;
    outInfo.busIndex = 0;
    outInfo.channel = -1;
    return kResultOk;
}

tresult VST3_CALL Vst3Plugin::activateBus(int32_t type, int32_t direction, int32_t index, TBool state)
{
    // A bus the host leaves inactive gets no buffers in the process calls: nothing to keep.
    (void)state;
    return index == 0 && index < getBusCount(type, direction) ? kResultOk : kInvalidArgument;
}

tresult VST3_CALL Vst3Plugin::setActive(TBool state)
{
    try
    {
        MutexLock lock(&mPlug->Mutex());
        if (!state) mPlug->OnReset(); // deactivated, as VST 2's mains off
        // Messages queued between process calls would otherwise come out in the first block after
        // the switch. They are dropped in both directions, on and off.
        mMidiCount = 0;
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult Vst3Plugin::SetComponentState(IBStream* state)
{
    try
    {
        std::vector<uint8_t> bytes;
        // The stream is read before the lock is taken, so a slow host stream can't hold up a
        // process call. ReadStream succeeds on an empty stream, which is why emptiness is tested
        // separately.
        if (!ReadStream(state, &bytes) || bytes.empty()) return kResultFalse;
        MutexLock lock(&mPlug->Mutex());
        // The bytes themselves tell whether they hold a whole bank or one program; the host
        // doesn't say.
        const bool bank = statechunk::ClassifyChunk(bytes) == statechunk::ChunkKind::Bank;
        const bool taken = mPlug->SetChunkFromHost(bytes.data(), static_cast<int>(bytes.size()), bank);
        // Done whether or not the chunk was taken: the tables are read back from the instance, so
        // they match whatever it holds now, and the loaded values are not reported as changes.
        ForgetHostSideValues();
        return taken ? kResultOk : kResultFalse;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult Vst3Plugin::GetComponentState(IBStream* state)
{
    try
    {
        if (!state) return kInvalidArgument;
        MutexLock lock(&mPlug->Mutex());
        void* data = nullptr;
        const int size = mPlug->GetChunkForHost(&data, false);
        if (size <= 0 || !data) return kResultFalse;
        // The lock stays held during the write because the data is reached through a pointer from
        // the instance and isn't copied here.
        return WriteStream(state, data, size) ? kResultOk : kResultFalse;
    }
    catch (...)
    {
        return kInternalError;
    }
}

// Collects a stream of unknown length. It fails on a null stream, on one that reaches
// kMaxStateBytes and still goes on, on an impossible byte count, and on an error before the first
// byte.
bool Vst3Plugin::ReadStream(IBStream* stream, std::vector<uint8_t>* bytes)
{
    if (!stream) return false;
    bytes->clear();
    // Streams may give fewer bytes than asked for before their end: read until one gives none.
    for (;;)
    {
        const size_t at = bytes->size();
        // Tested before growing, so the buffer goes past the limit by less than one piece.
        if (static_cast<int64_t>(at) >= kMaxStateBytes) return false;
        bytes->resize(at + kStreamPiece);
        int32_t got = 0;
        const tresult result = stream->read(bytes->data() + at, kStreamPiece, &got);
        // The count comes from the host, so it is checked before it is used as a size.
        if (got < 0 || got > kStreamPiece) return false;
        // Cuts the piece back to what was delivered: 300 bytes got at position 65536 leave 65836.
        bytes->resize(at + static_cast<size_t>(got));
        // Some streams answer their end with an error: what came before stands.
        if (result != kResultOk) return at + static_cast<size_t>(got) > 0;
        if (got == 0) return true;
    }
}

// Streams may take fewer bytes than offered, so the rest is offered again until all are gone.
bool Vst3Plugin::WriteStream(IBStream* stream, const void* data, int size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    int done = 0;
    while (done < size)
    {
        int32_t written = 0;
        // The interface takes a non-const pointer even though the data is to be read.
        const tresult result = stream->write(const_cast<uint8_t*>(bytes + done), size - done, &written);
        // A write that reports no progress counts as failure; otherwise the loop would never end.
        if (result != kResultOk || written <= 0 || written > size - done) return false;
        done += written;
    }
    return true;
}

// Makes the instance's present values the known ones and drops what was under way towards the host
// or awaited from it. The caller holds the lock. Afterwards CollectChanges finds no difference, so
// the host has to learn the values by reading them.
void Vst3Plugin::ForgetHostSideValues()
{
    for (int i = 0; i < mPlug->NHostParams(); ++i)
    {
        mKnown[static_cast<size_t>(i)] = mPlug->GetParameterForHost(i);
        mPendingHostValue[static_cast<size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
    }
    // Clears the program parameter's row too, so an echo for a program change has to be added
    // after this call.
    std::fill(mEchoCount.begin(), mEchoCount.end(), 0);
    mReportCount = 0;
}

// ---- processing ----

tresult VST3_CALL Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                 SpeakerArrangement* outputs, int32_t numOuts)
{
    (void)inputs;
    // Exactly one output bus and no audio input are accepted. A refusal leaves the former layout
    // in force, which the host can read with getBusArrangement.
    if (numIns != 0 || numOuts != 1 || !outputs) return kResultFalse;
    int channels = 0;
    if (outputs[0] == Speaker::kStereo)
        channels = 2;
    else if (outputs[0] == Speaker::kMono)
        channels = 1;
    else
        return kResultFalse;
    MutexLock lock(&mPlug->Mutex());
    // Limits how many channels process writes and is what getBusInfo and getBusArrangement answer
    // with.
    mOutputChannels = channels;
    return kResultTrue;
}

tresult VST3_CALL Vst3Plugin::getBusArrangement(int32_t direction, int32_t index, SpeakerArrangement& arr)
{
    if (direction != kOutput || index != 0) return kInvalidArgument;
    MutexLock lock(&mPlug->Mutex());
    arr = mOutputChannels == 1 ? Speaker::kMono : Speaker::kStereo;
    return kResultTrue;
}

tresult VST3_CALL Vst3Plugin::canProcessSampleSize(int32_t symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32_t VST3_CALL Vst3Plugin::getLatencySamples()
{
    MutexLock lock(&mPlug->Mutex());
    // A negative latency would turn into a huge unsigned number, -1 into 4294967295, so it is
    // raised to 0 first.
    return static_cast<uint32_t>(std::max(mPlug->GetLatency(), 0));
}

tresult VST3_CALL Vst3Plugin::setupProcessing(ProcessSetup& setup)
{
    try
    {
        if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
            return kResultFalse;
        MutexLock lock(&mPlug->Mutex());
        // Kept beyond this call, so IsRenderingOffline can answer outside process as well.
        mSetupProcessMode = setup.processMode;
        mPlug->SetSampleRateFromHost(setup.sampleRate);
        // A size of zero or less leaves the buffers and the instance's block size as they were.
        if (setup.maxSamplesPerBlock > 0)
        {
            // Memory is taken here so that process needn't allocate. The scratch stops at
            // kMaxScratchFrames while the instance is told the host's full size; larger blocks
            // reach it in pieces.
            ReserveScratch(setup.maxSamplesPerBlock);
            mPlug->SetBlockSizeFromHost(setup.maxSamplesPerBlock);
        }
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult VST3_CALL Vst3Plugin::setProcessing(TBool state)
{
    (void)state;
    // Nothing to start or stop here: the reset is tied to setActive.
    return kResultOk;
}

uint32_t VST3_CALL Vst3Plugin::getTailSamples()
{
    // The instance plays by itself (Play, the host's transport): it never says it is done.
    return kInfiniteTail;
}

uint32_t VST3_CALL Vst3Plugin::getProcessContextRequirements()
{
    using R = IProcessContextRequirements;
    // Asks for the fields behind kMusicalFieldsValid and for the transport state with the playing
    // bit, which together are what IsHostPlaying tests.
    return R::kNeedTransportState | R::kNeedProjectTimeMusic | R::kNeedTempo | R::kNeedBarPositionMusic |
           R::kNeedCycleMusic | R::kNeedTimeSignature;
}

// Grows the buffers and never shrinks them for a smaller request. If growing from 1024 to 4096
// frames fails halfway, the channels already enlarged are cut back to 1024, and work goes on with
// that size.
void Vst3Plugin::ReserveScratch(int frames)
{
    frames = std::clamp(frames, 1, kMaxScratchFrames);
    if (frames <= mScratchFrames) return;
    try
    {
        for (std::vector<double>& channel : mScratch) channel.assign(static_cast<size_t>(frames), 0.0);
        mSilentInput.assign(static_cast<size_t>(frames), 0.0);
        // Set last, once each buffer has its new length, since the process code trusts this number
        // for all of them.
        mScratchFrames = frames;
    }
    catch (...)
    {
        // Out of memory: keep working in pieces of what is left.
        for (std::vector<double>& channel : mScratch) channel.resize(static_cast<size_t>(mScratchFrames));
        // Cutting back to the former size needs no new memory, so this can't fail in the same way
        // again.
        mSilentInput.resize(static_cast<size_t>(mScratchFrames));
    }
}

tresult VST3_CALL Vst3Plugin::process(ProcessData& data)
{
    try
    {
        MutexLock lock(&mPlug->Mutex());
        // Serves as the clock for the age of echoes, counted in process calls and not in time.
        ++mProcessCalls;
        // Tells IsHostPlaying and IsRenderingOffline that the context and mode of this call may be
        // used.
        mInProcess = true;
        mCallProcessMode = data.processMode;
        // Belongs to the host and is good for this call alone, so both ways out set it back to
        // null.
        mContext = data.processContext;

        // A value the host was told long ago is no longer waited for.
        for (size_t slot = 0; slot < mEchoCount.size(); ++slot)
        {
            // Closes up the row in place. Writing never overtakes reading because kept is at most
            // i, and the order stays oldest first. An echo exactly kEchoWindow calls old is still
            // kept.
            Echo* echoes = &mEchoes[slot * kEchoSlots];
            int kept = 0;
            for (int i = 0; i < mEchoCount[slot]; ++i)
                if (mProcessCalls - echoes[i].sentAt <= kEchoWindow) echoes[kept++] = echoes[i];
            mEchoCount[slot] = kept;
        }

        // Parameters come before events, so that notes of this block are played with the block's
        // new values.
        ApplyParameterChanges(data.inputParameterChanges);
        TakeEvents(data.inputEvents);

        // Hosts may call with no samples just to pass on parameters; the changes and events above
        // and the reports below are still handled then.
        const int frames = data.numSamples > 0 ? data.numSamples : 0;
        if (frames > 0 && data.numOutputs > 0 && data.outputs && mScratchFrames > 0)
        {
            AudioBusBuffers& bus = data.outputs[0];
            // The smallest of what the host offers, what was arranged and what is supported. A
            // negative count from the host becomes 0, and nothing is rendered.
            const int channels = std::clamp(bus.numChannels, 0, std::min(mOutputChannels, kMaxChannels));
            bool valid = channels > 0;
            if (data.symbolicSampleSize == kSample32)
            {
                // One missing channel pointer cancels the rendering of the whole block: the
                // instance isn't run and no output is written.
                for (int c = 0; c < channels && valid; ++c)
                    valid = bus.channelBuffers32 && bus.channelBuffers32[c];
                if (valid) ProcessFloat(bus.channelBuffers32, channels, frames);
            }
            else if (data.symbolicSampleSize == kSample64)
            {
                for (int c = 0; c < channels && valid; ++c)
                    valid = bus.channelBuffers64 && bus.channelBuffers64[c];
                if (valid) ProcessDouble(bus.channelBuffers64, channels, frames);
            }
            // Sound has been written, so the bus may no longer be marked silent.
            if (valid) bus.silenceFlags = 0;
        }

        // Comes after rendering so that messages the instance sent during the block leave with it,
        // and also runs when no audio was rendered.
        PutMidiOut(data.outputEvents, frames);
        // Last, so that it catches values changed by the events, by a program change or by the
        // rendering itself.
        ReportToProcessor(data.outputParameterChanges);
        mContext = nullptr;
        mInProcess = false;
        return kResultOk;
    }
    catch (...)
    {
        // The same clean-up as on the normal way out; without it IsHostPlaying would later read a
        // context the host has taken back.
        mContext = nullptr;
        mInProcess = false;
        return kInternalError;
    }
}

// Renders into the double scratch and converts. A block of 2500 frames with 1024 scratch frames
// goes in pieces of 1024, 1024 and 452.
void Vst3Plugin::ProcessFloat(float** outputs, int channels, int frames)
{
    // Both inputs share one buffer that is zeroed just when it is sized, so the instance must not
    // write to its inputs.
    double* in[kMaxChannels] = {mSilentInput.data(), mSilentInput.data()};
    // The instance gets two output channels even for a mono bus; the copy below then takes the
    // first alone.
    double* out[kMaxChannels] = {mScratch[0].data(), mScratch[1].data()};
    for (int done = 0; done < frames;)
    {
        const int n = std::min(frames - done, mScratchFrames);
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(in, out, n);
        for (int c = 0; c < channels; ++c)
        {
            // The host's buffer moves on with each piece while the scratch is used from its start
            // again.
            float* target = outputs[c] + done;
            for (int i = 0; i < n; ++i) target[i] = static_cast<float>(out[c][i]);
        }
        done += n;
    }
}

void Vst3Plugin::ProcessDouble(double** outputs, int channels, int frames)
{
    double* in[kMaxChannels] = {mSilentInput.data(), mSilentInput.data()};
    for (int done = 0; done < frames;)
    {
        // Pieces are needed here too, although the host's buffers are written directly: the silent
        // input, and the scratch that stands in for a missing right channel, are only
        // mScratchFrames long.
        const int n = std::min(frames - done, mScratchFrames);
        // The host's buffers directly; a mono output leaves the right channel in scratch.
        double* out[kMaxChannels] = {outputs[0] + done,
                                     channels > 1 ? outputs[1] + done : mScratch[1].data()};
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(in, out, n);
        done += n;
    }
}

// Merges the queues by holding one point of each and applying the earliest. With A at 0 and 64 and
// B at 0 and 32 the order is A0, B0, B32, A64. This relies on the points inside a queue being in
// ascending order.
void Vst3Plugin::ApplyParameterChanges(IParameterChanges* changes)
{
    // Every point is applied at the start of the block, in the order of its sample offset
    // (points of equal offset in the order of their queues), so a press and a release in
    // one block both reach the instance, press first.
    if (!changes) return;
    constexpr int kMaxQueues = 256;
    struct Cursor
    {
        IParamValueQueue* queue;
        ParamID id;
        int32_t points;
        int32_t next; // the point after the one held
        int32_t offset;
        double value;
        // Holds the queue's next point it gives; false when none is left.
        bool Advance()
        {
            // A point the queue fails to give is skipped; next moves on even then, so the search
            // ends.
            while (next < points)
                if (queue->getPoint(next++, offset, value) == kResultOk) return true;
            return false;
        }
    };
    // A fixed array on the stack, so the audio thread doesn't allocate for the merge.
    Cursor cursors[kMaxQueues];
    // A negative count is taken as none, and queues past kMaxQueues are not looked at.
    const int32_t queues = std::clamp(changes->getParameterCount(), 0, kMaxQueues);
    int open = 0;
    for (int32_t q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        cursors[open] = Cursor{queue, queue->getParameterId(), queue->getPointCount(), 0, 0, 0.0};
        // A queue without a readable point isn't counted, and the next one takes its place in the
        // array.
        if (cursors[open].Advance()) ++open;
    }
    while (open > 0)
    {
        int first = 0;
        // The strict comparison lets the earlier queue win when offsets are equal.
        for (int c = 1; c < open; ++c)
            if (cursors[c].offset < cursors[first].offset) first = c;
        Cursor& cursor = cursors[first];
        ApplyHostValue(cursor.id, cursor.value);
        if (!cursor.Advance())
        {
            // Keeps the queue order of the others for equal offsets.
            std::copy(cursors + first + 1, cursors + open, cursors + first);
            --open;
        }
    }
}

bool Vst3Plugin::IsHostParam(ParamID id) const
{
    // Parameter ids are the instance's parameter indices, so one comparison decides. This needs
    // kProgramParamId to lie above that range.
    return id < static_cast<ParamID>(mPlug->NHostParams());
}

// Finds the row of the echo table for an id: the parameter's own index, the row after the last one
// for the program parameter, -1 for an unknown id.
int Vst3Plugin::EchoSlot(ParamID id) const
{
    if (IsHostParam(id)) return static_cast<int>(id);
    if (id == kProgramParamId) return mPlug->NHostParams();
    return -1;
}

// Decides whether a value from the host is its copy of something it was told, and uses up the
// match. After reports of 0.2, 0.3 and 0.4, an incoming 0.3 matches and removes the first two,
// while 0.4 goes on waiting. An incoming 0.9 matches none, clears the row and is applied.
bool Vst3Plugin::IsEchoOfReport(ParamID id, double value)
{
    const int slot = EchoSlot(id);
    if (slot < 0) return false;
    Echo* echoes = &mEchoes[static_cast<size_t>(slot) * kEchoSlots];
    int& count = mEchoCount[static_cast<size_t>(slot)];
    for (int i = 0; i < count; ++i)
    {
        if (std::fabs(echoes[i].value - value) > kSameValue) continue;
        // The host bringing back what it was told (a later value may stand for the earlier
        // ones, which it merged): those are done.
        std::copy(echoes + i + 1, echoes + count, echoes);
        count -= i + 1;
        return true;
    }
    // A value of the host's own: what it was told before is out of date.
    count = 0;
    return false;
}

void Vst3Plugin::ApplyHostValue(ParamID id, double value)
{
    if (!std::isfinite(value)) return; // the parameter keeps its value
    if (IsHostParam(id))
    {
        const size_t i = id;
        // Cleared for an echo as well: the processor side has caught up, so getParamNormalized
        // reads the instance again.
        mPendingHostValue[i] = std::numeric_limits<double>::quiet_NaN();
        if (IsEchoOfReport(id, value)) return;
        mPlug->SetParameterFromHost(static_cast<int>(id), value);
        // Read back and not copied from the argument, since the instance may have adjusted the
        // value; a difference would be reported to the host as a change.
        mKnown[i] = mPlug->GetParameterForHost(static_cast<int>(id));
        return;
    }
    if (id == kProgramParamId && NProgramsForHost() > 0)
    {
        if (IsEchoOfReport(id, value)) return;
        // Spreads 0..1 over the program numbers: with 5 programs, 0.5 times 4 gives program 2.
        // With one program the result is 0 whatever the value.
        const int program =
            static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * (NProgramsForHost() - 1)));
        // The values it brings go back to the host as the processor's changes.
        if (program != mPlug->GetCurrentPresetIdx()) mPlug->SetProgramFromHost(program);
    }
}

// Translates the host's events into MIDI messages and gives them to the instance one by one, in
// list order. An event that can't be read or has no MIDI form is skipped.
void Vst3Plugin::TakeEvents(IEventList* events)
{
    if (!events) return;
    const int32_t count = events->getEventCount();
    for (int32_t i = 0; i < count; ++i)
    {
        Event event{};
        if (events->getEvent(i, event) != kResultOk) continue;
        const int offset = event.sampleOffset;
        IMidiMsg msg;
        switch (event.type)
        {
        case Event::kNoteOnEvent:
            // The channel goes into the low four bits of the status: a note-on for channel index 3
            // becomes 0x93.
            msg = MakeMidi(offset, 0x90 | (event.noteOn.channel & 0x0F), event.noteOn.pitch,
                           MidiByte(event.noteOn.velocity));
            break;
        case Event::kNoteOffEvent:
            msg = MakeMidi(offset, 0x80 | (event.noteOff.channel & 0x0F), event.noteOff.pitch,
                           MidiByte(event.noteOff.velocity));
            break;
        case Event::kPolyPressureEvent:
            msg = MakeMidi(offset, 0xA0 | (event.polyPressure.channel & 0x0F), event.polyPressure.pitch,
                           MidiByte(event.polyPressure.pressure));
            break;
        case Event::kLegacyMidiCcOutEvent:
        {
            // Not an input event of the interface, but a host may pass on another plug-in's.
            const LegacyMidiCcOutEvent& cc = event.midiCCOut;
            const int channel = cc.channel & 0x0F;
            // Below 128 the number is an ordinary MIDI controller; the named values above are the
            // interface's own codes for messages that have no controller number.
            if (cc.controlNumber < 128)
                msg = MakeMidi(offset, 0xB0 | channel, cc.controlNumber, cc.value);
            else if (cc.controlNumber == kAfterTouch)
                msg = MakeMidi(offset, 0xD0 | channel, cc.value, 0);
            else if (cc.controlNumber == kPitchBend)
                msg = MakeMidi(offset, 0xE0 | channel, cc.value, cc.value2);
            else if (cc.controlNumber == kCtrlProgramChange)
                msg = MakeMidi(offset, 0xC0 | channel, cc.value, 0);
            else if (cc.controlNumber == kCtrlPolyPressure)
                msg = MakeMidi(offset, 0xA0 | channel, cc.value, cc.value2);
            else
                continue;
            break;
        }
        default:
            // Goes on with the next event, so a message that was never filled in doesn't reach the
            // instance.
            continue;
        }
        // The message is a local of this loop turn, so its address is good during the call alone.
        mPlug->OnMidiMessage(&msg);
    }
}

void Vst3Plugin::PutMidiOut(IEventList* events, int frames)
{
    const int count = mMidiCount;
    // Emptied before anything else, so the next block starts with a clear queue even if these
    // messages are dropped.
    mMidiCount = 0;
    if (!events) return; // no output bus connected: dropped
    for (int i = 0; i < count; ++i)
    {
        const IMidiMsg& msg = mMidiOut[i];
        Event event{};
        event.busIndex = 0;
        // Keeps the offset inside the block: with 64 frames an offset of 70 becomes 63, and with
        // no frames it becomes 0.
        event.sampleOffset = std::clamp(msg.mOffset, 0, frames > 0 ? frames - 1 : 0);
        event.flags = Event::kIsLive;
        const int channel = msg.Channel();
        switch (msg.StatusMsg())
        {
        case 0x8:
            event.type = Event::kNoteOffEvent;
            // The -1 says that the note has no id. The velocity is the inverse of MidiByte: 100
            // goes out as about 0.787 and would be read back as 100.
            event.noteOff = NoteOffEvent{static_cast<int16_t>(channel), static_cast<int16_t>(msg.mData1),
                                         msg.mData2 / 127.0f, -1, 0.0f};
            break;
        case 0x9:
            event.type = Event::kNoteOnEvent;
            // The fields are channel, pitch, tuning, velocity, length and note id; MIDI has
            // nothing to say about tuning, length or id, so neutral values go there.
            event.noteOn = NoteOnEvent{static_cast<int16_t>(channel),
                                       static_cast<int16_t>(msg.mData1),
                                       0.0f,
                                       msg.mData2 / 127.0f,
                                       0,
                                       -1};
            break;
        case 0xA:
            event.type = Event::kPolyPressureEvent;
            event.polyPressure = PolyPressureEvent{static_cast<int16_t>(channel),
                                                   static_cast<int16_t>(msg.mData1), msg.mData2 / 127.0f, -1};
            break;
        case 0xB:
        case 0xC:
        case 0xD:
        case 0xE:
        {
            // Messages without an event type of their own go out as legacy MIDI.
            event.type = Event::kLegacyMidiCcOutEvent;
            LegacyMidiCcOutEvent cc{};
            cc.channel = static_cast<int8_t>(channel);
            if (msg.StatusMsg() == 0xB)
            {
                cc.controlNumber = msg.mData1 & 0x7F;
                cc.value = static_cast<int8_t>(msg.mData2 & 0x7F);
            }
            else if (msg.StatusMsg() == 0xC)
            {
                // The program number travels in the value field, the same place TakeEvents reads
                // it from.
                cc.controlNumber = kCtrlProgramChange;
                cc.value = static_cast<int8_t>(msg.mData1 & 0x7F);
            }
            else if (msg.StatusMsg() == 0xD)
            {
                cc.controlNumber = kAfterTouch;
                cc.value = static_cast<int8_t>(msg.mData1 & 0x7F);
            }
            else
            {
                // A pitch bend needs both data bytes: the low seven bits go in value and the high
                // seven in value2, in the order TakeEvents uses.
                cc.controlNumber = kPitchBend;
                cc.value = static_cast<int8_t>(msg.mData1 & 0x7F);
                cc.value2 = static_cast<int8_t>(msg.mData2 & 0x7F);
            }
            event.midiCCOut = cc;
            break;
        }
        default:
            continue; // system messages: the interface carries none of them as events
        }
        events->addEvent(event);
    }
}

// Appends the parameters whose value differs from what the host is taken to know, and marks them
// as known. The caller holds the lock and must pass on what it collects, since a value is not
// found twice.
void Vst3Plugin::CollectChanges(Report* out, int* count, int capacity)
{
    for (int i = 0; i < mPlug->NHostParams(); ++i)
    {
        const double value = mPlug->GetParameterForHost(i);
        double& known = mKnown[static_cast<size_t>(i)];
        if (value == known) continue;
        // Leaves before known is updated, so changes that don't fit are found again by the next
        // call.
        if (*count >= capacity) return;
        out[(*count)++] = Report{static_cast<ParamID>(i), value};
        known = value;
    }
}

void Vst3Plugin::ReportToProcessor(IParameterChanges* changes)
{
    // Without a place for them, the user-interface thread's next hand-over takes them.
    if (!changes) return;
    // Works through the changes in batches on the stack: 150 of them take rounds of 64, 64 and 22.
    // A full batch means there may be more, so exactly 64 changes cost one extra, empty round.
    Report found[64];
    for (;;)
    {
        int count = 0;
        CollectChanges(found, &count, 64);
        for (int i = 0; i < count; ++i)
        {
            int32_t queueIndex = 0;
            IParamValueQueue* queue = changes->addParameterData(found[i].id, queueIndex);
            int32_t pointIndex = 0;
            // Changes are found by comparing after the block, so their moment within it isn't
            // known and they are put at its start.
            if (queue) queue->addPoint(0, found[i].value, pointIndex);
        }
        if (count < 64) return;
    }
}

// ---- the controller ----

tresult Vst3Plugin::SetControllerState(IBStream* state)
{
    (void)state;
    // The controller shares the component's values and stores nothing of its own, so loading and
    // saving succeed without touching the stream.
    return kResultOk;
}

tresult Vst3Plugin::GetControllerState(IBStream* state)
{
    (void)state;
    return kResultOk;
}

// Tells the controller side what the component was given. It changes what is shown, never the
// instance: differing values wait in mPendingHostValue, where getParamNormalized finds them.
tresult VST3_CALL Vst3Plugin::setComponentState(IBStream* state)
{
    try
    {
        std::vector<uint8_t> bytes;
        if (!ReadStream(state, &bytes) || bytes.empty()) return kResultFalse;
        MutexLock lock(&mPlug->Mutex());
        // The usual case: the host restored the component with the same bytes, which the
        // controller, the same object, already shows.
        void* current = nullptr;
        const int size = mPlug->GetChunkForHost(&current, false);
        if (size == static_cast<int>(bytes.size()) && current &&
            std::memcmp(current, bytes.data(), bytes.size()) == 0)
            return kResultOk;
        std::optional<statechunk::ProgramState> program = statechunk::ParseProgramChunk(bytes);
        // A bank is accepted without showing its values; bytes that are neither a program nor a
        // bank are refused.
        if (!program)
            return statechunk::ClassifyChunk(bytes) == statechunk::ChunkKind::Bank ? kResultOk : kResultFalse;
        // Another program's state: the controller shows its values until the component has it.
        IGraphics* gui = mPlug->GetGUI();
        // A state may hold fewer or more values than there are parameters; the shorter of the two
        // counts is followed and the rest is left alone.
        for (int i = 0; i < mPlug->NHostParams() && i < static_cast<int>(program->values.size()); ++i)
        {
            const IParam* param = mPlug->GetParam(i);
            const double real = program->values[static_cast<size_t>(i)];
            if (!param || !std::isfinite(real)) continue;
            // The state holds real values, while the host and the editor work with normalised
            // ones.
            const double normalized = param->GetNormalized(real);
            double& pending = mPendingHostValue[static_cast<size_t>(i)];
            // A value the instance already has needs no pending entry, and an older one is cleared
            // by the NaN.
            pending = normalized == mPlug->GetParameterForHost(i) ? std::numeric_limits<double>::quiet_NaN()
                                                                  : normalized;
            if (gui) gui->SetParameterFromPlug(i, normalized, true);
        }
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

int Vst3Plugin::NProgramsForHost() const
{
    return mPlug->NPresets();
}

double Vst3Plugin::ProgramNormalized() const
{
    const int n = NProgramsForHost();
    // Preset 2 of 5 gives 2 / 4 = 0.5. With a single program the division would be by zero, so the
    // answer is 0.
    return n > 1 ? static_cast<double>(mPlug->GetCurrentPresetIdx()) / (n - 1) : 0.0;
}

int32_t VST3_CALL Vst3Plugin::getParameterCount()
{
    MutexLock lock(&mPlug->Mutex());
    // The program parameter is listed after the instance's own and exists only when there are
    // programs.
    return mPlug->NHostParams() + (NProgramsForHost() > 0 ? 1 : 0);
}

tresult VST3_CALL Vst3Plugin::getParameterInfo(int32_t paramIndex, ParameterInfo& info)
{
    MutexLock lock(&mPlug->Mutex());
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (paramIndex >= 0 && paramIndex < mPlug->NHostParams())
    {
        const IParam* param = mPlug->GetParam(paramIndex);
        if (!param) return kInvalidArgument;
        // The id equals the index, which IsHostParam and the per-parameter tables depend on.
        info.id = static_cast<ParamID>(paramIndex);
        CopyName(param->GetNameForHost(), info.title);
        CopyName(param->GetNameForHost(), info.shortTitle);
        CopyName(param->GetLabelForHost(), info.units);
        info.defaultNormalizedValue = param->GetNormalized(param->GetDefault());
        switch (param->Type())
        {
        case IParam::kTypeNone:
            // Placeholders, and the region the editor sets: kept in the state, not for the host.
            info.stepCount = 1;
            info.flags = ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly;
            break;
        case IParam::kTypeBool:
            info.stepCount = 1;
            info.flags = ParameterInfo::kCanAutomate;
            break;
        case IParam::kTypeEnum:
            // Steps are the gaps between values, not the values: a range from 0 to 3 has 3 steps
            // for its 4 choices.
            info.stepCount = static_cast<int32_t>(param->GetMax() - param->GetMin());
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList;
            break;
        case IParam::kTypeInt:
            info.stepCount = static_cast<int32_t>(param->GetMax() - param->GetMin());
            info.flags = ParameterInfo::kCanAutomate;
            break;
        case IParam::kTypeDouble:
            // Zero steps marks a continuous parameter.
            info.stepCount = 0;
            info.flags = ParameterInfo::kCanAutomate;
            break;
        }
        return kResultOk;
    }
    if (paramIndex == mPlug->NHostParams() && NProgramsForHost() > 0)
    {
        info.id = kProgramParamId;
        CopyName("Program", info.title);
        CopyName("Program", info.shortTitle);
        // 5 programs make 4 steps, matching the division by n - 1 in ProgramNormalized.
        info.stepCount = NProgramsForHost() - 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult VST3_CALL Vst3Plugin::getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string)
{
    try
    {
        if (!string || !std::isfinite(valueNormalized)) return kInvalidArgument;
        MutexLock lock(&mPlug->Mutex());
        if (IsHostParam(id))
        {
            // The text VST 2 shows once a host has written this value.
            IParam probe = *mPlug->GetParam(static_cast<int>(id));
            // Set on a copy, so asking for a text leaves the parameter's own value alone.
            probe.SetNormalized(valueNormalized);
            CopyName(probe.GetDisplayForHost().c_str(), string);
            return kResultOk;
        }
        if (id == kProgramParamId && NProgramsForHost() > 0)
        {
            // The same rounding as in ApplyHostValue, so the name shown is that of the program the
            // value would load.
            const int program = static_cast<int>(
                std::lround(std::clamp(valueNormalized, 0.0, 1.0) * (NProgramsForHost() - 1)));
            CopyName(mPlug->GetPresetName(program), string);
            return kResultOk;
        }
        return kInvalidArgument;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult VST3_CALL Vst3Plugin::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    try
    {
        if (!string) return kInvalidArgument;
        const std::string text = FromUtf16(string);
        MutexLock lock(&mPlug->Mutex());
        if (IsHostParam(id))
        {
            const IParam* param = mPlug->GetParam(static_cast<int>(id));
            const std::optional<double> value = param->ReadValue(text.c_str());
            // Text the parameter can't read leaves valueNormalized untouched.
            if (!value) return kResultFalse;
            valueNormalized = param->GetNormalized(*value);
            return kResultOk;
        }
        if (id == kProgramParamId && NProgramsForHost() > 0)
        {
            for (int i = 0; i < NProgramsForHost(); ++i)
            {
                // The name must match exactly; if two programs share a name, the first is taken.
                if (text != mPlug->GetPresetName(i)) continue;
                // The inverse of the program rounding: index 3 of 5 gives 0.75.
                valueNormalized =
                    NProgramsForHost() > 1 ? static_cast<double>(i) / (NProgramsForHost() - 1) : 0.0;
                return kResultOk;
            }
            return kResultFalse;
        }
        return kInvalidArgument;
    }
    catch (...)
    {
        return kInternalError;
    }
}

ParamValue VST3_CALL Vst3Plugin::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    MutexLock lock(&mPlug->Mutex());
    if (IsHostParam(id)) return mPlug->GetParam(static_cast<int>(id))->GetNonNormalized(valueNormalized);
    // The plain value of the program parameter is its index, so 0.5 among 5 programs gives 2. A
    // single program or an unknown id gives 0.
    if (id == kProgramParamId && NProgramsForHost() > 1 && std::isfinite(valueNormalized))
        return std::round(std::clamp(valueNormalized, 0.0, 1.0) * (NProgramsForHost() - 1));
    return 0.0;
}

ParamValue VST3_CALL Vst3Plugin::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    MutexLock lock(&mPlug->Mutex());
    if (IsHostParam(id)) return mPlug->GetParam(static_cast<int>(id))->GetNormalized(plainValue);
    // Index 3 of 5 gives 0.75, and an index outside the list ends at 0 or 1.
    if (id == kProgramParamId && NProgramsForHost() > 1 && std::isfinite(plainValue))
        return std::clamp(plainValue / (NProgramsForHost() - 1), 0.0, 1.0);
    return 0.0;
}

ParamValue VST3_CALL Vst3Plugin::getParamNormalized(ParamID id)
{
    MutexLock lock(&mPlug->Mutex());
    if (IsHostParam(id))
    {
        const double pending = mPendingHostValue[id];
        // A value shown but not yet applied goes first, so the host reads back what it has just
        // set even before the processor has received it.
        return std::isnan(pending) ? mPlug->GetParameterForHost(static_cast<int>(id)) : pending;
    }
    if (id == kProgramParamId) return ProgramNormalized();
    return 0.0;
}

// Ordinary parameters are only shown here; the instance gets the value when the host sends it
// through process. A program change is carried out at once.
tresult VST3_CALL Vst3Plugin::setParamNormalized(ParamID id, ParamValue value)
{
    try
    {
        if (!std::isfinite(value)) return kInvalidArgument;
        {
            MutexLock lock(&mPlug->Mutex());
            if (IsHostParam(id))
            {
                const IParam* param = mPlug->GetParam(static_cast<int>(id));
                // Snapped first, so the editor and the host see a value the parameter can really
                // take.
                const double shown = param->SnapNormalized(value);
                const bool held =
                    std::fabs(shown - mPlug->GetParameterForHost(static_cast<int>(id))) <= kSameValue;
                // If the instance already holds this value, nothing is left to wait for and an
                // older pending value is cleared.
                mPendingHostValue[id] = held ? std::numeric_limits<double>::quiet_NaN() : shown;
                if (IGraphics* gui = mPlug->GetGUI())
                    gui->SetParameterFromPlug(static_cast<int>(id), shown, true);
                return kResultOk;
            }
            if (id != kProgramParamId || NProgramsForHost() <= 0) return kInvalidArgument;
            const int program =
                static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * (NProgramsForHost() - 1)));
            if (program == mPlug->GetCurrentPresetIdx()) return kResultOk;
            // A program chosen on the host's side loads here; the processor's copy of the
            // change, when the host sends it, finds it done. The host reads the new values.
            mPlug->SetProgramFromHost(program);
            // Has to come before the echo is stored, because it empties the whole echo table.
            ForgetHostSideValues();
            Echo* echoes = &mEchoes[static_cast<size_t>(mPlug->NHostParams()) * kEchoSlots];
            int& count = mEchoCount[static_cast<size_t>(mPlug->NHostParams())];
            // The value is kept as the host gave it, not rounded to a program, since that is what
            // its copy through process will be compared with.
            if (count < kEchoSlots) echoes[count++] = Echo{value, mProcessCalls};
            // FlushReports turns this into a restartComponent call that has the host read the
            // parameter values again.
            mRestartPending = true;
        }
        // Outside the locked scope above, because it calls into the host.
        FlushReports();
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult VST3_CALL Vst3Plugin::setComponentHandler(IComponentHandler* handler)
{
    MutexLock lock(&mPlug->Mutex());
    // Setting the same handler again changes no reference count.
    if (handler == mHandler) return kResultOk;
    // The new reference is taken before the old one is given up. Null is accepted and just lets
    // the present handler go.
    if (handler) handler->addRef();
    if (mHandler) mHandler->release();
    mHandler = handler;
    return kResultOk;
}

IPlugView* VST3_CALL Vst3Plugin::createView(FIDString name)
{
    try
    {
        // Another view type gets null, and so does a call after terminate.
        if (!name || std::strcmp(name, kEditorViewType) != 0 || mTerminated) return nullptr;
        IGraphics* gui = mPlug->GetGUI();
        if (!gui || !gui->CanOpenWindow()) return nullptr;
        return new Vst3View(this);
    }
    catch (...)
    {
        return nullptr;
    }
}

// ---- programs ----

int32_t VST3_CALL Vst3Plugin::getUnitCount()
{
    // There is just the root unit; the buses and the program list belong to it.
    return 1;
}

tresult VST3_CALL Vst3Plugin::getUnitInfo(int32_t unitIndex, UnitInfo& info)
{
    if (unitIndex != 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    CopyName("Root", info.name);
    MutexLock lock(&mPlug->Mutex());
    // Ties the program list to the root unit, the same unit getParameterInfo gives the program
    // parameter, so the host can match the two.
    info.programListId = NProgramsForHost() > 0 ? kProgramListId : kNoProgramListId;
    return kResultOk;
}

int32_t VST3_CALL Vst3Plugin::getProgramListCount()
{
    MutexLock lock(&mPlug->Mutex());
    return NProgramsForHost() > 0 ? 1 : 0;
}

tresult VST3_CALL Vst3Plugin::getProgramListInfo(int32_t listIndex, ProgramListInfo& info)
{
    MutexLock lock(&mPlug->Mutex());
    if (listIndex != 0 || NProgramsForHost() <= 0) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    CopyName("Programs", info.name);
    info.programCount = NProgramsForHost();
    return kResultOk;
}

tresult VST3_CALL Vst3Plugin::getProgramName(ProgramListID listId, int32_t programIndex, TChar* name)
{
    MutexLock lock(&mPlug->Mutex());
    if (listId != kProgramListId || programIndex < 0 || programIndex >= NProgramsForHost() || !name)
        return kInvalidArgument;
    CopyName(mPlug->GetPresetName(programIndex), name);
    return kResultOk;
}

tresult VST3_CALL Vst3Plugin::getProgramInfo(ProgramListID, int32_t, const char*, TChar*)
{
    // Programs carry no further attributes, and the pitch name queries below are answered in the
    // same way.
    return kResultFalse;
}

tresult VST3_CALL Vst3Plugin::hasProgramPitchNames(ProgramListID, int32_t)
{
    return kResultFalse;
}

tresult VST3_CALL Vst3Plugin::getProgramPitchName(ProgramListID, int32_t, int16_t, TChar*)
{
    return kResultFalse;
}

UnitID VST3_CALL Vst3Plugin::getSelectedUnit()
{
    return kRootUnitId;
}

tresult VST3_CALL Vst3Plugin::selectUnit(UnitID unitId)
{
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult VST3_CALL Vst3Plugin::getUnitByBus(int32_t, int32_t, int32_t, int32_t, UnitID& unitId)
{
    unitId = kRootUnitId;
    return kResultOk;
}

tresult VST3_CALL Vst3Plugin::setUnitProgramData(int32_t, int32_t, IBStream*)
{
    return kNotImplemented;
}

intptr_t VST3_CALL Vst3Plugin::query(int32_t index, intptr_t value, void* ptr)
{
    try
    {
        MutexLock lock(&mPlug->Mutex());
        // The arguments go to the instance as they are, under the lock. An exception is answered
        // with 0, which a caller can't tell from an ordinary 0.
        return mPlug->OnPrivateQuery(index, value, ptr);
    }
    catch (...)
    {
        return 0;
    }
}

// ---- the instance's host ----

bool Vst3Plugin::IsHostPlaying()
{
    // No context, or none of its musical fields: the transport counts as running.
    if (!mInProcess || !mContext || (mContext->state & kMusicalFieldsValid) == 0) return true;
    return (mContext->state & ProcessContext::kPlaying) != 0;
}

bool Vst3Plugin::IsRenderingOffline()
{
    // One offline sign is enough. The mode of a process call counts during that call alone, since
    // it says nothing about later ones.
    return mSetupProcessMode == kOffline || (mInProcess && mCallProcessMode == kOffline) ||
           mIoMode == kOfflineProcessing;
}

void Vst3Plugin::SendMidiMsg(const IMidiMsg& msg)
{
    MutexLock lock(&mPlug->Mutex());
    if (mMidiCount >= kMidiQueueSize) return; // full until the end of the process call: dropped
    // Stored as a copy in order of arrival and sent by PutMidiOut at the end of a process call, or
    // dropped by setActive.
    mMidiOut[mMidiCount++] = msg;
}

void Vst3Plugin::InformHostOfParamChange(int idx, double normalizedValue)
{
    MutexLock lock(&mPlug->Mutex());
    if (idx < 0 || idx >= mPlug->NHostParams() || !std::isfinite(normalizedValue)) return;
    // Marked as known, so CollectChanges doesn't find the same change again and send it twice.
    mKnown[static_cast<size_t>(idx)] = normalizedValue;
    // A change made in the instance replaces a value the host had set for show.
    mPendingHostValue[static_cast<size_t>(idx)] = std::numeric_limits<double>::quiet_NaN();
    if (mReportCount < kReportQueueSize)
        mReports[mReportCount++] = Report{static_cast<ParamID>(idx), normalizedValue};
}

// Hands changes to the host through its component handler. Everything needed is copied under the
// lock, and the host is called after it is released.
void Vst3Plugin::FlushReports()
{
    Report sending[kReportQueueSize];
    int count = 0;
    bool restart = false;
    IComponentHandler* handler = nullptr;
    {
        MutexLock lock(&mPlug->Mutex());
        // The editor's reports, then what its reactions changed besides.
        std::copy(mReports, mReports + mReportCount, sending);
        count = mReportCount;
        mReportCount = 0;
        // Fills the room left after the queued reports; changes that don't fit still differ from
        // mKnown and are found later.
        CollectChanges(sending, &count, kReportQueueSize);
        restart = mRestartPending;
        mRestartPending = false;
        if (!mHandler) return; // nobody to tell: the values count as known
        handler = mHandler;
        // A reference for the time of the calls below: once the lock is gone, terminate or
        // setComponentHandler may release the one held in mHandler.
        handler->addRef();
        // The processor's copies of these, when the host sends them, are not applied again.
        for (int i = 0; i < count; ++i)
        {
            // Reports carry parameter indices and never the program parameter, so the id can serve
            // directly as the row.
            const size_t slot = sending[i].id;
            Echo* echoes = &mEchoes[slot * kEchoSlots];
            int& n = mEchoCount[slot];
            if (n == kEchoSlots)
            {
                // A full row gives up its oldest echo to make room for the newest.
                std::copy(echoes + 1, echoes + n, echoes);
                --n;
            }
            // Stamped with the present call count, from which process works out when to stop
            // waiting for it.
            echoes[n++] = Echo{sending[i].value, mProcessCalls};
        }
    }
    // Without the lock: the host may call back or wait for its audio thread.
    for (int i = 0; i < count;)
    {
        // Neighbouring reports of one parameter share a single edit gesture: ids 3, 3, 5, 3 give
        // three gestures, the first with two values.
        const ParamID id = sending[i].id;
        handler->beginEdit(id);
        for (; i < count && sending[i].id == id; ++i) handler->performEdit(id, sending[i].value);
        handler->endEdit(id);
    }
    // After the edits, so the host has received the single values before it reads them all again.
    if (restart) handler->restartComponent(kParamValuesChanged);
    handler->release();
}

} // namespace vst3
