#include "host/lv2/Lv2UiBinding.h"

#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/lv2/Lv2Binding.h"

#include <lv2/instance-access/instance-access.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

const LV2_Feature* FindFeature(const LV2_Feature* const* features, const char* uri)
{
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return *f;
    return nullptr;
}

bool SameFloat(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

Lv2UiBinding* Lv2UiBinding::Create(const char* pluginUri, LV2UI_Write_Function write,
                                   LV2UI_Controller controller, LV2UI_Widget* widget,
                                   const LV2_Feature* const* features)
{
    const LV2_Feature* access = FindFeature(features, LV2_INSTANCE_ACCESS_URI);
    const LV2_Feature* parent = FindFeature(features, LV2_UI__parent);
    if (!access || !parent || !parent->data || !write || !widget) return nullptr;
    Lv2Binding* binding = Lv2Binding::Of(access->data);
    if (!binding || !pluginUri || std::strcmp(pluginUri, binding->Info().uri) != 0) return nullptr;
    IGraphics* graphics = binding->Plug().GetGUI();
    if (!graphics || !graphics->CanOpenWindow()) return nullptr;

    auto* ui = new Lv2UiBinding(binding, write, controller);
    if (!binding->AttachUi(ui))
    {
        ui->mBinding = nullptr; // another editor of the instance is open: leave it alone
        delete ui;
        return nullptr;
    }
    // No instance lock: the window may wait for the display.
    void* window = graphics->OpenWindow(parent->data);
    if (!window)
    {
        delete ui;
        return nullptr;
    }
    ui->mGraphics = graphics;
    *widget = window;
    if (const LV2_Feature* resize = FindFeature(features, LV2_UI__resize))
    {
        const auto* r = static_cast<const LV2UI_Resize*>(resize->data);
        if (r && r->ui_resize) r->ui_resize(r->handle, graphics->Width(), graphics->Height());
    }
    return ui;
}

Lv2UiBinding::Lv2UiBinding(Lv2Binding* binding, LV2UI_Write_Function write, LV2UI_Controller controller)
    : mBinding(binding), mWrite(write), mController(controller)
{
    size_t controls = 0;
    for (const Lv2Port& port : binding->Ports())
        if (port.kind == Lv2PortKind::Control) ++controls;
    mHostValue.assign(controls, std::numeric_limits<float>::quiet_NaN());
    mParamSeen.assign(controls, std::numeric_limits<float>::quiet_NaN());
    mChanged.assign(controls, 0);
}

Lv2UiBinding::~Lv2UiBinding()
{
    if (!mBinding) return;
    if (mGraphics) mGraphics->CloseWindow();
    mBinding->DetachUi(this);
}

void Lv2UiBinding::OnBindingGone()
{
    // The instance deletes its editor, and with it the window.
    mBinding = nullptr;
    mGraphics = nullptr;
}

void Lv2UiBinding::PortEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    if (!mBinding || format != 0 || bufferSize != sizeof(float) || !buffer) return;
    if (port < lv2port::kFirstControl || port - lv2port::kFirstControl >= mHostValue.size()) return;
    const size_t control = port - lv2port::kFirstControl;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    mHostValue[control] = value;
    if (!mGraphics || !std::isfinite(value)) return;
    // The control shows the host's value at once; the parameter follows in the next run. A
    // busy audio thread is not waited for: its run moves the control when it applies the port.
    IPlugBase& plug = mBinding->Plug();
    if (!plug.Mutex().TryEnter()) return;
    const int paramIdx = mBinding->Ports()[port].paramIdx;
    if (const IParam* param = plug.GetParam(paramIdx))
        mGraphics->SetParameterFromPlug(paramIdx, param->GetNormalized(static_cast<double>(value)), true);
    plug.Mutex().Leave();
}

int Lv2UiBinding::Idle()
{
    if (!mBinding || !mGraphics) return 1;
    mGraphics->OnIdle();
    if (!mGraphics->WindowIsOpen()) return 1;
    SyncHost();
    return 0;
}

void Lv2UiBinding::Write(size_t control, float value)
{
    const uint32_t port = lv2port::kFirstControl + static_cast<uint32_t>(control);
    // Noted before the host sees it, so the audio thread knows the copy when it comes.
    mBinding->EchoFromUi(port, value);
    mWrite(mController, port, sizeof(float), 0, &value);
    mHostValue[control] = value;
}

void Lv2UiBinding::SyncHost()
{
    Lv2Binding::EditorChange changes[Lv2Binding::kEditorChanges];
    int nChanges = 0;
    IPlugBase& plug = mBinding->Plug();
    // The audio thread holds the lock through a whole run: try again at the next idle
    // rather than wait for it.
    if (!plug.Mutex().TryEnter()) return;
    nChanges = mBinding->TakeEditorChanges(changes, Lv2Binding::kEditorChanges);
    const std::vector<Lv2Port>& ports = mBinding->Ports();
    for (size_t control = 0; control < mParamSeen.size(); ++control)
    {
        const IParam* param = plug.GetParam(ports[lv2port::kFirstControl + control].paramIdx);
        const float value = param ? static_cast<float>(param->Value()) : 0.0f;
        mChanged[control] = !SameFloat(value, mParamSeen[control]);
        mParamSeen[control] = value;
    }
    plug.Mutex().Leave();

    // The editor's changes in the order made (a button's press and release both), then
    // whatever else moved, once, at its present value.
    for (int i = 0; i < nChanges; ++i)
    {
        const size_t control = changes[i].port - lv2port::kFirstControl;
        if (control < mHostValue.size()) Write(control, changes[i].value);
    }
    for (size_t control = 0; control < mParamSeen.size(); ++control)
        if (mChanged[control] && !SameFloat(mParamSeen[control], mHostValue[control]))
            Write(control, mParamSeen[control]);
}
