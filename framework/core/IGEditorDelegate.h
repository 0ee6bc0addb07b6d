// The editor side of a plug-in: parameter-change hooks, the editor's factory hooks, values
// pushed to editor controls, and the remembered editor size carried in the state.
#pragma once

#include "framework/core/StateBuffer.h"

#include <atomic>
#include <functional>
#include <memory>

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

protected:
    // Plain -> normalised for the control; the plug-in base answers through the parameter.
    virtual double NormalizeForEditor(int paramIdx, double plain) const {
        (void)paramIdx;
        return plain;
    }

private:
    int mNParams;
    std::unique_ptr<std::atomic<double>[]> mEditorValues;
};

class IGEditorDelegate : public IEditorDelegate {
public:
    explicit IGEditorDelegate(int nParams) : IEditorDelegate(nParams) {}

    // Installed by the plug-in's constructor; called when a host opens the editor.
    std::function<IGraphics*()> graphicsFactory;
    std::function<void(IGraphics*)> layoutFunction;

    // No graphics object exists yet, so the editor is never open.
    bool EditorIsOpen() const { return false; }

    // [main thread] appends int32 width, int32 height, float32 scale: the open editor's, else
    // the remembered ones (0, 0, 0 before any editor or restore).
    bool WriteEditorState(StateBuffer& chunk) const;
    // [main thread] reads the three values at startPos and remembers them. Returns
    // startPos + 12, or -1 when the data ended (missing values count as 0).
    int ReadEditorState(const StateBuffer& chunk, int startPos);

    // [main thread] what an editor records when it closes.
    void SetSavedEditorSize(int width, int height, float scale);
    int GetSavedWidth() const { return mSavedWidth.load(std::memory_order_relaxed); }
    int GetSavedHeight() const { return mSavedHeight.load(std::memory_order_relaxed); }
    float GetSavedScale() const { return mSavedScale.load(std::memory_order_relaxed); }

private:
    std::atomic<int> mSavedWidth{0};
    std::atomic<int> mSavedHeight{0};
    std::atomic<float> mSavedScale{0.0f};
};

}  // namespace duvant
