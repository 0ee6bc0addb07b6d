// VST3 binary interface: the interfaces as plain structs of function pointers.
// An interface pointer points at an object whose first word is its table; each table lists the
// three FUnknown slots, then the base interface's, then its own, in vtable order. On 64-bit
// targets a member function receives `this` exactly like a first pointer argument, so C++ hosts
// and plug-ins call these tables like their own vtables.
#pragma once

#include "framework/vst3/abi/Vst3Types.h"

namespace duvant::vst3 {

// Expands to the first three function-pointer members of a table, typed for the interface Self so
// each slot takes its own interface as self; placed first, these fill slots 0, 1 and 2.
#define DUVANT_VST3_UNKNOWN_SLOTS(Self)                                  \
    tresult (*queryInterface)(Self * self, const char* iid, void** obj); \
    uint32 (*addRef)(Self * self);                                       \
    uint32 (*release)(Self * self)

// Adds initialize and terminate after the FUnknown slots, in slots 3 and 4, so tables built on it
// (IComponent, IEditController) start their own methods at slot 5.
#define DUVANT_VST3_PLUGIN_BASE_SLOTS(Self)                   \
    DUVANT_VST3_UNKNOWN_SLOTS(Self);                          \
    tresult (*initialize)(Self * self, FUnknown * context);   \
    tresult (*terminate)(Self * self)

// Declared ahead because tables below name them in slot signatures before their structs appear,
// such as IComponentHandler in setComponentHandler and IPlugView in createView.
struct FUnknown;
struct IBStream;
struct IComponentHandler;
struct IParamValueQueue;
struct IPlugView;
struct IConnectionPoint;

// The layout shared by the first three slots of every table; AsUnknown, Release, AddRef and Query
// read any table through this view.
struct FUnknownVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(FUnknown);
};
// Any interface object seen by its first word alone, so the FUnknown slots can be called without
// knowing the real table type.
struct FUnknown {
    const FUnknownVtbl* vtbl;
};

// Typed with FUnknown as self, so it is a generic view of the two plug-in base slots rather than
// the table of one interface; terminate sits at slot 4, as checked below.
struct IPluginBaseVtbl {
    DUVANT_VST3_PLUGIN_BASE_SLOTS(FUnknown);
};

// IPluginFactory, IPluginFactory2 and IPluginFactory3 form one chain: one table serves all three.
struct IPluginFactory;
// Slots in order: FUnknown 0 to 2, getFactoryInfo 3, countClasses 4, getClassInfo 5,
// createInstance 6, getClassInfo2 7, getClassInfoUnicode 8, setHostContext 9, matching the slot
// checks at the end of the file.
struct IPluginFactoryVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IPluginFactory);
    tresult (*getFactoryInfo)(IPluginFactory* self, PFactoryInfo* info);
    int32 (*countClasses)(IPluginFactory* self);
    tresult (*getClassInfo)(IPluginFactory* self, int32 index, PClassInfo* info);
    // cid names the class to make and iid the interface wanted; the new object comes back through
    // obj.
    tresult (*createInstance)(IPluginFactory* self, FIDString cid, FIDString iid, void** obj);
    // IPluginFactory2
    tresult (*getClassInfo2)(IPluginFactory* self, int32 index, PClassInfo2* info);
    // IPluginFactory3
    tresult (*getClassInfoUnicode)(IPluginFactory* self, int32 index, PClassInfoW* info);
    tresult (*setHostContext)(IPluginFactory* self, FUnknown* context);
};
// Slots past createInstance may only be called through a pointer answered for IPluginFactory2/3.
struct IPluginFactory {
    const IPluginFactoryVtbl* vtbl;
};

struct IBStreamVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IBStream);
    // The count actually read comes back through numBytesRead, which may be less than numBytes.
    tresult (*read)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesRead);
    tresult (*write)(IBStream* self, void* buffer, int32 numBytes, int32* numBytesWritten);
    tresult (*seek)(IBStream* self, int64 pos, int32 mode, int64* result);
    tresult (*tell)(IBStream* self, int64* pos);
};
struct IBStream {
    const IBStreamVtbl* vtbl;
};

struct ISizeableStream;
struct ISizeableStreamVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(ISizeableStream);
    tresult (*getStreamSize)(ISizeableStream* self, int64* size);
    tresult (*setStreamSize)(ISizeableStream* self, int64 size);
};
struct ISizeableStream {
    const ISizeableStreamVtbl* vtbl;
};

struct IComponent;
struct IComponentVtbl {
    // With slots 0 to 4 from the base macro, getControllerClassId is slot 5, setActive 11 and
    // getState 13, as checked at the end of the file.
    DUVANT_VST3_PLUGIN_BASE_SLOTS(IComponent);
    tresult (*getControllerClassId)(IComponent* self, char* classId);
    tresult (*setIoMode)(IComponent* self, IoMode mode);
    int32 (*getBusCount)(IComponent* self, MediaType type, BusDirection dir);
    tresult (*getBusInfo)(IComponent* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus);
    tresult (*getRoutingInfo)(IComponent* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
    tresult (*activateBus)(IComponent* self, MediaType type, BusDirection dir, int32 index, TBool state);
    tresult (*setActive)(IComponent* self, TBool state);
    tresult (*setState)(IComponent* self, IBStream* state);
    tresult (*getState)(IComponent* self, IBStream* state);
};
struct IComponent {
    const IComponentVtbl* vtbl;
};

struct IAudioProcessor;
struct IAudioProcessorVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IAudioProcessor);
    // First own slot is 3, since this table has no plug-in base slots; the counts give the length
    // of each arrangement array, one entry per bus, and process lands at slot 9.
    tresult (*setBusArrangements)(IAudioProcessor* self, SpeakerArrangement* inputs, int32 numIns,
                                  SpeakerArrangement* outputs, int32 numOuts);
    tresult (*getBusArrangement)(IAudioProcessor* self, BusDirection dir, int32 index, SpeakerArrangement* arr);
    tresult (*canProcessSampleSize)(IAudioProcessor* self, int32 symbolicSampleSize);
    uint32 (*getLatencySamples)(IAudioProcessor* self);
    tresult (*setupProcessing)(IAudioProcessor* self, ProcessSetup* setup);
    tresult (*setProcessing)(IAudioProcessor* self, TBool state);
    tresult (*process)(IAudioProcessor* self, ProcessData* data);
    uint32 (*getTailSamples)(IAudioProcessor* self);
};
struct IAudioProcessor {
    const IAudioProcessorVtbl* vtbl;
};

struct IProcessContextRequirements;
struct IProcessContextRequirementsVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IProcessContextRequirements);
    uint32 (*getProcessContextRequirements)(IProcessContextRequirements* self);
};
struct IProcessContextRequirements {
    const IProcessContextRequirementsVtbl* vtbl;
};

struct IEditController;
struct IEditControllerVtbl {
    DUVANT_VST3_PLUGIN_BASE_SLOTS(IEditController);
    // setComponentState receives the component's saved state, while setState and getState carry
    // the controller's own state.
    tresult (*setComponentState)(IEditController* self, IBStream* state);
    tresult (*setState)(IEditController* self, IBStream* state);
    tresult (*getState)(IEditController* self, IBStream* state);
    int32 (*getParameterCount)(IEditController* self);
    tresult (*getParameterInfo)(IEditController* self, int32 paramIndex, ParameterInfo* info);
    tresult (*getParamStringByValue)(IEditController* self, ParamID id, ParamValue valueNormalized,
                                     TChar* string);
    tresult (*getParamValueByString)(IEditController* self, ParamID id, TChar* string,
                                     ParamValue* valueNormalized);
    // Normalized values are the 0 to 1 range exchanged with the host; these two convert to and
    // from the parameter's plain units.
    ParamValue (*normalizedParamToPlain)(IEditController* self, ParamID id, ParamValue valueNormalized);
    ParamValue (*plainParamToNormalized)(IEditController* self, ParamID id, ParamValue plainValue);
    ParamValue (*getParamNormalized)(IEditController* self, ParamID id);
    tresult (*setParamNormalized)(IEditController* self, ParamID id, ParamValue value);
    tresult (*setComponentHandler)(IEditController* self, IComponentHandler* handler);
    // Returns a view pointer, or null when the plug-in offers no view of that name.
    IPlugView* (*createView)(IEditController* self, FIDString name);
};
struct IEditController {
    const IEditControllerVtbl* vtbl;
};

struct IEditController2;
struct IEditController2Vtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IEditController2);
    tresult (*setKnobMode)(IEditController2* self, KnobMode mode);
    tresult (*openHelp)(IEditController2* self, TBool onlyCheck);
    tresult (*openAboutBox)(IEditController2* self, TBool onlyCheck);
};
struct IEditController2 {
    const IEditController2Vtbl* vtbl;
};

struct IComponentHandlerVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IComponentHandler);
    // By the VST3 rule an edit gesture is beginEdit, then any number of performEdit calls with
    // normalized values, then endEdit, all for the same id.
    tresult (*beginEdit)(IComponentHandler* self, ParamID id);
    tresult (*performEdit)(IComponentHandler* self, ParamID id, ParamValue valueNormalized);
    tresult (*endEdit)(IComponentHandler* self, ParamID id);
    tresult (*restartComponent)(IComponentHandler* self, int32 flags);
};
struct IComponentHandler {
    const IComponentHandlerVtbl* vtbl;
};

struct IConnectionPointVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IConnectionPoint);
    // Links the component and controller so notify can carry messages between them.
    tresult (*connect)(IConnectionPoint* self, IConnectionPoint* other);
    tresult (*disconnect)(IConnectionPoint* self, IConnectionPoint* other);
    tresult (*notify)(IConnectionPoint* self, FUnknown* message);
};
struct IConnectionPoint {
    const IConnectionPointVtbl* vtbl;
};

// Pointers from getParameterData/addParameterData carry no reference and live for one process call.
struct IParameterChangesVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IParameterChanges);
    int32 (*getParameterCount)(IParameterChanges* self);
    IParamValueQueue* (*getParameterData)(IParameterChanges* self, int32 index);
    // id is passed by pointer and the queue's index comes back through an out parameter; points
    // are then added to the returned queue.
    IParamValueQueue* (*addParameterData)(IParameterChanges* self, const ParamID* id, int32* index);
};
struct IParameterChanges {
    const IParameterChangesVtbl* vtbl;
};

struct IParamValueQueueVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IParamValueQueue);
    ParamID (*getParameterId)(IParamValueQueue* self);
    int32 (*getPointCount)(IParamValueQueue* self);
    tresult (*getPoint)(IParamValueQueue* self, int32 index, int32* sampleOffset, ParamValue* value);
    tresult (*addPoint)(IParamValueQueue* self, int32 sampleOffset, ParamValue value, int32* index);
};
struct IParamValueQueue {
    const IParamValueQueueVtbl* vtbl;
};

struct IHostApplication;
struct IHostApplicationVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IHostApplication);
    tresult (*getName)(IHostApplication* self, TChar* name);
    // Here cid and iid are non-const char pointers, unlike the FIDString arguments of the
    // factory's createInstance.
    tresult (*createInstance)(IHostApplication* self, char* cid, char* iid, void** obj);
};
struct IHostApplication {
    const IHostApplicationVtbl* vtbl;
};

// Linux only: the host's main-thread run loop, found on the factory's host context or the
// editor's frame. Timer callbacks arrive on the host's main thread.
struct IEventHandler;
struct ITimerHandler;
struct IRunLoop;
struct IRunLoopVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IRunLoop);
    // The unregister calls take only the handler pointer, not the descriptor or interval, so the
    // handler pointer identifies each registration and must stay valid while registered.
    tresult (*registerEventHandler)(IRunLoop* self, IEventHandler* handler, int fd);
    tresult (*unregisterEventHandler)(IRunLoop* self, IEventHandler* handler);
    // Interval is a uint64 count of milliseconds; an int interval is widened at the call.
    tresult (*registerTimer)(IRunLoop* self, ITimerHandler* handler, uint64 milliseconds);
    tresult (*unregisterTimer)(IRunLoop* self, ITimerHandler* handler);
};
struct IRunLoop {
    const IRunLoopVtbl* vtbl;
};

struct IEventHandlerVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IEventHandler);
    void (*onFDIsSet)(IEventHandler* self, int fd);
};
struct IEventHandler {
    const IEventHandlerVtbl* vtbl;
};

struct ITimerHandlerVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(ITimerHandler);
    void (*onTimer)(ITimerHandler* self);
};
struct ITimerHandler {
    const ITimerHandlerVtbl* vtbl;
};

// The editor's view. Sizes are physical pixels on Windows and Linux.
struct ViewRect {
    // Edges of the rectangle; width is right minus left and height bottom minus top, so an 800 by
    // 600 view at the origin is {0, 0, 800, 600}.
    int32 left, top, right, bottom;
};
// Four int32 fields and no padding: 4 x 4 = 16 bytes.
static_assert(sizeof(ViewRect) == 16, "ViewRect layout");

// Strings a host passes to isPlatformTypeSupported and attached; the host's pointer need not be
// this one, so a match is by text.
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

struct IPlugFrame;
struct IPlugViewVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IPlugView);
    tresult (*isPlatformTypeSupported)(IPlugView* self, FIDString type);
    tresult (*attached)(IPlugView* self, void* parent, FIDString type);
    tresult (*removed)(IPlugView* self);
    tresult (*onWheel)(IPlugView* self, float distance);
    tresult (*onKeyDown)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers);
    tresult (*onKeyUp)(IPlugView* self, char16 key, int16 keyCode, int16 modifiers);
    tresult (*getSize)(IPlugView* self, ViewRect* size);
    tresult (*onSize)(IPlugView* self, ViewRect* newSize);
    tresult (*onFocus)(IPlugView* self, TBool state);
    tresult (*setFrame)(IPlugView* self, IPlugFrame* frame);
    tresult (*canResize)(IPlugView* self);
    // rect is in and out: the view may change it to a size it accepts, and the caller reads back
    // the changed rectangle.
    tresult (*checkSizeConstraint)(IPlugView* self, ViewRect* rect);
};
struct IPlugView {
    const IPlugViewVtbl* vtbl;
};

struct IPlugFrameVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IPlugFrame);
    // newSize is the size the view asks for; the host may answer with onSize on the same view.
    tresult (*resizeView)(IPlugFrame* self, IPlugView* view, ViewRect* newSize);
};
struct IPlugFrame {
    const IPlugFrameVtbl* vtbl;
};

struct IPlugViewContentScaleSupport;
struct IPlugViewContentScaleSupportVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IPlugViewContentScaleSupport);
    tresult (*setContentScaleFactor)(IPlugViewContentScaleSupport* self, float factor);
};
struct IPlugViewContentScaleSupport {
    const IPlugViewContentScaleSupportVtbl* vtbl;
};

// The host's context menu for a parameter (IComponentHandler3, asked of the component
// handler). The plug-in may add items of its own, pops the menu up and releases it.
struct IContextMenu;
struct IContextMenuTarget;
using UCoord = int32;  // view pixels from the view's top-left corner

struct IComponentHandler3;
// Reached through Query on the component handler, not through its table; createContextMenu is the
// only own slot, slot 3.
struct IComponentHandler3Vtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IComponentHandler3);
    // paramId null: a menu for no parameter. The menu carries one reference.
    IContextMenu* (*createContextMenu)(IComponentHandler3* self, IPlugView* plugView, const ParamID* paramId);
};
struct IComponentHandler3 {
    const IComponentHandler3Vtbl* vtbl;
};

struct IContextMenuTargetVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IContextMenuTarget);
    // tag is the one given in the item when it was added, so one target can tell apart several
    // items.
    tresult (*executeMenuItem)(IContextMenuTarget* self, int32 tag);
};
struct IContextMenuTarget {
    const IContextMenuTargetVtbl* vtbl;
};

struct IContextMenuItem {
    // With flags at byte 260 and tag an int32 just before it, tag starts at byte 256 and name
    // fills the first 256 bytes.
    String128 name;
    int32 tag;
    int32 flags;  // IContextMenuItemFlags
};
// A mismatch in size or offset would place tag and flags where the host does not read them, so the
// build fails instead.
static_assert(sizeof(IContextMenuItem) == 264, "IContextMenuItem layout");
static_assert(offsetof(IContextMenuItem, flags) == 260, "IContextMenuItem layout");

enum IContextMenuItemFlags : int32 {
    // Plain bit values: separator 1, disabled 2, checked 4.
    kIsSeparator = 1 << 0,
    kIsDisabled = 1 << 1,
    kIsChecked = 1 << 2,
    // The group flags carry a second bit: kIsGroupStart is 8 | 2 = 10, so it also tests as
    // disabled, and kIsGroupEnd is 16 | 1 = 17, so it also tests as a separator.
    kIsGroupStart = 1 << 3 | kIsDisabled,
    kIsGroupEnd = 1 << 4 | kIsSeparator,
};

struct IContextMenuVtbl {
    DUVANT_VST3_UNKNOWN_SLOTS(IContextMenu);
    int32 (*getItemCount)(IContextMenu* self);
    // Fills item for that index and returns through target the handler tied to it.
    tresult (*getItem)(IContextMenu* self, int32 index, IContextMenuItem* item, IContextMenuTarget** target);
    tresult (*addItem)(IContextMenu* self, const IContextMenuItem* item, IContextMenuTarget* target);
    tresult (*removeItem)(IContextMenu* self, const IContextMenuItem* item, IContextMenuTarget* target);
    // [UI thread] may run the menu before it returns.
    tresult (*popup)(IContextMenu* self, UCoord x, UCoord y);
};
struct IContextMenu {
    const IContextMenuVtbl* vtbl;
};

// Every interface starts with the FUnknown slots, so any of them may be released through this.
template <class Interface>
inline FUnknown* AsUnknown(Interface* p) {
    // Holds because every interface struct is only its table pointer and every table starts with
    // the FUnknown slots, so the same address reads as an FUnknown.
    return reinterpret_cast<FUnknown*>(p);
}

// Each returns the count after the call; once Release drops the last reference the object may be
// gone, so p is not used afterwards.
inline uint32 Release(FUnknown* p) { return p->vtbl->release(p); }
inline uint32 AddRef(FUnknown* p) { return p->vtbl->addRef(p); }

// Asks any interface for another; null when the object does not answer it.
template <class Wanted, class Interface>
inline Wanted* Query(Interface* p, const Uid& iid) {
    // A null input gives null without any call, so Query can be applied directly to the result of
    // an earlier Query that failed.
    if (p == nullptr) return nullptr;
    void* obj = nullptr;
    FUnknown* u = AsUnknown(p);
    // Any result other than kResultOk counts as refused, whatever was written to obj; by the
    // FUnknown rule a returned interface carries a reference for the caller to release.
    if (u->vtbl->queryInterface(u, iid.bytes, &obj) != kResultOk) return nullptr;
    return static_cast<Wanted*>(obj);
}

// Each table member is one pointer wide, so slot n must sit n pointer sizes from the table start;
// on a 64-bit target slot 3 is at byte 24.
#define DUVANT_VST3_SLOT(Table, method, n) \
    static_assert(offsetof(Table, method) == (n) * sizeof(void*), #Table "::" #method " slot")

// Slots are checked across each table, often the last one, so a missing, extra or reordered member
// at or before a checked slot fails the build.
DUVANT_VST3_SLOT(FUnknownVtbl, release, 2);
DUVANT_VST3_SLOT(IPluginBaseVtbl, terminate, 4);
DUVANT_VST3_SLOT(IPluginFactoryVtbl, getFactoryInfo, 3);
DUVANT_VST3_SLOT(IPluginFactoryVtbl, createInstance, 6);
DUVANT_VST3_SLOT(IPluginFactoryVtbl, getClassInfo2, 7);
DUVANT_VST3_SLOT(IPluginFactoryVtbl, setHostContext, 9);
DUVANT_VST3_SLOT(IBStreamVtbl, tell, 6);
DUVANT_VST3_SLOT(ISizeableStreamVtbl, setStreamSize, 4);
DUVANT_VST3_SLOT(IComponentVtbl, initialize, 3);
DUVANT_VST3_SLOT(IComponentVtbl, getControllerClassId, 5);
DUVANT_VST3_SLOT(IComponentVtbl, setActive, 11);
DUVANT_VST3_SLOT(IComponentVtbl, getState, 13);
DUVANT_VST3_SLOT(IAudioProcessorVtbl, setBusArrangements, 3);
DUVANT_VST3_SLOT(IAudioProcessorVtbl, setupProcessing, 7);
DUVANT_VST3_SLOT(IAudioProcessorVtbl, process, 9);
DUVANT_VST3_SLOT(IAudioProcessorVtbl, getTailSamples, 10);
DUVANT_VST3_SLOT(IProcessContextRequirementsVtbl, getProcessContextRequirements, 3);
DUVANT_VST3_SLOT(IEditControllerVtbl, setComponentState, 5);
DUVANT_VST3_SLOT(IEditControllerVtbl, getParameterCount, 8);
DUVANT_VST3_SLOT(IEditControllerVtbl, setParamNormalized, 15);
DUVANT_VST3_SLOT(IEditControllerVtbl, createView, 17);
DUVANT_VST3_SLOT(IEditController2Vtbl, openAboutBox, 5);
DUVANT_VST3_SLOT(IComponentHandlerVtbl, restartComponent, 6);
DUVANT_VST3_SLOT(IConnectionPointVtbl, notify, 5);
DUVANT_VST3_SLOT(IParameterChangesVtbl, addParameterData, 5);
DUVANT_VST3_SLOT(IParamValueQueueVtbl, addPoint, 6);
DUVANT_VST3_SLOT(IHostApplicationVtbl, createInstance, 4);
DUVANT_VST3_SLOT(IRunLoopVtbl, unregisterTimer, 6);
DUVANT_VST3_SLOT(ITimerHandlerVtbl, onTimer, 3);
DUVANT_VST3_SLOT(IEventHandlerVtbl, onFDIsSet, 3);
DUVANT_VST3_SLOT(IPlugViewVtbl, attached, 4);
DUVANT_VST3_SLOT(IPlugViewVtbl, getSize, 9);
DUVANT_VST3_SLOT(IPlugViewVtbl, setFrame, 12);
DUVANT_VST3_SLOT(IPlugViewVtbl, checkSizeConstraint, 14);
DUVANT_VST3_SLOT(IPlugFrameVtbl, resizeView, 3);
DUVANT_VST3_SLOT(IPlugViewContentScaleSupportVtbl, setContentScaleFactor, 3);
DUVANT_VST3_SLOT(IComponentHandler3Vtbl, createContextMenu, 3);
DUVANT_VST3_SLOT(IContextMenuTargetVtbl, executeMenuItem, 3);
DUVANT_VST3_SLOT(IContextMenuVtbl, getItemCount, 3);
DUVANT_VST3_SLOT(IContextMenuVtbl, removeItem, 6);
DUVANT_VST3_SLOT(IContextMenuVtbl, popup, 7);

// An object's face for one interface: the table pointer the caller sees, then its owner.
template <class Interface, class Owner>
struct Face {
    // iface comes first, so its address is the Face's address; a caller holding the interface
    // pointer reads only the table and never sees owner.
    Interface iface;
    Owner* owner;
};

template <class Owner, class Interface>
inline Owner* OwnerOf(Interface* self) {
    // Only for pointers made from a Face of the same Interface and Owner: the cast treats the
    // interface address as the Face and reads owner beside it; null stays null.
    return self == nullptr ? nullptr : reinterpret_cast<Face<Interface, Owner>*>(self)->owner;
}

}  // namespace duvant::vst3
