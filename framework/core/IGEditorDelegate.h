// The editor side of a plug-in: parameter-change hooks, the editor's factory hooks, values
// pushed to editor controls, and the remembered editor size carried in the state.
#pragma once

#include "framework/core/StateBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace duvant {

class IGraphics;  // the editor's graphics object; none exists until an editor is built

// Who changed a parameter.
enum EParamSource { kReset, kHost, kPresetRecall, kUI };
const char* ParamSourceName(EParamSource source);  // "Reset", "Host", "Preset", "UI"

class IEditorDelegate {
public:
    explicit IEditorDelegate(int nParams);
    virtual ~IEditorDelegate();
    IEditorDelegate(const IEditorDelegate&) = delete;
    IEditorDelegate& operator=(const IEditorDelegate&) = delete;

    // [thread of the change] runs after the new value is stored. The plug-in overrides this.
    virtual void OnParamChange(int paramIdx) { (void)paramIdx; }
    // [thread of the change] the framework's entry; passes the index alone to the hook above.
    void OnParamChange(int paramIdx, EParamSource source, int sampleOffset);
    // [UI thread] editor-side notification; nothing by default.
    virtual void OnParamChangeUI(int paramIdx, EParamSource source) { (void)paramIdx; (void)source; }

    // [any thread, audio included] sets the editor controls bound to paramIdx. Lock-free and
    // allocation-free: the value waits in an atomic until an editor reads it.
    void PushParamValueToEditor(int paramIdx, double value, bool normalized);
    // [any thread] the normalised value last pushed for paramIdx (0 before any push, and
    // outside the parameter range).
    double GetEditorParamValue(int paramIdx) const;
    // [any thread] counts the pushes for paramIdx, so an editor sees a value pushed again.
    uint32_t GetEditorParamPushCount(int paramIdx) const;

protected:
    // Plain -> normalised for the control; the plug-in base answers through the parameter.
    virtual double NormalizeForEditor(int paramIdx, double plain) const {
        (void)paramIdx;
        return plain;
    }

private:
    int mNParams;
    std::unique_ptr<std::atomic<double>[]> mEditorValues;
    std::unique_ptr<std::atomic<uint32_t>[]> mEditorPushes;
};

class IEventLoop;

// What a format layer wants to hear from an open editor, all on the UI thread.
struct EditorHostHooks {
    std::function<void(int paramIdx)> beginEdit;
    std::function<void(int paramIdx, double normalized)> performEdit;
    std::function<void(int paramIdx)> endEdit;
    // The editor wants a new size (panel units, draw scale): a corner drag, a restored state.
    // True when the host took the request: the size then comes back from the host, or never.
    // False (or no hook): the editor resizes itself.
    std::function<bool(int width, int height, float scale)> resizeRequest;
    // The host's context menu for the parameter, popped up at (x, y) in window pixels; false
    // when the host offers none.
    std::function<bool(int paramIdx, int x, int y)> contextMenu;
};

class IGEditorDelegate : public IEditorDelegate {
public:
    explicit IGEditorDelegate(int nParams) : IEditorDelegate(nParams), mNParamsForEditor(nParams) {}
    ~IGEditorDelegate() override;

    // Installed by the plug-in's constructor; called when a host opens the editor.
    std::function<IGraphics*()> graphicsFactory;
    std::function<void(IGraphics*)> layoutFunction;

    // [UI thread] Opens the editor: graphicsFactory, the remembered size (when all three are
    // non-zero), the window as a child of parent (null: drawn off screen, no window), the
    // layout, then every control takes its parameter's value. Returns the graphics object, or
    // null without a factory or when the window cannot open. Opening an open editor returns it.
    // loop: the host's UI-thread event loop, where the platform needs one (Linux).
    // Defined by the graphics library (framework/graphics).
    IGraphics* OpenWindow(void* parent, IEventLoop* loop = nullptr);
    // [UI thread] Remembers width, height and scale, closes the window and destroys the
    // graphics object with all its controls.
    void CloseWindow();
    IGraphics* GetUI() const { return mGraphics; }
    bool EditorIsOpen() const { return mEditorOpen.load(std::memory_order_acquire); }

    // [UI thread] a user edit from the editor: begin, value, end. The value is normalised.
    void BeginInformHostOfParamChangeFromUI(int paramIdx);
    void ApplyParamValueFromEditor(int paramIdx, double normalized);
    void EndInformHostOfParamChangeFromUI(int paramIdx);
    // [UI thread] a right click on the control of paramIdx at window pixel (x, y): the host's
    // menu for it, where the host has one. The host may run the menu before this returns.
    bool PopupHostContextMenuForParam(int paramIdx, int x, int y);
    // [host thread, before any editor opens] the format layer's ears.
    void SetEditorHostHooks(EditorHostHooks hooks) { mHostHooks = std::move(hooks); }
    const EditorHostHooks& GetEditorHostHooks() const { return mHostHooks; }
    // [UI thread] the open editor wants another size; false when it should resize itself.
    bool AskHostForEditorSize(int width, int height, float scale);

    // For the editor's controls.
    int NParamsForEditor() const { return mNParamsForEditor; }
    virtual double GetParamNormalizedForEditor(int paramIdx) const { return GetEditorParamValue(paramIdx); }
    // The parameter's default as a normalised value (a double click resets to it).
    virtual double GetParamDefaultNormalizedForEditor(int paramIdx) const { (void)paramIdx; return 0.0; }
    // Display text and label, as the value bubble shows them ("-12.0 dB", "Oversampling On").
    virtual std::string ParamDisplayTextForEditor(int paramIdx) const { (void)paramIdx; return {}; }
    // Size limits of the editor: width and height in panel units at scale 1.
    virtual void GetEditorSizeLimits(int& minW, int& maxW, int& minH, int& maxH) const {
        minW = minH = 1;
        maxW = maxH = 1 << 14;
    }

    // [main thread] appends int32 width, int32 height, float32 scale: the open editor's, else
    // the remembered ones (0, 0, 0 before any editor or restore).
    bool WriteEditorState(StateBuffer& chunk) const;
    // [main thread] reads the three values at startPos. With no editor open it remembers them;
    // with one open and all three non-zero, the editor takes that size at its next frame.
    // Returns startPos + 12, or -1 when the data ended (missing values count as 0).
    int ReadEditorState(const StateBuffer& chunk, int startPos);

    // [main thread] what an editor records when it closes.
    void SetSavedEditorSize(int width, int height, float scale);
    int GetSavedWidth() const { return mSavedWidth.load(std::memory_order_relaxed); }
    int GetSavedHeight() const { return mSavedHeight.load(std::memory_order_relaxed); }
    float GetSavedScale() const { return mSavedScale.load(std::memory_order_relaxed); }
    // [UI thread] a size a restore asked for while the editor was open; false when none.
    bool TakePendingEditorSize(int& width, int& height, float& scale);

protected:
    // [UI thread] where an edit from the editor lands; the plug-in base stores it.
    virtual void SetParameterFromEditor(int paramIdx, double normalized) { (void)paramIdx; (void)normalized; }

private:
    int mNParamsForEditor;
    IGraphics* mGraphics = nullptr;
    void (*mDestroyGraphics)(IGraphics*) = nullptr;
    std::atomic<bool> mEditorOpen{false};
    EditorHostHooks mHostHooks;
    std::atomic<int> mSavedWidth{0};
    std::atomic<int> mSavedHeight{0};
    std::atomic<float> mSavedScale{0.0f};
    std::atomic<bool> mPendingSize{false};
    std::atomic<int> mPendingWidth{0};
    std::atomic<int> mPendingHeight{0};
    std::atomic<float> mPendingScale{0.0f};
};

}  // namespace duvant
